// "qm.ini"-style profile files.
#include "platform/profile.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace {

std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A bare file name is looked for in the current directory (Windows would look
// in its own directory, which does not exist here).
std::string ProfilePath(std::string_view file) { return ResolvePath(file); }

bool ReadLines(const std::string& path, std::vector<std::string>& lines, bool* crlf) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  if (crlf) *crlf = text.find("\r\n") != std::string::npos;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return true;
}

// "[name]" gives true and the trimmed name.
bool SectionHeader(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// "key=value" gives true with both trimmed; comments and lines without '='
// are not keys.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  if (key.empty()) return false;
  value = Trim(t.substr(eq + 1));
  return true;
}

bool Lookup(std::string_view section, std::string_view key, std::string_view file,
            std::string& value) {
  std::vector<std::string> lines;
  if (!ReadLines(ProfilePath(file), lines, nullptr)) return false;
  bool inSection = false;
  for (const std::string& line : lines) {
    std::string_view name, k, v;
    if (SectionHeader(line, name)) {
      if (inSection) return false;  // only the first section of a name counts
      inSection = EqualNoCase(name, section);
      continue;
    }
    if (inSection && KeyLine(line, k, v) && EqualNoCase(k, key)) {
      // A value in a matching pair of single or double quotes is read without
      // them, as the system's profile reads do.
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      value = std::string(v);
      return true;
    }
  }
  return false;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

int ProfileGetInt(std::string_view section, std::string_view key, int def, std::string_view file) {
  std::string value;
  if (!Lookup(section, key, file, value)) return def;
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  if (i >= value.size() || value[i] < '0' || value[i] > '9') return def;
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;  // saturate
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  return static_cast<int>(n);
}

std::string ProfileGetString(std::string_view section, std::string_view key, std::string_view def,
                             std::string_view file) {
  std::string value;
  if (!Lookup(section, key, file, value)) return std::string(def);
  return value;
}

bool ProfileWriteString(std::string_view section, std::string_view key, std::string_view value,
                        std::string_view file) {
  // A line break or a '=' in a name, or a line break in the value, would write
  // other keys than the one asked for; such writes are refused.
  section = Trim(section);
  key = Trim(key);
  value = Trim(value);
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value) || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';' || section.find(']') != std::string_view::npos)
    return false;

  std::lock_guard<std::mutex> guard(WriteLock());
  std::string path = ProfilePath(file);
  std::vector<std::string> lines;
  bool crlf = false;
  if (!ReadLines(path, lines, &crlf) && errno != ENOENT) return false;

  std::string newLine = std::string(key) + "=" + std::string(value);
  bool inSection = false, done = false;
  size_t sectionEnd = std::string::npos;  // index after the last non-blank line of the section
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string_view name, k, v;
    if (SectionHeader(lines[i], name)) {
      if (inSection) break;  // the section ended without the key
      inSection = EqualNoCase(name, section);
      if (inSection) sectionEnd = i + 1;
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i]).empty()) sectionEnd = i + 1;
    if (KeyLine(lines[i], k, v) && EqualNoCase(k, key)) {
      lines[i] = std::string(k) + "=" + std::string(value);  // the key keeps its spelling
      done = true;
    }
  }
  if (!done) {
    if (sectionEnd != std::string::npos) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), newLine);
    } else {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(newLine);
    }
  }

  // Through FileRewrite: a temporary file of a unique name that keeps the
  // file's mode and owner, so no file of the user's is taken for it.
  const char* eol = crlf ? "\r\n" : "\n";
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  FileRewrite out;
  return out.Open(path) && out.Write(text.data(), text.size()) && out.Commit();
}

}  // namespace platform
