// Data paths: up to 16 directories in which files are looked for by name.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"

constexpr int kDatapathMaxDirs = 16;

// A zero-filled Datapath is an empty, valid one.
struct Datapath {
  uint8_t count;
  uint8_t lastFound;  // 0 the bare name, else the directory's index + 1
  uint8_t noBare;     // set: never try the bare name first
  char* dirs[kDatapathMaxDirs];  // owned; each ends in "/", ":" or a backslash
  int32_t findFlags;  // bit 0 skip "." and ".." when enumerating, bit 1 include directories
};

bool DatapathAdd(Datapath* path, const char* list);
bool DatapathAddDir(Datapath* path, const char* directory);
void DatapathSetFindFlags(Datapath* path, bool wantDotEntries, bool wantDirectories);
// The full name of the first existing match; a candidate that does not fit the
// buffer is fatal.
bool DatapathFind(Datapath* path, const char* name, char* buffer, int bufferLength);
int DatapathOpenLow(Datapath* path, const char* name, int openFlags, int mode);
std::FILE* DatapathOpen(Datapath* path, const char* name, const char* mode);
const char* DatapathLastDir(const Datapath* path);
void DatapathFree(Datapath* path);

struct DatapathEnum {
  Datapath* path;
  std::string pattern;
  int dirIndex;
  int returned;  // names returned from the current directory; 0: no search open
  std::vector<platform::FindEntry> found;
  size_t next;
  std::string current;
  int flags;  // bit 0: pass over "." and ".."
};

DatapathEnum* DatapathEnumOpen(Datapath* path, const char* pattern, int flags);
const char* DatapathEnumNext(DatapathEnum* e);
// Directory + pattern's directory part + the found name; false when it does not fit.
bool DatapathEnumPath(const DatapathEnum* e, char* buffer, int bufferLength);
void DatapathEnumClose(DatapathEnum* e);
