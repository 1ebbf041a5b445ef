/*
 * Finds files by trying a name against an ordered list of directories held in a Datapath.
 * DatapathAdd and DatapathAddDir fill the list with prefixes that already end in a separator;
 * Candidates joins them to a name, and the find and open functions take the first candidate that
 * works. The open functions leave its index in lastFound, which DatapathLastDir turns back into a
 * directory, so ask before the next open. An enumeration walks the same list through a pointer to
 * the Datapath, which must therefore outlive it.
 */
#include "res/datapath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "qm/message.h"
#include "qmalloc/qmalloc.h"

namespace {

bool IsDirEnd(char c) { return c == '/' || c == ':' || c == '\\'; }

// The candidates in lookup order: the bare name (unless forbidden), then each directory.
std::vector<std::pair<int, std::string>> Candidates(const Datapath* path, const char* name) {
  // Directories are numbered from 1 even when the bare name is left out, so a lastFound of 0 never
  // means a directory.
  std::vector<std::pair<int, std::string>> list;
  if (!path->noBare) list.emplace_back(0, name);
  for (int i = 0; i < path->count; ++i) list.emplace_back(i + 1, std::string(path->dirs[i]) + name);
  return list;
}

bool Exists(const Datapath* path, const std::string& candidate) {
  if (platform::FileExists(candidate)) return true;
  return (path->findFlags & 2) && platform::DirectoryExists(candidate);
}

}  // namespace

bool DatapathAddDir(Datapath* path, const char* directory) {
  if (!directory || path->count >= kDatapathMaxDirs) return false;
  std::string dir(directory);
  if (dir.empty() || !IsDirEnd(dir.back())) dir += '\\';
  // The path owns this copy until DatapathFree. count rises only once the copy exists, so a
  // failure leaves the list unchanged.
  char* copy = static_cast<char*>(MemAlloc(dir.size() + 1));
  if (!copy) return false;
  std::memcpy(copy, dir.c_str(), dir.size() + 1);
  path->dirs[path->count++] = copy;
  return true;
}

// "a;;b+c" adds a, b and c. True means that at least one piece was added; others may have been
// refused once the list was full.
bool DatapathAdd(Datapath* path, const char* list) {
  if (!list) return false;
  bool added = false;
  const char* p = list;
  for (;;) {
    const char* end = p + std::strcspn(p, "+;");
    // An empty piece would become "\", the root: it is passed over.
    if (end > p && DatapathAddDir(path, std::string(p, static_cast<size_t>(end - p)).c_str())) added = true;
    if (!*end) break;
    p = end + 1;
  }
  return added;
}

void DatapathSetFindFlags(Datapath* path, bool wantDotEntries, bool wantDirectories) {
  // Bit 1 is inverted, set when dot entries are not wanted, while bit 2 asks for directories:
  // (false, true) gives 3.
  path->findFlags = (wantDotEntries ? 0 : 1) | (wantDirectories ? 2 : 0);
}

bool DatapathFind(Datapath* path, const char* name, char* buffer, int bufferLength) {
  if (buffer && bufferLength > 0) buffer[0] = '\0';
  if (!name) return false;
  for (const auto& [index, candidate] : Candidates(path, name)) {
    int length = static_cast<int>(candidate.size());
    if (!buffer || length >= bufferLength) {
      if (index == 0) ReportError(1, "buff len of %d exceeded by %d:\n%s", bufferLength, length, name);
      ReportError(1, "buff len of %d exceeded by %d:\n%s\n%s", bufferLength, length, name,
                  path->dirs[index - 1]);
    }
    // The candidate is written before it is tested, so the last one tried has to be wiped when
    // nothing is found.
    std::memcpy(buffer, candidate.c_str(), candidate.size() + 1);
    if (Exists(path, candidate)) return true;
  }
  buffer[0] = '\0';
  return false;
}

int DatapathOpenLow(Datapath* path, const char* name, int openFlags, int mode) {
  path->lastFound = 0;
  if (!name) return -1;
  // With O_CREAT the first place where the file can be opened or created wins, even if a later
  // directory already holds one.
  for (const auto& [index, candidate] : Candidates(path, name)) {
    std::string real = platform::ResolvePath(candidate);
    int fd = (openFlags & O_CREAT) ? ::open(real.c_str(), openFlags, mode) : ::open(real.c_str(), openFlags);
    if (fd >= 0) {
      path->lastFound = static_cast<uint8_t>(index);
      return fd;
    }
  }
  return -1;
}

std::FILE* DatapathOpen(Datapath* path, const char* name, const char* mode) {
  path->lastFound = 0;
  if (!name || !mode) return nullptr;
  for (const auto& [index, candidate] : Candidates(path, name)) {
    if (std::FILE* f = platform::OpenFile(candidate, mode)) {
      path->lastFound = static_cast<uint8_t>(index);
      return f;
    }
  }
  return nullptr;
}

const char* DatapathLastDir(const Datapath* path) {
  if (path->lastFound == 0 || path->lastFound > path->count) return "";
  return path->dirs[path->lastFound - 1];
}

void DatapathFree(Datapath* path) {
  for (int i = 0; i < path->count; ++i) MemFree(path->dirs[i]);
  std::memset(path, 0, sizeof *path);
}

DatapathEnum* DatapathEnumOpen(Datapath* path, const char* pattern, int flags) {
  DatapathEnum* e = new DatapathEnum{};
  e->path = path;
  e->pattern = pattern ? pattern : "*";
  e->flags = flags;
  return e;
}

const char* DatapathEnumNext(DatapathEnum* e) {
  bool skipDots = (e->flags & 1) || (e->path->findFlags & 1);
  for (;;) {
    // No directory at index 0 means the current one; none later ends the walk.
    if (e->dirIndex > 0 && e->dirIndex >= e->path->count) return nullptr;
    // returned tells a search not yet made from one that found nothing; without it an empty
    // directory would be searched again and again.
    if (e->returned == 0 && e->found.empty()) {
      const char* dir = e->dirIndex < e->path->count ? e->path->dirs[e->dirIndex] : "";
      std::string full = std::string(dir) + e->pattern;
      bool withDirs = (e->path->findFlags & 2) != 0;
      e->found = platform::FindFiles(full, withDirs ? platform::FindFilter::Both : platform::FindFilter::Files);
      // The system's directory search lists "." and ".." first when directories are asked for.
      if (withDirs) {
        size_t cut = full.find_last_of("/\\:");
        std::string namePattern = cut == std::string::npos ? full : full.substr(cut + 1);
        std::string dirPart = cut == std::string::npos ? "." : full.substr(0, cut + 1);
        if (platform::DirectoryExists(dirPart)) {
          // Both go in at the front, so ".." is inserted first to end up behind ".".
          for (const char* dots : {"..", "."})
            if (platform::WildcardMatch(namePattern, dots))
              e->found.insert(e->found.begin(), platform::FindEntry{dots, true, 0, 0});
        }
      }
      e->next = 0;
      e->returned = 1;  // the search is open
    }
    while (e->next < e->found.size()) {
      const platform::FindEntry& entry = e->found[e->next++];
      if (skipDots && (entry.name == "." || entry.name == "..")) continue;
      e->current = entry.name;
      return e->current.c_str();
    }
    // This directory has no more names: close its search, go to the next.
    e->found.clear();
    e->returned = 0;
    ++e->dirIndex;
    if (e->path->count == 0) return nullptr;
  }
}

bool DatapathEnumPath(const DatapathEnum* e, char* buffer, int bufferLength) {
  if (!buffer || bufferLength <= 0) return false;
  int index = e->dirIndex;
  std::string full = index < e->path->count ? e->path->dirs[index] : "";
  size_t cut = e->pattern.find_last_of("/:\\");
  if (cut != std::string::npos) full += e->pattern.substr(0, cut + 1);
  full += e->current;
  if (static_cast<int>(full.size()) >= bufferLength) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return true;
}

void DatapathEnumClose(DatapathEnum* e) { delete e; }
