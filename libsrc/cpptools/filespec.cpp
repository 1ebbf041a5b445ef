/*
 * Splits, normalises and completes DOS-style paths as text, and keeps them in FileSpec objects.
 * Parsing yields pieces that point into the source text; they become strings before a path is
 * rebuilt. Full paths are made by putting a drive and root in front where needed and then
 * normalising the result. A FileSpec owns its path as an allocated copy, and kind 1 marks one that
 * holds a path to work on. The disc is touched only when a spec is tested for existence or
 * deleted.
 */
#include "cpptools/filespec.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "cpptools/cppmem.h"
#include "platform/files.h"

namespace {

// Every drive letter stands for the current directory here; "C" is the current drive.
constexpr char kCurrentDrive = 'C';

bool IsSep(char c) { return c == '\\' || c == '/'; }
// The cast matters: isalpha is undefined for negative values, which a plain char above 127 may
// have.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Returns a copy the caller frees with cpptools_mem::Free, or null when memory fails.
char* CopyText(const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(cpptools_mem::Alloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

// A part is a pointer and a length without a terminator, so it has to be cut out by length; a null
// or empty part gives an empty string.
std::string PartText(const PathPart& part) {
  return part.start && part.length > 0 ? std::string(part.start, static_cast<size_t>(part.length))
                                        : std::string();
}

// A null out is skipped, which lets callers of PathSplit ask for only the pieces they want.
void SetStr(Str* out, const std::string& text) {
  if (out) StrAssign(out, static_cast<int32_t>(text.size()), text.c_str());
}

void SetSpecPath(FileSpec* spec, const std::string& text) {
  char* copy = CopyText(text.c_str());
  if (!copy) return;  // memory: the old path stays
  cpptools_mem::Free(spec->path);
  spec->path = copy;
}

// The normalised form of `in`; false as PathNormalize describes.
bool Normalize(const std::string& in, std::string* out) {
  out->clear();
  size_t pos = 0;
  bool ok = true;
  if (in.size() >= 2 && in[1] == ':') {
    if (!IsLetter(in[0])) return false;
    out->append(in, 0, 2);
    pos = 2;
  } else if (in.size() >= 2 && IsSep(in[0]) && IsSep(in[1])) {
    // "\\server": the server name is kept as it is.
    out->append("\\\\");
    pos = 2;
    while (pos < in.size() && !IsSep(in[pos])) out->push_back(in[pos++]);
  }
  bool absolute = pos < in.size() && IsSep(in[pos]);
  if (absolute) {
    out->push_back('\\');
    while (pos < in.size() && IsSep(in[pos])) ++pos;
  }
  // Noted from the input, because splitting into segments drops the trailing separator.
  bool endsWithSep = !in.empty() && IsSep(in.back());

  std::vector<std::string> segments;
  while (pos < in.size()) {
    size_t end = pos;
    while (end < in.size() && !IsSep(in[end])) ++end;
    std::string seg = in.substr(pos, end - pos);
    while (end < in.size() && IsSep(in[end])) ++end;
    pos = end;
    if (seg == ".") continue;
    if (seg == "..") {
      // A ".." removes the segment before it, but never another "..": "a\..\..\b" becomes "..\b".
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else {
        segments.push_back(seg);  // nothing to remove: kept, and wrong in an absolute path
        if (absolute) ok = false;
      }
      continue;
    }
    segments.push_back(seg);
  }
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out->push_back('\\');
    out->append(segments[i]);
  }
  if (!segments.empty() && endsWithSep) out->push_back('\\');
  // A path that cancels out must still read as a directory: "a\..\" leaves nothing and becomes
  // ".\". "C:\a\..\" already ends in its root separator and stays "C:\".
  if (endsWithSep && (out->empty() || out->back() != '\\')) out->append(".\\");
  // Wildcards and other characters not allowed in names make the result false, but the normalised
  // text is still delivered.
  if (in.find_first_of("\"*<>?|") != std::string::npos) ok = false;
  return ok;
}

}  // namespace

// The platform maps a drive's root onto the current directory ("C:\DATA" is
// DATA under it), so the current directory in the program's form is the root.
void PathCurrentDirectory(Str* out) {
  std::string text(1, kCurrentDrive);
  text += ":\\";
  SetStr(out, text);
}

// Finds the parts without copying: "C:\data\map.tar.gz" gives "C:", "\data\", "map.tar" and ".gz".
// The parts point into the text, so it must outlive them.
void PathParseRun(PathParse* parse) {
  const char* text = parse->text ? parse->text : "";
  if (!parse->keepBlanks)
    while (*text == ' ' || *text == '\t') ++text;
  int32_t len = static_cast<int32_t>(strnlen(text, 0x7FFFFFFF));
  parse->length = len;

  // Drive: a colon in the second position.
  int32_t dirStart = 0;
  parse->drive = {text, 0};
  if (len >= 2 && text[1] == ':') {
    parse->drive.length = 2;
    dirStart = 2;
  }
  // From the end: the last separator ends the directory.
  int32_t sep = -1;
  for (int32_t i = len - 1; i >= dirStart; --i) {
    if (IsSep(text[i])) {
      sep = i;
      break;
    }
  }
  // The directory keeps its closing separator and the extension its dot, so joining the four parts
  // gives the text back.
  parse->directory = {text + dirStart, sep >= 0 ? sep + 1 - dirStart : 0};
  int32_t nameStart = sep >= 0 ? sep + 1 : dirStart;
  // The extension starts at the last dot of the final component, unless that
  // component is "." or "..".
  int32_t finalLen = len - nameStart;
  const char* final = text + nameStart;
  int32_t dot = -1;
  // Without this test ".." would be split into the name "." and the extension ".".
  bool dots = (finalLen == 1 && final[0] == '.') || (finalLen == 2 && final[0] == '.' && final[1] == '.');
  if (!dots) {
    for (int32_t i = len - 1; i >= nameStart; --i) {
      if (text[i] == '.') {
        dot = i;
        break;
      }
    }
  }
  if (dot >= 0) {
    parse->name = {final, dot - nameStart};
    parse->extension = {text + dot, len - dot};
  } else {
    parse->name = {final, finalLen};
    parse->extension = {text + len, 0};
  }
  parse->state = 1;
}

void PathSplit(PathParse* parse, Str* drive, Str* directory, Str* name, Str* extension) {
  // State 1 means the parts are already known and are used as they are; a new text needs another
  // state or a direct call to PathParseRun.
  if (parse->state != 1) PathParseRun(parse);
  SetStr(drive, PartText(parse->drive));
  SetStr(directory, PartText(parse->directory));
  SetStr(name, PartText(parse->name));
  SetStr(extension, PartText(parse->extension));
}

// Works in place, which is possible because the result is no longer than the input. The buffer is
// rewritten even when the result is false, except for a bad drive, where it stays as it was.
bool PathNormalize(char* path) {
  if (!path) return false;
  std::string in(path), out;
  if (in.size() >= 2 && in[1] == ':' && !IsLetter(in[0])) return false;
  bool ok = Normalize(in, &out);
  if (out.size() > in.size()) return false;  // cannot happen; never write past the text
  std::memcpy(path, out.c_str(), out.size() + 1);
  return ok;
}

bool PathMakeFull(const char* path, Str* out) {
  std::string p = path ? path : "";
  std::string result;
  // An empty path stays empty and counts as success; it does not become the current directory.
  if (p.empty()) {
    SetStr(out, "");
    return true;
  }
  bool ok;
  // Paths with a server name, or with a drive and a root, are complete already and only need
  // normalising.
  if ((IsSep(p[0]) && p.size() >= 2 && IsSep(p[1])) ||
      (p.size() >= 3 && IsLetter(p[0]) && p[1] == ':' && IsSep(p[2]))) {
    ok = Normalize(p, &result);
  } else if (IsSep(p[0])) {
    // A root without a drive gets the current one: "\data" becomes "C:\data".
    ok = Normalize(std::string(1, kCurrentDrive) + ":" + p, &result);
  } else {
    // Relative paths are placed under the drive's directory: "d:maps" is split into drive 'D' and
    // "maps" and gives "D:\maps".
    std::string rest = p;
    char drive = kCurrentDrive;
    if (p.size() >= 2 && p[1] == ':') {
      if (!IsLetter(p[0])) {
        SetStr(out, p);
        return false;
      }
      drive = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
      rest = p.substr(2);
    }
    Str cwd;
    PathCurrentDirectory(&cwd);
    std::string dir(cwd.data);
    dir[0] = drive;  // all drives share the one directory tree
    if (dir.empty()) dir = ".\\";
    else if (dir.back() != '\\') dir += '\\';
    ok = Normalize(dir + rest, &result);
  }
  SetStr(out, result);
  return ok;
}

// Overwrites the fields without freeing them, so a spec already in use must go through
// FileSpecFree first, as FileSpecSetPath does. An empty name, or no memory, leaves kind 0.
void FileSpecInit(FileSpec* spec, const char* name) {
  spec->path = nullptr;
  spec->kind = 0;
  if (name && *name) {
    spec->path = CopyText(name);
    spec->kind = spec->path ? 1 : 0;
  }
}

void FileSpecCopy(FileSpec* spec, const FileSpec* other) {
  // Copying a spec onto itself would free the path before it is read.
  if (spec == other) return;
  FileSpecFree(spec);
  spec->path = other->path ? CopyText(other->path) : nullptr;
  // The kind is taken over unless the other path existed and could not be copied; then the spec is
  // left empty with kind 0.
  spec->kind = spec->path || !other->path ? other->kind : 0;
}

void FileSpecFree(FileSpec* spec) {
  cpptools_mem::Free(spec->path);
  spec->path = nullptr;
  spec->kind = 0;
}

// The old path is freed before the text is read, so the text must not point into it.
void FileSpecSetPath(FileSpec* spec, const char* text) {
  FileSpecFree(spec);
  FileSpecInit(spec, text);
}

// A null argument keeps the present part, while an empty string removes it. The new path is put
// together before the old one is freed.
void FileSpecSetParts(FileSpec* spec, const char* drive, const char* directory, const char* name,
                      const char* extension) {
  std::string d, dir, n, e;
  if (spec->path) {
    PathParse parse;
    parse.text = spec->path;
    PathParseRun(&parse);
    d = PartText(parse.drive);
    dir = PartText(parse.directory);
    n = PartText(parse.name);
    e = PartText(parse.extension);
  }
  if (drive) d = drive;
  if (directory) dir = directory;
  if (name) n = name;
  if (extension) e = extension;
  std::string path = d + dir + n;
  // The dot is optional in the argument: "cfg" and ".cfg" give the same path.
  if (!e.empty() && e[0] != '.') path += '.';
  path += e;
  SetSpecPath(spec, path);
  spec->kind = 1;
}

void FileSpecSetDir(FileSpec* spec, const char* directory) {
  // The whole directory text goes into the drive position and the old directory is emptied, so the
  // text may bring its own drive: "D:\maps\" turns "C:\data\a.txt" into "D:\maps\a.txt". The parts
  // are joined as they are, so the text needs its closing separator.
  FileSpecSetParts(spec, directory ? directory : "", "", nullptr, nullptr);
}

// A spec of another kind is left alone and reported as success. When completing fails, the old
// path stays.
bool FileSpecMakeFull(FileSpec* spec) {
  if (spec->kind != 1) return true;
  if (!spec->path || !*spec->path) return false;
  Str full;
  if (!PathMakeFull(spec->path, &full)) return false;
  SetSpecPath(spec, full.data);
  return true;
}

bool FileSpecExists(const FileSpec* spec) {
  if (spec->kind != 1 || !spec->path) return false;
  // F_OK asks only whether the entry exists, so a directory counts as well and access rights to
  // the file itself do not matter.
  return ::access(platform::ResolvePath(spec->path).c_str(), F_OK) == 0;
}

bool FileSpecDelete(const FileSpec* spec) {
  return spec->path && platform::RemoveFile(spec->path);
}

void FilePathInit(FilePath* path, const char* text) {
  std::string t = text ? text : "";
  // Adds the closing separator, so "data" becomes "data\" and a name can be appended directly. An
  // empty text stays empty, since a lone "\" would mean the root.
  if (!t.empty() && t.back() != '\\') t += '\\';
  SetStr(path, t);
}
