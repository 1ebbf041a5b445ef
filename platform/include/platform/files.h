// Files under Windows-style names on the real file system.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Turns a Windows-style name ("C:\DATA\Sub\FILE.Res", "data/x") into a real path:
// backslashes become slashes, a drive letter is dropped (the rest is taken from
// the current directory), and each existing component is matched without regard
// to case. Components that do not exist keep their spelling, so new files can be
// created under the name given.
std::string ResolvePath(std::string_view name);

// fopen on the resolved name. A 't' in the mode opens in text mode: reads drop
// the carriage return of each CR LF pair, as a Windows text-mode read does.
std::FILE* OpenFile(std::string_view name, const char* mode);

bool FileExists(std::string_view name);       // a regular file
bool DirectoryExists(std::string_view name);
int64_t FileSize(std::string_view name);      // -1 when missing
bool RemoveFile(std::string_view name);
bool RenameFile(std::string_view from, std::string_view to);  // replaces `to`
bool MakeDirectory(std::string_view name);

std::string CurrentDirectory();
bool SetCurrentDirectory(std::string_view name);

enum class FindFilter { Files = 1, Directories = 2, Both = 3 };

struct FindEntry {
  std::string name;   // the entry's name as on disc (no directory part)
  bool directory = false;
  int64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970
};

// Lists the entries of a directory that match a pattern with '*' and '?'
// (case-insensitive): "DATA\*.res". "." and ".." are never listed. Sorted by name.
std::vector<FindEntry> FindFiles(std::string_view pattern, FindFilter filter = FindFilter::Both);

// Case-insensitive match of '*' and '?' wildcards.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace platform
