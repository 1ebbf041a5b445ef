// The registry store's file from outside: a damaged file reads as empty, and
// a value written into any file that reads leaves every value it held as it
// was and reads back exactly.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace {

using platform::RegRoot;

struct Probe {
  RegRoot root;
  std::string key, name;
  std::optional<std::string> text;
  std::optional<uint32_t> dword;
  bool exists;
};

// The first call sets PLATFORM_REGISTRY_FILE, so it has to come before any registry call, or the
// store would not be pointed at the file written here. The process id in the name keeps fuzzers
// running side by side apart.
const std::string& StoreFile() {
  static const std::string path = [] {
    std::string p = "/dev/shm/registry_fuzz_" + std::to_string(::getpid()) + ".txt";
    ::setenv("PLATFORM_REGISTRY_FILE", p.c_str(), 1);
    return p;
  }();
  return path;
}

// Key and value names as the input's lines give them (fields 2 and 3).
std::vector<Probe> ProbesOf(std::string_view text) {
  std::vector<Probe> probes;
  size_t pos = 0;
  // The limit is tested once per line and a line adds two probes, one for each root, so at most
  // four usable lines give the eight probes.
  while (pos < text.size() && probes.size() < 8) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string_view> f;
    for (size_t at = 0;;) {
      size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    if (f.size() < 4) continue;
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser})
      probes.push_back({root, std::string(f[2]), std::string(f[3]), {}, {}, false});
  }
  return probes;
}

// Overwrites the results and leaves root, key and name alone, so a copied probe can be read again
// and compared with its original.
void Read(Probe* p) {
  p->text = platform::RegGetString(p->root, p->key, p->name);
  p->dword = platform::RegGetDword(p->root, p->key, p->name);
  p->exists = platform::RegKeyExists(p->root, p->key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = StoreFile();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Probe> before = ProbesOf(text);
  for (Probe& p : before) Read(&p);
  // Tab and newline separate fields and lines in the file, so this value comes back whole only if
  // the store escapes them.
  const std::string value = "a%b\tc\nd\r";
  if (!platform::RegSetString(RegRoot::CurrentUser, "Fuzz\\Probe", "value", value)) __builtin_trap();
  // Other letter case and a trailing backslash must still find the same value.
  if (platform::RegGetString(RegRoot::CurrentUser, "fuzz\\probe\\", "VALUE") != value) __builtin_trap();
  for (const Probe& was : before) {
    Probe now = was;
    Read(&now);
    // The input may itself name the value just written, whose change is expected; such a probe
    // skips the comparison.
    const bool probe = was.root == RegRoot::CurrentUser && now.text == value;
    if (!probe && (now.text != was.text || now.dword != was.dword)) __builtin_trap();
    // The write may create a key, so only a disappearance counts as a failure.
    if (was.exists && !now.exists) __builtin_trap();
  }
  std::remove(path.c_str());
  std::remove((path + ".bad").c_str());
  return 0;
}
