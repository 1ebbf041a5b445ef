/*
 * Binds a function pointer to a DynLoad record the first time it is needed. The library name
 * decides the route: built-in names are looked up among the entries registered by DynLoadProvide,
 * absent ones yield nothing, and all others go through a replaceable table of system calls.
 * Whatever the route, a record without an entry gets its fallback if it has one. A record is tried
 * once, so providers must register before the first bind.
 */
#include "qm/dynload.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/dynlib.h"

namespace {

// The one place that says which service or shared object serves each library name the program asks for.
struct LibraryMapping {
  const char* library;
  DynLibraryKind kind;
};
const LibraryMapping kLibraries[] = {
    {"ddraw.dll", DynLibraryKind::BuiltIn},     // the platform display service
    {"dsound.dll", DynLibraryKind::BuiltIn},    // the platform sound service
    {"dinput.dll", DynLibraryKind::BuiltIn},    // the platform joystick service
    {"implode.dll", DynLibraryKind::BuiltIn},   // the project's own decoder
    {"iforce.dll", DynLibraryKind::BuiltIn},    // the platform haptic service (force-feedback sticks)
    {"qmallocx.dll", DynLibraryKind::Absent},   // external allocator: none here
    {"W32SKRNL.DLL", DynLibraryKind::Absent},   // Win32s kernel: never present
};

// Ignores case but not length: both strings must end together, so "ddraw" does not match
// "ddraw.dll".
bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

// The library name matches in any case, the entry name only exactly.
struct Provided {
  std::string library, entry;
  void* function;
};
std::vector<Provided>& ProvidedEntries() {
  // Built on first call, so a provider may register from another file's static initialiser.
  static std::vector<Provided> entries;
  return entries;
}

platform::DynLib* SystemLoad(const char* library) { return platform::DynLoad(library); }
void* SystemSymbol(platform::DynLib* lib, const char* entry) { return platform::DynSymbol(lib, entry); }
void SystemUnload(platform::DynLib* lib) { platform::DynUnload(lib); }

DynLoadSystem g_system{SystemLoad, SystemSymbol, SystemUnload};

void* FindProvided(const char* library, const char* entry) {
  if (!library || !entry) return nullptr;
  for (const Provided& p : ProvidedEntries())
    if (SameName(p.library, library) && p.entry == entry) return p.function;
  return nullptr;
}

}  // namespace

DynLibraryKind DynLoadLibraryKind(const char* library) {
  if (library) {
    std::string name(library);
    for (const LibraryMapping& m : kLibraries)
      if (SameName(name, m.library)) return m.kind;
  }
  // Null and unlisted names both end up here.
  return DynLibraryKind::External;
}

void DynLoadProvide(const char* library, const char* entry, void* function) {
  if (!library || !entry) return;
  for (Provided& p : ProvidedEntries()) {
    if (SameName(p.library, library) && p.entry == entry) {
      // Replaces the pointer for later binds; records already bound keep the old one.
      p.function = function;
      return;
    }
  }
  ProvidedEntries().push_back({library, entry, function});
}

void DynLoadResetProvided() { ProvidedEntries().clear(); }

DynLoadSystem DynLoadSetSystem(const DynLoadSystem& system) {
  DynLoadSystem previous = g_system;
  g_system = system;
  return previous;
}

int DynLoadResolve(DynLoad* record) {
  if (!record->tried) {
    // Set before the attempt and regardless of its outcome, so a missing library is not searched
    // for on every call.
    record->tried = true;
    switch (DynLoadLibraryKind(record->library)) {
      case DynLibraryKind::BuiltIn:
        record->entry = FindProvided(record->library, record->entryName);
        break;
      case DynLibraryKind::Absent:
        break;
      case DynLibraryKind::External:
        if (record->library) record->module = g_system.load(record->library);
        if (record->module && record->entryName)
          record->entry = g_system.symbol(record->module, record->entryName);
        break;
    }
  }
  // On a repeated call the entry may already hold the fallback. Comparing the two keeps the answer
  // 0 then, instead of reporting a library entry.
  if (record->entry && record->entry != record->fallback) return 1;
  if (record->fallback) record->entry = record->fallback;
  return 0;
}

void* DynLoadBind(DynLoad* record) {
  if (!record->tried) DynLoadResolve(record);
  return record->entry;
}

void DynLoadFree(DynLoad* record) {
  // Unloads through the table installed now, which must therefore match the one that loaded the
  // module.
  if (record->module) g_system.unload(record->module);
  record->module = nullptr;
  record->entry = nullptr;
  // Names and fallback stay in the record, so a later bind starts afresh.
  record->tried = false;
}
