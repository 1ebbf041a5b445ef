// Process entry and the process exit path.
#pragma once
#include <string>

namespace platform {

// Joins argv[1..] with single blanks, as a Windows command line reaches a program.
std::string BuildCommandLine(int argc, char** argv);

// Registers a handler on the process exit stack; handlers run latest first.
void AtExit(void (*handler)());

// Runs the exit handlers (latest registered first, each once), then ends the
// process with `code`. A handler that calls Exit again goes on with the rest.
[[noreturn]] void Exit(int code);

// Directory of the running program (for libraries that live beside it).
std::string ProgramDirectory();

}  // namespace platform
