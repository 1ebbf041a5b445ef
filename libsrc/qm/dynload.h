// Entries of system libraries bound on first use. Each library name the
// program asks for maps to the platform service or shared object that serves
// it here (see DynLoadLibraryKind).
#pragma once

namespace platform {
struct DynLib;
}

struct DynLoad {
  void* entry = nullptr;       // bound entry, null until bound
  bool tried = false;          // the library load has been attempted
  void* fallback = nullptr;    // bound when the library has no entry
  platform::DynLib* module = nullptr;
  const char* library = nullptr;  // "ddraw.dll"
  const char* entryName = nullptr;
};

// First call: load the library and look the entry up (never again). 1 when the
// library's entry is bound; 0 otherwise, with the fallback bound when given.
int DynLoadResolve(DynLoad* record);
// The bound entry (resolving on first use), or null.
void* DynLoadBind(DynLoad* record);
// Lets the library go (at exit) and forgets the binding.
void DynLoadFree(DynLoad* record);

enum class DynLibraryKind {
  BuiltIn,   // served inside the program: entries come from DynLoadProvide
  Absent,    // never present here
  External,  // a shared object of the project, through the platform loader
};
DynLibraryKind DynLoadLibraryKind(const char* library);

// A module that stands in for a system library announces its entries here.
void DynLoadProvide(const char* library, const char* entry, void* function);
void DynLoadResetProvided();

// The system calls behind external libraries; replaceable for tests.
struct DynLoadSystem {
  platform::DynLib* (*load)(const char* library);
  void* (*symbol)(platform::DynLib* lib, const char* entry);
  void (*unload)(platform::DynLib* lib);
};
DynLoadSystem DynLoadSetSystem(const DynLoadSystem& system);
