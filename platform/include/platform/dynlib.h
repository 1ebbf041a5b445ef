// Dynamic libraries under the Windows names the programs ask for: "engspkr.dll"
// finds the project's own shared object "engspkr.so" (any case) in the named
// directory, else the current directory, else beside the program.
#pragma once
#include <string>
#include <string_view>

namespace platform {

struct DynLib;  // opaque

// Null when no file is found or it does not load; DynLastError says why.
DynLib* DynLoad(std::string_view name, std::string_view directory = {});
// True when a file for `name` exists where DynLoad would look.
bool DynExists(std::string_view name, std::string_view directory = {});
void* DynSymbol(DynLib* lib, const char* entry);  // null when missing
void DynUnload(DynLib* lib);
std::string DynLastError();

}  // namespace platform
