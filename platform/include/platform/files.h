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

namespace platform {

// Writes new contents for a file under its real name (a path of this system,
// not a Windows-style name; links are followed to their file), so that a crash
// or a full disc never leaves it half-written: the bytes go to a temporary file
// beside it, which takes the file's mode and owner and is renamed over it by
// Commit. The temporary file has no name until Commit (where the file system
// allows it), so a kill leaves nothing behind; its name is unique, so no file
// of the user's is taken for it. Where no such file can be made or keep the
// owner (a directory the user cannot write, a file of another user), or where
// the file has other names (hard links, which must all see the new bytes), the
// file itself is rewritten in place instead. Without Commit, nothing of a
// temporary file stays behind.
class FileRewrite {
 public:
  FileRewrite() = default;
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;
  ~FileRewrite();

  // False when the file cannot be written (a read-only file, a directory, no
  // room); errno tells why. A missing file is created by Commit.
  bool Open(const std::string& path);
  bool Write(const void* bytes, size_t size);
  // Ends the file after what was written; false when any write failed. With
  // `sync` the bytes are on the disc before the file takes its name; without
  // it they follow as the system writes its cache (a rename over a file still
  // makes ext4 write them first), which is far faster for large files.
  bool Commit(bool sync = true);
  void Abort();

  bool InPlace() const { return inPlace_; }
  // Bytes written so far (up to an error).
  uint64_t Written() const { return written_; }
  // The file's real path (after links), valid after Open.
  const std::string& Target() const { return target_; }

 private:
  bool NameUnnamed();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool inPlace_ = false;
  bool unnamed_ = false;  // the temporary file has no name yet
  bool failed_ = false;
  uint64_t written_ = 0;
};

}  // namespace platform
