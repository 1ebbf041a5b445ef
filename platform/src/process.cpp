// Starting programs with the shell's "open" verb.
#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core.h"
#include "platform/entry.h"
#include "platform/files.h"
#include "platform/trace.h"

// Launches a program on POSIX from a Windows-style file name, parameter string and directory.
// ShellOpen finds the file, checks the directory and the execute permission, splits the
// parameters, then forks and execs, learning over a pipe whether the exec worked. Pids of started
// programs collect in one list, which WaitStartedPrograms later empties and waits for; that list
// and the trace counter share one mutex. Each outcome of ShellOpen, good or bad, leaves one trace
// line.
extern char** environ;

namespace platform {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<pid_t>& Started() {
  static std::vector<pid_t> pids;
  return pids;
}

uint64_t& StartCount() {
  static uint64_t n = 0;
  return n;
}

// Only `s` is folded to lower case, so `tail` must be given in lower case, as ".exe" is.
bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = s[s.size() - tail.size() + i], b = tail[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The harness settings that belong to the starting program's own run: its
// scripted answers, trace file and frame dumps would be taken over or
// overwritten by the started one. The rest (backend, clock, frame limit,
// registry, Windows directory) is shared, so a headless run stays headless.
bool KeptForChild(const char* entry) {
  static const char* const dropped[] = {"PLATFORM_DIALOG_ANSWERS=", "PLATFORM_TRACE=",
                                        "PLATFORM_DUMP_DIR=", "PLATFORM_DUMP_FRAMES=",
                                        "PLATFORM_INPUT_SCRIPT="};
  for (const char* d : dropped)
    if (std::strncmp(entry, d, std::strlen(d)) == 0) return false;
  return true;
}

void Trace(std::string_view file, std::string_view parameters, const std::string& dir, int result) {
  uint64_t n;
  {
    std::lock_guard<std::mutex> guard(Lock());
    n = ++StartCount();
  }
  TraceLine(n, "shell", "file=\"%.*s\" params=\"%.*s\" dir=\"%s\" result=%d",
            static_cast<int>(file.size()), file.data(), static_cast<int>(parameters.size()),
            parameters.data(), dir.c_str(), result);
}

}  // namespace

// Follows Windows quoting: blanks part arguments unless quoted, and the quotes are dropped, so `"a
// b" c` gives `a b` and `c`. A lone `""` gives an empty argument, and an unclosed quote runs to
// the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        // Backslashes are special only before a quote: each pair becomes one, and an odd one left
        // over makes the quote literal. Three and a quote give one backslash and a literal quote;
        // after two, the quote is left for the next pass, which opens or closes quoting.
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        // A doubled quote inside quotes is a literal quote.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string ShortPathName(std::string_view path) { return std::string(path); }

std::string WindowsDirectory() {
  if (const char* dir = internal::Env("PLATFORM_WINDOWS_DIR")) return dir;
  return ProgramDirectory() + "/windows";
}

// The exact name wins; failing that, "tool.exe" is also tried as "tool". An empty result means
// that neither is a regular file.
std::string ShellProgramPath(std::string_view file) {
  if (file.empty()) return {};
  std::string path = ResolvePath(file);
  if (IsFile(path)) return path;
  if (EndsWithNoCase(file, ".exe")) {
    std::string bare = ResolvePath(file.substr(0, file.size() - 4));
    if (IsFile(bare)) return bare;
  }
  return {};
}

int ShellOpen(std::string_view file, std::string_view parameters, std::string_view directory) {
  std::string program = ShellProgramPath(file);
  std::string dir = directory.empty() ? CurrentDirectory() : ResolvePath(directory);
  if (program.empty()) {
    Trace(file, parameters, dir, kShellFileNotFound);
    return kShellFileNotFound;
  }
  auto fail = [&](int result, const char* why) {
    std::fprintf(stderr, "platform: cannot open \"%.*s\": %s\n", static_cast<int>(file.size()),
                 file.data(), why);
    Trace(file, parameters, dir, result);
    return result;
  };
  if (!IsDirectory(dir)) return fail(kShellPathNotFound, "its working directory is missing");
  if (::access(program.c_str(), X_OK) != 0) return fail(kShellNoAssociation, "it is no program");

  std::vector<std::string> args = SplitCommandLine(parameters);
  std::vector<char*> argv;
  // These pointers lead into `program` and `args`, so neither may change from here until the exec.
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Built before the fork: in a process with threads the child may make only async-signal-safe
  // calls until it execs, and allocating memory is not one.
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (KeptForChild(*e)) envp.push_back(*e);
  envp.push_back(nullptr);

  // A pipe closed on exec tells whether the program was started: the child
  // writes its errno only when chdir or exec failed.
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return fail(kShellAccessDenied, std::strerror(errno));
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return fail(kShellAccessDenied, std::strerror(errno));
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    int err = 0;
    if (::chdir(dir.c_str()) != 0) err = errno;
    else {
      ::execve(program.c_str(), argv.data(), envp.data());
      err = errno;
    }
    ssize_t w = ::write(pipefd[1], &err, sizeof err);
    (void)w;
    ::_exit(127);
  }
  ::close(pipefd[1]);
  // The parent's own write end had to be closed first, or this read would never see end of file.
  // It returns 0 bytes once a successful exec has closed the child's end, and a whole int when the
  // child reported a failure.
  int err = 0;
  ssize_t got;
  do got = ::read(pipefd[0], &err, sizeof err);
  while (got < 0 && errno == EINTR);
  ::close(pipefd[0]);
  // A child that failed is reaped here at once, so its pid never enters the Started list.
  if (got == static_cast<ssize_t>(sizeof err)) {
    ::waitpid(pid, nullptr, 0);
    return fail(err == ENOENT ? kShellFileNotFound : kShellAccessDenied, std::strerror(err));
  }
  {
    std::lock_guard<std::mutex> guard(Lock());
    Started().push_back(pid);
  }
  Trace(file, parameters, dir, kShellStarted);
  return kShellStarted;
}

// Swapping the list out lets the waits run without the lock, and no pid is waited for by two
// callers. Programs started meanwhile are left for the next call.
void WaitStartedPrograms() {
  std::vector<pid_t> pids;
  {
    std::lock_guard<std::mutex> guard(Lock());
    pids.swap(Started());
  }
  for (pid_t pid : pids) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace platform
