// flip: scrambles data files in place with the ".FLP" key, so that zfk's file
// layer reads them as ".FLP" files. Flipping a file twice restores it.
//
//   flip FL <file>...
//
// Exit codes: 0 every file flipped, 1 a wrong command line, 2 some file could
// not be flipped (it is left as it was).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "0flp/0flp.h"
#include "platform/files.h"

namespace {

// The switch the first argument must begin with, in either case.
constexpr char kSwitch[2] = {'F', 'L'};

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool SwitchMatches(const char* arg) {
  // Characters after the second are not looked at.
  return Upper(arg[0]) == kSwitch[0] && Upper(arg[1]) == kSwitch[1];
}

enum class Outcome { Done, CannotOpen, CannotWrite, NoMemory };

constexpr size_t kBlock = size_t(1) << 20;

// Reads up to `size` bytes; short only at the end of the file. -1 on an error.
ssize_t ReadBlock(int fd, unsigned char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

// The names on the command line are this system's file names, taken as given
// (no drive letters or backslashes read into them). The file is read and
// written a block at a time, through platform::FileRewrite: a temporary file
// renamed over it, or the file itself where its directory cannot take one or
// where it has other names (hard links), which must all read scrambled.
Outcome FlipFile(const char* name) {
  const int in = ::open(name, O_RDONLY | O_CLOEXEC);
  if (in < 0) return Outcome::CannotOpen;
  struct stat st {};
  // A directory opens here but is not a file to flip.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return Outcome::CannotOpen;
  }
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kBlock]);
  if (!buffer) {
    ::close(in);
    return Outcome::NoMemory;
  }
  platform::FileRewrite out;
  if (!out.Open(name)) {
    ::close(in);
    return Outcome::CannotWrite;
  }
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  bool ok = true;
  for (;;) {
    const ssize_t n = ReadBlock(in, buffer.get(), kBlock);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    FlpXor(buffer.get(), size_t(n));
    // In place, each block goes back over bytes already read.
    if (!out.Write(buffer.get(), size_t(n))) {
      ok = false;
      break;
    }
    if (size_t(n) < kBlock) break;
  }
  ::close(in);
  if (!ok) {
    // A temporary file goes and the file stays as it was; in place, an I/O
    // error leaves the blocks before it flipped (flipping is its own inverse,
    // so nothing is lost).
    out.Abort();
    return Outcome::CannotWrite;
  }
  // Not forced to the disc first: like cp, flip leaves that to the system, so
  // that large files flip at the speed of a copy.
  return out.Commit(false) ? Outcome::Done : Outcome::CannotWrite;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("API Error 0x81fc. Illegal struct dereference - exiting.\n\n");
    return 1;
  }
  if (!SwitchMatches(argv[1])) {
    std::printf("API Error 0x57d1. Void return type - exiting.\n\n");
    return 1;
  }
  std::printf("Flipping %d files...\n", argc - 2);
  int failed = 0;
  for (int i = 2; i < argc; ++i) {
    std::printf("Processing \"%s\"...", argv[i]);
    std::fflush(stdout);
    Outcome outcome = FlipFile(argv[i]);
    switch (outcome) {
      case Outcome::Done: std::printf(" Done.\n"); break;
      case Outcome::CannotOpen: std::printf("Unable to open.\n"); break;
      case Outcome::CannotWrite: std::printf("Unable to write.\n"); break;
      case Outcome::NoMemory: std::printf("Not enough memory.\n"); break;
    }
    std::fflush(stdout);
    if (outcome != Outcome::Done) ++failed;
  }
  // Some file left unflipped must not read as success.
  return failed ? 2 : 0;
}
