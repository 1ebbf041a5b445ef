// Dynamic libraries under their Windows names.
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/entry.h"
#include "platform/files.h"

namespace platform {

// Pairs the dlopen handle with the path it came from, which DynSymbol needs for its fallback
// message. DynLoad allocates one only on success, and DynUnload closes the handle and frees it.
struct DynLib {
  void* handle = nullptr;
  std::string path;
};

namespace {

// Set on failure and not cleared by a later success, so it means something only right after a
// failed call on the same thread.
thread_local std::string lastError;

// "engspkr.dll" -> "engspkr.so"; a name without ".dll" only gains ".so".
std::string SharedObjectName(std::string_view file) {
  std::string base(file);
  if (base.size() >= 4) {
    std::string ext = base.substr(base.size() - 4);
    // Only the copied extension is lowered, so the stem keeps its case: "ENGSPKR.DLL" gives
    // "ENGSPKR.so".
    for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (ext == ".dll") base.erase(base.size() - 4);
  }
  return base + ".so";
}

bool IsRegular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file DynLoad would open, or empty.
std::string Locate(std::string_view name, std::string_view directory) {
  std::string n(name);
  for (char& c : n) if (c == '\\') c = '/';
  std::string dirOfName;
  size_t slash = n.rfind('/');
  if (slash != std::string::npos) {
    dirOfName = n.substr(0, slash + 1);
    n.erase(0, slash + 1);
  }
  std::string file = SharedObjectName(n);
  std::vector<std::string> dirs;
  // A name with its own directory is looked for only there, and `directory` is then ignored.
  if (!dirOfName.empty()) {
    dirs.push_back(dirOfName);
  } else {
    if (!directory.empty()) dirs.emplace_back(directory);
    dirs.push_back(CurrentDirectory());
    dirs.push_back(ProgramDirectory());
  }
  for (const std::string& dir : dirs) {
    std::string d = ResolvePath(dir);
    // ResolvePath turns a bare drive root such as "C:/" into an empty string, which here means the
    // current directory.
    if (d.empty()) d = ".";
    // FindFiles ignores case and sorts by name, so of several spellings the first in byte order
    // wins.
    for (const FindEntry& e : FindFiles(d + "/" + file, FindFilter::Files)) {
      std::string path = (d.back() == '/' ? d : d + "/") + e.name;
      // Always a path with a slash, so dlopen never searches on its own.
      if (path.find('/') == std::string::npos) path = "./" + path;
      // The Files filter only keeps out directories; a pipe or device would still get this far.
      if (IsRegular(path)) return path;
    }
  }
  return {};
}

}  // namespace

DynLib* DynLoad(std::string_view name, std::string_view directory) {
  std::string path = Locate(name, directory);
  if (path.empty()) {
    lastError = "cannot find " + SharedObjectName(std::string(name)) + " for " + std::string(name);
    return nullptr;
  }
  ::dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* err = ::dlerror();
    lastError = err ? err : ("cannot load " + path);
    return nullptr;
  }
  return new DynLib{handle, path};
}

// Tells only that a file is there; DynLoad can still fail on it.
bool DynExists(std::string_view name, std::string_view directory) {
  return !Locate(name, directory).empty();
}

void* DynSymbol(DynLib* lib, const char* entry) {
  if (!lib || !entry) {
    lastError = "no library or entry name";
    return nullptr;
  }
  ::dlerror();
  void* sym = ::dlsym(lib->handle, entry);
  if (!sym) {
    const char* err = ::dlerror();
    lastError = err ? err : (std::string("no entry ") + entry + " in " + lib->path);
  }
  return sym;
}

// Pointers obtained through DynSymbol must not be used after this.
void DynUnload(DynLib* lib) {
  if (!lib) return;
  ::dlclose(lib->handle);
  delete lib;
}

std::string DynLastError() { return lastError; }

}  // namespace platform
