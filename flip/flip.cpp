// flip: scrambles data files in place with the ".FLP" key, so that zfk's file
// layer reads them as ".FLP" files. Flipping a file twice restores it.
//
//   flip FL <file>...
//
// Exit codes: 0 every file flipped, 1 a wrong command line, 2 some file could
// not be flipped (it is left as it was).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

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

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class Outcome { Done, CannotOpen, CannotWrite, NoMemory };

bool ReadWhole(const char* name, std::vector<unsigned char>& bytes) {
  // A directory opens under fopen here but is not a file to flip.
  if (!platform::FileExists(name)) return false;
  File in(platform::OpenFile(name, "rb"));
  if (!in || std::fseek(in.get(), 0, SEEK_END) != 0) return false;
  long length = std::ftell(in.get());
  if (length < 0) return false;
  in.reset();
  bytes.resize(size_t(length));  // may throw std::bad_alloc
  in.reset(platform::OpenFile(name, "rb"));
  if (!in) return false;
  return bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), in.get()) == bytes.size();
}

// Writes the flipped bytes beside the file and renames them over it, so that an
// interrupted run never leaves a half-written file.
bool ReplaceWhole(const char* name, const std::vector<unsigned char>& bytes) {
  namespace fs = std::filesystem;
  // A file that cannot be opened for writing is not flipped (the rename would
  // otherwise replace a read-only file).
  if (!File(platform::OpenFile(name, "r+b"))) return false;
  std::error_code ec;
  // Through a link, the file it points to is the one to rewrite.
  fs::path target = fs::canonical(platform::ResolvePath(name), ec);
  if (ec) return false;
  fs::path temp = target;
  temp += ".flip~";
  File out(std::fopen(temp.c_str(), "wb"));
  if (!out) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  ok = std::fclose(out.release()) == 0 && ok;
  if (ok) {
    fs::permissions(temp, fs::status(target, ec).permissions(), ec);
    ok = !ec && std::rename(temp.c_str(), target.c_str()) == 0;
  }
  if (!ok) fs::remove(temp, ec);
  return ok;
}

Outcome FlipFile(const char* name) {
  std::vector<unsigned char> bytes;
  try {
    if (!ReadWhole(name, bytes)) return Outcome::CannotOpen;
  } catch (const std::bad_alloc&) {
    return Outcome::NoMemory;
  }
  FlpXor(bytes.data(), bytes.size());
  return ReplaceWhole(name, bytes) ? Outcome::Done : Outcome::CannotWrite;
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
