// Starting other programs as the shell's "open" verb does, and the Windows
// directory that holds the system's own small programs.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ShellOpen's results: above 32 the program was started; the rest are the
// shell's error numbers.
constexpr int kShellStarted = 42;
constexpr int kShellFileNotFound = 2;
constexpr int kShellPathNotFound = 3;
constexpr int kShellAccessDenied = 5;
constexpr int kShellNoAssociation = 31;

// Starts `file` (a Windows-style name, through the file service) with
// `parameters` (a Windows command line) in `directory` (empty: the current
// one), and does not wait for it. A missing "name.exe" is looked for as
// "name", as our programs carry no extension. A file that is missing, with
// or without its directory, gives kShellFileNotFound; a missing working
// directory kShellPathNotFound; a file that is no program kShellNoAssociation.
// Every start writes a "shell" trace line; failures other than a missing file
// are also told on stderr.
int ShellOpen(std::string_view file, std::string_view parameters, std::string_view directory);

// The real path ShellOpen would start for `file`, empty when there is none.
std::string ShellProgramPath(std::string_view file);

// Splits a Windows command line into arguments: blanks separate, double
// quotes group, 2n backslashes before a quote give n, 2n+1 give n and a quote.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The short (8.3) form of a path: here every path is its own short form.
std::string ShortPathName(std::string_view path);

// PLATFORM_WINDOWS_DIR, else the directory "windows" beside the programs.
std::string WindowsDirectory();

// Waits until every program started so far by ShellOpen has ended.
void WaitStartedPrograms();

}  // namespace platform
