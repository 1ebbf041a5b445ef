#include "0file/0file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "0error/0error.h"
#include "0flp/0flp.h"
#include "platform/backend.h"
#include "platform/entry.h"
#include "platform/files.h"

namespace {

constexpr const char* kSource = "../0/0file";

// Headless, an unanswered prompt takes its first button (Retry) every time;
// after this many retries for one file the run gives up as Cancel would,
// instead of asking for ever.
constexpr int kHeadlessDiscRetries = 10;

std::string g_searchPath;
std::string g_scenarioDir;
FilePromptHook g_promptHook = nullptr;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

const char* S(const char* p) { return p ? p : ""; }

std::vector<std::string> SearchPrefixes() {
  std::vector<std::string> out;
  const std::string& path = g_searchPath;
  size_t pos = 0;
  for (;;) {
    size_t end = path.find(';', pos);
    if (end == std::string::npos) {
      out.push_back(path.substr(pos));
      break;
    }
    out.push_back(path.substr(pos, end - pos));
    pos = end;
    while (pos < path.size() && path[pos] == ';') ++pos;
    if (pos >= path.size()) break;
  }
  return out;
}

// Opens the first file found on the search path; `lastPath` is the last path tried.
File OpenOnSearchPath(const char* directory, const char* name, const char* extension,
                      std::string& lastPath) {
  for (const std::string& prefix : SearchPrefixes()) {
    lastPath = prefix + S(directory) + S(name) + S(extension);
    // A directory of that name is not the file (fopen would take it).
    if (!platform::FileExists(lastPath)) continue;
    if (std::FILE* f = platform::OpenFile(lastPath, "rb")) return File(f);
  }
  return File();
}

// Asks for the disc after a failed search; returns to retry, or ends the program.
void AskForDisc(const std::string& message, int& retries) {
  if (platform::Headless() && ++retries > kHeadlessDiscRetries)
    FatalError(message.c_str(), kSource, __LINE__);
  PromptInsertDisc(message.c_str());
}

int ReadFound(std::FILE* f, void* buffer, int size, int offset, bool atOffset, int quiet,
              const std::string& path) {
  size_t got = 0;
  bool seekOk = !atOffset || (offset >= 0 && std::fseek(f, offset, SEEK_SET) == 0);
  if (seekOk && size > 0) got = std::fread(buffer, 1, size_t(size), f);
  if (size < 0 || !seekOk || got != size_t(size)) {
    if (quiet) return 1;
    std::string msg =
        atOffset ? ErrorFormat("Error reading %d bytes from offset %d in file \"%s\" (%d bytes "
                               "actually read)",
                               size, offset, path.c_str(), int(got))
                 : ErrorFormat("Error reading %d bytes from \"%s\" (%d bytes actually read)", size,
                               path.c_str(), int(got));
    FatalError(msg.c_str(), kSource, __LINE__);
  }
  return 0;
}

int ReadCommon(void* buffer, const char* directory, const char* name, const char* extension,
               int size, int offset, bool atOffset, int quiet) {
  int retries = 0;
  for (;;) {
    std::string path;
    File f = OpenOnSearchPath(directory, name, extension, path);
    if (f) {
      int r = ReadFound(f.get(), buffer, size, offset, atOffset, quiet, path);
      f.reset();
      if (r != 0) return r;
      if (IsFlpName(extension)) FlpXor(buffer, size_t(size));
      return 0;
    }
    if (quiet) return 1;
    AskForDisc(atOffset ? ErrorFormat("Error: file %s not found", path.c_str())
                        : ErrorFormat("Unable to open \"%s\"", path.c_str()),
               retries);
  }
}

}  // namespace

int FileRead(void* buffer, const char* directory, const char* name, const char* extension,
             int size, int quiet) {
  return ReadCommon(buffer, directory, name, extension, size, 0, false, quiet);
}

int FileReadAt(void* buffer, const char* directory, const char* name, const char* extension,
               int size, int offset, int quiet) {
  return ReadCommon(buffer, directory, name, extension, size, offset, true, quiet);
}

int FileWrite(const void* buffer, const char* directory, const char* name, const char* extension,
              int size, int quiet) {
  std::string path = std::string(S(directory)) + S(name) + S(extension);
  std::string real = platform::ResolvePath(path);
  // Through platform::FileRewrite: a temporary file with a unique name beside
  // it (no file of the user's is taken for it), renamed over it with its mode
  // and owner, so that a crash or a full disc never leaves a half-written
  // file; where the directory takes no new file, the file is written in place.
  platform::FileRewrite out;
  if (size < 0 || !out.Open(real)) {
    if (quiet) return 1;
    FatalError(ErrorFormat("Error writing %d bytes to \"%s\"", size, path.c_str()).c_str(), kSource,
               __LINE__);
  }
  // Scrambled in a copy: the caller's buffer stays as it was.
  std::vector<unsigned char> bytes(static_cast<const unsigned char*>(buffer),
                                   static_cast<const unsigned char*>(buffer) + size);
  if (IsFlpName(extension)) FlpXor(bytes.data(), bytes.size());
  if (!out.Write(bytes.data(), bytes.size())) {
    const int written = static_cast<int>(out.Written());
    out.Abort();
    if (quiet) return 1;
    FatalError(ErrorFormat("Error writing %d bytes to \"%s\" (%d bytes actually written)", size,
                           path.c_str(), written)
                   .c_str(),
               kSource, __LINE__);
  }
  if (!out.Commit()) {
    if (quiet) return 1;
    FatalError(ErrorFormat("Error writing %d bytes to \"%s\"", size, path.c_str()).c_str(), kSource,
               __LINE__);
  }
  return 0;
}

int FileSize(const char* directory, const char* name, const char* extension) {
  int retries = 0;
  for (;;) {
    std::string path;
    File f = OpenOnSearchPath(directory, name, extension, path);
    if (f) {
      long size = -1;
      if (std::fseek(f.get(), 0, SEEK_END) == 0) size = std::ftell(f.get());
      if (size < 0 || size > 0x7FFFFFFF)
        FatalError(ErrorFormat("Error reading the size of \"%s\"", path.c_str()).c_str(), kSource,
                   __LINE__);
      return int(size);
    }
    AskForDisc(ErrorFormat("Error: file %s%s%s not found", S(directory), S(name), S(extension)),
               retries);
  }
}

int FileFind(std::string* outPath, const char* directory, const char* name,
             const char* extension) {
  std::string path;
  File f = OpenOnSearchPath(directory, name, extension, path);
  if (!f) return 0;
  if (outPath) *outPath = path;
  return 1;
}

void SetSearchPath(const char* text) { g_searchPath = S(text); }
const std::string& GetSearchPath() { return g_searchPath; }

std::string FindDataDisc() {
  std::string disc;
  if (const char* named = std::getenv("ZFK_DISC"); named && *named) {
    disc = named;
  } else {
    disc = platform::ProgramDirectory() + "/ZFKV10";
  }
  // A ';' would split the search path; such a directory cannot serve as the disc.
  if (disc.find(';') != std::string::npos || !platform::DirectoryExists(disc)) return {};
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(platform::ResolvePath(disc), ec).lexically_normal().string();
  if (ec || absolute.find(';') != std::string::npos) return {};
  return absolute;
}

void AddDiscToSearchPath() {
  std::string disc = FindDataDisc();
  g_searchPath = disc.empty() ? std::string() : ";" + disc + "\\ZFK\\ZFK\\";
}

void PromptInsertDisc(const char* message) {
  const char* caption = "File error";
  const char* text = "Please insert the ZFK CD in your CD-Drive";
  platform::MsgBoxResult answer =
      g_promptHook ? g_promptHook(caption, text)
                   : platform::MessageBox(caption, text, platform::MsgBoxKind::RetryCancel);
  if (answer != platform::MsgBoxResult::Retry) FatalError(S(message), kSource, __LINE__);
  AddDiscToSearchPath();
}

bool IsFlpName(const char* extension) {
  const char* e = S(extension);
  const char* flp = ".FLP";
  for (int i = 0; i < 4; ++i) {
    char c = e[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != flp[i]) return false;
  }
  return e[4] == '\0';
}

void StrUpper(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
}

void SetScenarioDir(const char* text) { g_scenarioDir = S(text); }
const char* GetScenarioDir() { return g_scenarioDir.c_str(); }

void FileSetPromptHook(FilePromptHook hook) { g_promptHook = hook; }
