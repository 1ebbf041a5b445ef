// File names, directory names and Windows path handling.
#pragma once
#include <cstdint>

#include "cpptools/str.h"

struct FileSpec {
  char* path = nullptr;  // owned (MemAlloc), or null
  uint8_t kind = 0;      // 0 no name, 1 as the user wrote it, other: not to be completed
};

void FileSpecInit(FileSpec* spec, const char* name);
void FileSpecCopy(FileSpec* spec, const FileSpec* other);
void FileSpecFree(FileSpec* spec);
void FileSpecSetPath(FileSpec* spec, const char* text);
// Null arguments keep that part of the current path.
void FileSpecSetParts(FileSpec* spec, const char* drive, const char* directory, const char* name,
                      const char* extension);
void FileSpecSetDir(FileSpec* spec, const char* directory);
bool FileSpecMakeFull(FileSpec* spec);
bool FileSpecExists(const FileSpec* spec);
bool FileSpecDelete(const FileSpec* spec);

// A directory name that, when not empty, ends with a backslash.
using FilePath = Str;
void FilePathInit(FilePath* path, const char* text);

struct PathPart {
  const char* start;
  int32_t length;
};

struct PathParse {
  const char* text = nullptr;
  uint8_t keepBlanks = 0;  // 0: leading blanks are skipped
  uint8_t state = 0;       // 0 not parsed ... 1 complete
  int32_t length = 0;
  PathPart drive{}, directory{}, name{}, extension{};
};

void PathParseRun(PathParse* parse);
// Runs the parse when needed; each output may be null.
void PathSplit(PathParse* parse, Str* drive, Str* directory, Str* name, Str* extension);
// Completes a path against the current drive and directory; false when it cannot.
bool PathMakeFull(const char* path, Str* out);
// Backslashes, "." and ".." resolved, in place (the text never grows). False
// for characters no file name may hold, or a ".." above the root of an absolute path.
bool PathNormalize(char* path);
// The current directory in the program's form: "C:\", the root the platform maps onto it.
void PathCurrentDirectory(Str* out);
