// The registry store: one text file of keys and values.
//
// File layout, one record a line, fields separated by tabs, '%', tab, CR and
// LF in fields written as %XX:
//   QMREGISTRY 1
//   K <root> <key path>
//   D <root> <key path> <value name> <hex number>
//   S <root> <key path> <value name> <text>
// Roots are "HKLM" and "HKCU". A file whose first line or any record does not
// parse reads as empty.
#include "platform/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core.h"
#include "platform/files.h"

namespace platform {
namespace {

// Keeps no records in memory between calls: a public function takes the lock, loads the whole text
// file into a vector of Records and searches that in order. Those that change something alter the
// vector and write the whole file back through Save. The damaged flag set by Load has to be handed
// on to Save, which then moves the unreadable file aside. Keys are normalised before use, and keys
// and value names are compared without regard to ASCII case.
constexpr const char* kHeader = "QMREGISTRY 1";

// One line of the store. A 'K' record uses only root and key; 'D' adds name and dword, 'S' adds
// name and text. A key needs no 'K' record of its own while some value or subkey record implies
// it.
struct Record {
  char kind;  // 'K', 'D' or 'S'
  RegRoot root;
  std::string key;   // normalised: no leading, trailing or doubled backslashes
  std::string name;
  std::string text;
  uint32_t dword = 0;
};

// Held over the whole load, change and save, so that two threads cannot both start from the same
// old file and lose one of the changes.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Accepts either slash: `\Software//App\` becomes `Software\App`. A separator is added only after
// other text, which drops leading and doubled ones, and a last one is removed at the end.
std::string NormaliseKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '\\' || c == '/') {
      if (!out.empty() && out.back() != '\\') out += '\\';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// `key` is `parent` or lies below it.
bool KeyWithin(std::string_view key, std::string_view parent) {
  // The character after the common part must be a backslash, so `Software\App2` is not within
  // `Software\App`. An empty parent holds every key.
  if (key.size() < parent.size()) return false;
  if (!EqualNoCase(key.substr(0, parent.size()), parent)) return false;
  return key.size() == parent.size() || parent.empty() || key[parent.size()] == '\\';
}

// Tabs and line ends separate fields and records, so they must not appear raw in a field; a tab is
// written as %09. '%' itself becomes %25, which lets Unescape restore the text exactly.
std::string Escape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
      out += '%';
      out += hex[(static_cast<unsigned char>(c) >> 4) & 15];
      out += hex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must be there: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41" passes and
    // gives 'A'.
    if (i + 2 >= s.size()) return false;
    int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
    if (h < 0 || l < 0) return false;
    out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return true;
}

// Empty fields are kept, so a record with an empty value name or empty text still has its five
// fields. The views point into `line` and live no longer than its characters.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  for (;;) {
    size_t tab = line.find('\t', pos);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(pos));
      return fields;
    }
    fields.push_back(line.substr(pos, tab - pos));
    pos = tab + 1;
  }
}

std::string StorePath() {
  if (const char* file = internal::Env("PLATFORM_REGISTRY_FILE")) return file;
  std::string base;
  // An explicit registry file wins over these; then comes the XDG directory, then .config under
  // the home directory, and last the current directory.
  if (const char* xdg = internal::Env("XDG_CONFIG_HOME")) base = xdg;
  else if (const char* home = internal::Env("HOME")) base = std::string(home) + "/.config";
  else base = ".";
  return base + "/aerolune-suite/registry.txt";
}

// The field count must match the kind exactly: three for 'K', five for 'D' and 'S'. On false, `r`
// may be partly filled and is not to be used.
bool ParseRecord(std::string_view line, Record& r) {
  auto f = Split(line);
  if (f.size() < 3 || f[0].size() != 1) return false;
  r.kind = f[0][0];
  if (f[1] == "HKLM") r.root = RegRoot::LocalMachine;
  else if (f[1] == "HKCU") r.root = RegRoot::CurrentUser;
  else return false;
  std::string key;
  if (!Unescape(f[2], key)) return false;
  r.key = NormaliseKey(key);
  if (r.kind == 'K') return f.size() == 3;
  if (f.size() != 5 || (r.kind != 'D' && r.kind != 'S')) return false;
  if (!Unescape(f[3], r.name)) return false;
  if (r.kind == 'S') return Unescape(f[4], r.text);
  // At most eight hex digits keep the number within 32 bits, so the loop below cannot overflow.
  // "0000001F" gives 31.
  if (f[4].empty() || f[4].size() > 8) return false;
  uint32_t v = 0;
  for (char c : f[4]) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  r.dword = v;
  return true;
}

// Loads the store; false (and nothing) when the file is damaged. A missing
// file is an empty store.
bool Load(const std::string& path, std::vector<Record>& records, bool& damaged) {
  records.clear();
  damaged = false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return true;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // Checked before fclose, while the stream still exists. Without it a read that broke off could
  // pass for a shorter store, and the next save would write that back.
  bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    damaged = true;
    return false;
  }
  size_t pos = 0;
  bool first = true;
  bool bad = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (first) {
      first = false;
      // Compared byte for byte, so a CR before the line feed also makes the file count as damaged.
      if (line != kHeader) {
        bad = true;
        break;
      }
      continue;
    }
    if (line.empty()) continue;
    Record r;
    if (!ParseRecord(line, r)) {
      bad = true;
      break;
    }
    records.push_back(std::move(r));
  }
  // A file without even the header line (empty, or cut before it) is damaged too.
  if (bad || first) {
    records.clear();
    damaged = true;
    return false;
  }
  return true;
}

void MakeParents(const std::string& path) {
  // Makes each directory above the file but not the last component: "a/b/c.txt" gives "a" and
  // "a/b". The search starts at 1 to pass over a leading slash. Results are ignored because
  // directories usually exist already; a real failure shows when the file is opened.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

bool Save(const std::string& path, const std::vector<Record>& records, bool damaged) {
  MakeParents(path);
  // A damaged store is kept aside rather than overwritten, so nothing is lost.
  if (damaged) std::rename(path.c_str(), (path + ".bad").c_str());
  std::string text = std::string(kHeader) + "\n";
  for (const Record& r : records) {
    text += r.kind;
    text += '\t';
    text += r.root == RegRoot::LocalMachine ? "HKLM" : "HKCU";
    text += '\t';
    text += Escape(r.key);
    if (r.kind != 'K') {
      text += '\t';
      text += Escape(r.name);
      text += '\t';
      if (r.kind == 'S') {
        text += Escape(r.text);
      } else {
        char hex[16];
        // Eight digits are the most a 32-bit value needs and the most ParseRecord accepts.
        std::snprintf(hex, sizeof hex, "%08X", r.dword);
        text += hex;
      }
    }
    text += '\n';
  }
  // Through FileRewrite: a temporary file of a unique name that keeps the
  // store's mode and owner, so no file of the user's is taken for it.
  FileRewrite out;
  return out.Open(path) && out.Write(text.data(), text.size()) && out.Commit();
}

// Gives the first match of either value type; 'K' records are passed over because they have no
// name. The pointer leads into the vector and holds only until records are added or removed.
Record* FindValue(std::vector<Record>& records, RegRoot root, std::string_view key,
                  std::string_view name) {
  for (Record& r : records)
    if (r.kind != 'K' && r.root == root && EqualNoCase(r.key, key) && EqualNoCase(r.name, name))
      return &r;
  return nullptr;
}

// Shared by both setters, which fill in only the kind and data of `value`; root, key and name come
// from the other arguments. An empty key is refused before the file is touched.
bool SetValue(RegRoot root, std::string_view key, std::string_view name, const Record& value) {
  std::string k = NormaliseKey(key);
  if (k.empty()) return false;
  std::lock_guard<std::mutex> guard(Lock());
  std::string path = StorePath();
  std::vector<Record> records;
  bool damaged;
  Load(path, records, damaged);
  if (Record* found = FindValue(records, root, k, name)) {
    // The kind is replaced too, so writing a string over a number changes the type in place. Key
    // and name keep their stored spelling.
    found->kind = value.kind;
    found->text = value.text;
    found->dword = value.dword;
  } else {
    Record r = value;
    r.root = root;
    r.key = k;
    r.name = std::string(name);
    records.push_back(std::move(r));
  }
  return Save(path, records, damaged);
}

}  // namespace

// A key also exists when only something below it is recorded: a value in `A\B` makes `A` exist. An
// empty key asks whether the root holds any record.
bool RegKeyExists(RegRoot root, std::string_view key) {
  std::string k = NormaliseKey(key);
  std::lock_guard<std::mutex> guard(Lock());
  std::vector<Record> records;
  bool damaged;
  Load(StorePath(), records, damaged);
  for (const Record& r : records)
    if (r.root == root && KeyWithin(r.key, k)) return true;
  return false;
}

std::optional<uint32_t> RegGetDword(RegRoot root, std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> guard(Lock());
  std::vector<Record> records;
  bool damaged;
  Load(StorePath(), records, damaged);
  Record* r = FindValue(records, root, NormaliseKey(key), value);
  // A value stored as the other type is reported as absent, not converted.
  if (!r || r->kind != 'D') return std::nullopt;
  return r->dword;
}

std::optional<std::string> RegGetString(RegRoot root, std::string_view key,
                                        std::string_view value) {
  std::lock_guard<std::mutex> guard(Lock());
  std::vector<Record> records;
  bool damaged;
  Load(StorePath(), records, damaged);
  Record* r = FindValue(records, root, NormaliseKey(key), value);
  if (!r || r->kind != 'S') return std::nullopt;
  return r->text;
}

bool RegSetDword(RegRoot root, std::string_view key, std::string_view value, uint32_t data) {
  Record r{};
  r.kind = 'D';
  r.dword = data;
  return SetValue(root, key, value, r);
}

bool RegSetString(RegRoot root, std::string_view key, std::string_view value,
                  std::string_view data) {
  Record r{};
  r.kind = 'S';
  r.text = std::string(data);
  return SetValue(root, key, value, r);
}

// A key that already exists, even if only through a subkey or value, gives true without writing
// the file.
bool RegCreateKey(RegRoot root, std::string_view key) {
  std::string k = NormaliseKey(key);
  if (k.empty()) return false;
  std::lock_guard<std::mutex> guard(Lock());
  std::string path = StorePath();
  std::vector<Record> records;
  bool damaged;
  Load(path, records, damaged);
  for (const Record& r : records)
    if (r.root == root && KeyWithin(r.key, k)) return true;
  Record r{};
  r.kind = 'K';
  r.root = root;
  r.key = k;
  records.push_back(std::move(r));
  return Save(path, records, damaged);
}

// Turns the value's record into a 'K' record instead of erasing it, since it may be the only one
// that names the key. False means no such value, or that the save failed.
bool RegDeleteValue(RegRoot root, std::string_view key, std::string_view value) {
  std::string k = NormaliseKey(key);
  std::lock_guard<std::mutex> guard(Lock());
  std::string path = StorePath();
  std::vector<Record> records;
  bool damaged;
  Load(path, records, damaged);
  for (size_t i = 0; i < records.size(); ++i) {
    Record& r = records[i];
    if (r.kind != 'K' && r.root == root && EqualNoCase(r.key, k) && EqualNoCase(r.name, value)) {
      // The key itself stays, as after a Windows value delete.
      r.kind = 'K';
      r.name.clear();
      r.text.clear();
      return Save(path, records, damaged);
    }
  }
  return false;
}

// Removes the key with all its values and subkeys. An empty key is refused because KeyWithin would
// match everything under the root. When nothing matched, the result is false and the file is left
// alone.
bool RegDeleteKey(RegRoot root, std::string_view key) {
  std::string k = NormaliseKey(key);
  if (k.empty()) return false;
  std::lock_guard<std::mutex> guard(Lock());
  std::string path = StorePath();
  std::vector<Record> records;
  bool damaged;
  Load(path, records, damaged);
  size_t before = records.size();
  std::erase_if(records, [&](const Record& r) { return r.root == root && KeyWithin(r.key, k); });
  if (records.size() == before) return false;
  return Save(path, records, damaged);
}

}  // namespace platform
