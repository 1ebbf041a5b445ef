// zfkdemo: the writer of zfk's session and phrase files.
//   zfkdemo session <source> <SESSION.FLP>   assignments over the defaults, written
//                                             out in full as the game writes it
//   zfkdemo phrases <source> <PHRASE.FLP>     DefinePhrase calls, checked and scrambled
//   zfkdemo plib <source> <PLIB.FLP>          <KEY> "text" entries, checked and scrambled
//   zfkdemo force <source> <FORCE.IFR>        DefineForceEffect calls, checked and written
//                                             as the game reads them (not scrambled)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "0flp/0flp.h"
#include "0force/0force.h"
#include "0script/0script.h"
#include "0vga/0vga.h"
#include "5message/5message.h"
#include "5session/5session.h"
#include "platform/files.h"

namespace {

bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Scrambled into a temporary file and renamed over the target.
bool WritePlain(const char* path, const std::string& bytes) {
  std::string temp = std::string(path) + ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
  }
  return platform::RenameFile(temp, path);
}

bool WriteFlp(const char* path, std::string bytes) {
  FlpXor(bytes.data(), bytes.size());
  std::string temp = std::string(path) + ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
  }
  return platform::RenameFile(temp, path);
}

struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};

// Every <KEY> needs a quoted text after it, as the game reads the library.
bool CheckLibrary(const std::string& text, std::string& bad) {
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos) {
    size_t close = text.find('>', at);
    if (close == std::string::npos) {
      bad = text.substr(at, 20);
      return false;
    }
    size_t open = text.find('"', close);
    size_t end = open == std::string::npos ? open : text.find('"', open + 1);
    if (end == std::string::npos) {
      bad = text.substr(at, close - at + 1);
      return false;
    }
    at = end + 1;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: zfkdemo session|phrases|plib|force <source> <output>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const char* kind = argv[1];
  std::string source;
  if (!ReadAll(argv[2], source)) {
    std::fprintf(stderr, "zfkdemo: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string output;
  if (std::strcmp(kind, "session") == 0) {
    auto session = std::make_unique<Session>();
    VideoEnumModes(false);
    SessionDefaults(session.get());
    SessionSetForTests(session.get());
    SessionReadText(session.get(), argv[2], source.data(), source.size());
    output = SessionText(session.get());
    SessionSetForTests(nullptr);
  } else if (std::strcmp(kind, "phrases") == 0) {
    std::unique_ptr<Script, ScriptCloser> s(
        ScriptOpenText(argv[2], 10, source.data(), source.size()));
    ScriptAddCommand(s.get(), "DefinePhrase", &DefinePhrase);
    ScriptRun(s.get());
    std::printf("%d phrases\n", PhraseCount());
    output = source;
  } else if (std::strcmp(kind, "plib") == 0) {
    std::string bad;
    if (!CheckLibrary(source, bad)) {
      std::fprintf(stderr, "zfkdemo: %s: no quoted text after %s\n", argv[2], bad.c_str());
      return 1;
    }
    output = source;
  } else if (std::strcmp(kind, "force") == 0) {
    ForceProject project;
    std::string fault;
    if (!ForceProjectRead(argv[2], source, &project, &fault)) {
      std::fprintf(stderr, "zfkdemo: %s: %s\n", argv[2], fault.c_str());
      return 1;
    }
    output = ForceProjectText(project);
    // What the game will read must give the same effects.
    ForceProject again;
    if (!ForceProjectRead(argv[3], output, &again, &fault) || ForceProjectText(again) != output) {
      std::fprintf(stderr, "zfkdemo: %s does not read back\n", argv[3]);
      return 1;
    }
    if (!WritePlain(argv[3], output)) {
      std::fprintf(stderr, "zfkdemo: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  } else {
    return Usage();
  }
  if (!WriteFlp(argv[3], output)) {
    std::fprintf(stderr, "zfkdemo: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
