// Windows-style file names on a case-sensitive file system.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace platform {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The entry of `dir` whose name equals `name` without regard to case; when
// several do, the first in byte order, so the choice is stable.
bool FindNoCase(const std::string& dir, std::string_view name, std::string& found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (!EqualNoCase(entry, name)) continue;
    if (!any || entry < found) found = std::string(entry);
    any = true;
  }
  ::closedir(d);
  return any;
}

// Text-mode reads: a stream over the real one that turns CR LF into LF.
struct TextCookie {
  std::FILE* file;
};

ssize_t TextRead(void* cookie, char* buf, size_t size) {
  std::FILE* f = static_cast<TextCookie*>(cookie)->file;
  size_t n = 0;
  while (n < size) {
    int c = std::getc(f);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(f);
      if (next == '\n') c = '\n';
      else if (next != EOF) std::ungetc(next, f);
    }
    buf[n++] = static_cast<char>(c);
  }
  if (n == 0 && std::ferror(f)) return -1;
  return static_cast<ssize_t>(n);
}

ssize_t TextWrite(void* cookie, const char* buf, size_t size) {
  std::FILE* f = static_cast<TextCookie*>(cookie)->file;
  size_t n = std::fwrite(buf, 1, size, f);
  if (n == 0 && size > 0) return -1;
  return static_cast<ssize_t>(n);
}

int TextSeek(void* cookie, off64_t* offset, int whence) {
  std::FILE* f = static_cast<TextCookie*>(cookie)->file;
  if (::fseeko(f, *offset, whence) != 0) return -1;
  *offset = ::ftello(f);
  return 0;
}

int TextClose(void* cookie) {
  auto* c = static_cast<TextCookie*>(cookie);
  int r = std::fclose(c->file);
  delete c;
  return r;
}

}  // namespace

std::string ResolvePath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  bool drive = path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive) {
    // There are no drives: "C:\DATA" means DATA under the current directory.
    path.erase(0, 2);
    path.erase(0, path.find_first_not_of('/'));
  }

  std::string result;
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    result = "/";
    pos = path.find_first_not_of('/');
    if (pos == std::string::npos) return result;
  }
  bool matching = true;  // once a component is missing, the rest is kept as given
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;  // "a//b"
    std::string component(part);
    if (matching && part != "." && part != "..") {
      std::string candidate = Join(result, part);
      if (!Exists(candidate)) {
        std::string found;
        if (FindNoCase(result, part, found)) component = found;
        else matching = false;
      }
    }
    result = Join(result, component);
  }
  if (!path.empty() && path.back() == '/' && !result.empty() && result.back() != '/') result += '/';
  return result;
}

std::FILE* OpenFile(std::string_view name, const char* mode) {
  if (!mode) return nullptr;
  std::string real;
  bool text = false;
  for (const char* m = mode; *m; ++m) {
    if (*m == 't') text = true;
    else real += *m;
  }
  std::string path = ResolvePath(name);
  std::FILE* f = std::fopen(path.c_str(), real.c_str());
  if (!f || !text) return f;
  bool reads = real.find('r') != std::string::npos || real.find('+') != std::string::npos;
  if (!reads) return f;  // text-mode writes keep LF line ends on this system
  auto* cookie = new TextCookie{f};
  cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
  std::FILE* stream = ::fopencookie(cookie, real.c_str(), io);
  if (!stream) {
    std::fclose(f);
    delete cookie;
    return nullptr;
  }
  // Unbuffered on top of the buffered file, so that ftell and fseek give the
  // real file's positions, as a Windows text-mode stream does.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

bool FileExists(std::string_view name) {
  struct stat st;
  return ::stat(ResolvePath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view name) {
  struct stat st;
  return ::stat(ResolvePath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(std::string_view name) {
  struct stat st;
  if (::stat(ResolvePath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool RemoveFile(std::string_view name) { return ::unlink(ResolvePath(name).c_str()) == 0; }

bool RenameFile(std::string_view from, std::string_view to) {
  return std::rename(ResolvePath(from).c_str(), ResolvePath(to).c_str()) == 0;
}

bool MakeDirectory(std::string_view name) {
  std::string path = ResolvePath(name);
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  struct stat st;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

bool SetCurrentDirectory(std::string_view name) {
  return ::chdir(ResolvePath(name).c_str()) == 0;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // "*.*" matches every name, dotted or not, as on Windows.
  if (pattern == "*.*") return true;
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<FindEntry> FindFiles(std::string_view pattern, FindFilter filter) {
  std::string pat(pattern);
  std::replace(pat.begin(), pat.end(), '\\', '/');
  std::string dirPart, filePart;
  size_t slash = pat.rfind('/');
  if (slash == std::string::npos) {
    filePart = pat;
    // "C:*.res": a drive letter alone names the current directory.
    if (filePart.size() >= 2 && filePart[1] == ':') filePart.erase(0, 2);
  } else {
    dirPart = pat.substr(0, slash + 1);
    filePart = pat.substr(slash + 1);
  }
  std::string dir = dirPart.empty() ? std::string() : ResolvePath(dirPart);
  std::vector<FindEntry> out;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (!WildcardMatch(filePart, entry)) continue;
    struct stat st;
    if (::stat(Join(dir, entry).c_str(), &st) != 0) continue;
    bool isDir = S_ISDIR(st.st_mode);
    if (isDir && !(static_cast<int>(filter) & static_cast<int>(FindFilter::Directories))) continue;
    if (!isDir && !(static_cast<int>(filter) & static_cast<int>(FindFilter::Files))) continue;
    FindEntry fe;
    fe.name = std::string(entry);
    fe.directory = isDir;
    fe.size = isDir ? 0 : static_cast<int64_t>(st.st_size);
    fe.mtime = static_cast<int64_t>(st.st_mtime);
    out.push_back(std::move(fe));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace platform

// --- Rewriting a file. -------------------------------------------------------

namespace platform {
namespace {

// How many bytes went out before an error.
size_t WriteAll(int fd, const void* bytes, size_t size) {
  const auto* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The process's file-creation mask, read without changing it (umask() would
// set it for every thread for a moment).
mode_t CurrentUmask() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    std::fclose(f);
  }
  return mask;
}

// The directory part of a path ("." for a bare name).
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Six letters or digits for a temporary name.
std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 random{std::random_device{}()};
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

FileRewrite::~FileRewrite() { Abort(); }

// Gives the unnamed file a name beside the target, unique like mkostemp's.
bool FileRewrite::NameUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = target_ + ".~" + RandomSuffix();
    // Straight from the descriptor where the process may (root), else
    // through its name under /proc.
    if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
        (errno != EEXIST && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
      temp_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool FileRewrite::Open(const std::string& path) {
  Abort();
  failed_ = false;
  written_ = 0;
  inPlace_ = false;
  // Through a link, the file it points to is the one rewritten.
  target_ = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target_ = real;
    std::free(real);
  }
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // A file the user may not write is left alone, even where the directory
    // would let a rename replace it.
    const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return false;
    ::close(probe);
  }

  // The temporary name is made unique by the system, so no file of the user's
  // (an older "name.tmp~", say) is ever taken for it.
  std::string pattern = target_ + ".~XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // A file of several names (hard links) is one file: a new one renamed over
  // this name would leave the other names with the old bytes, so it is
  // rewritten in place.
  const bool linked = exists && st.st_nlink > 1;
  unnamed_ = false;
  fd_ = -1;
  if (!linked) {
    // First an unnamed file in the file's directory: it takes a name only in
    // Commit, so a kill before then leaves nothing behind. File systems
    // without unnamed files get a named one at once.
    fd_ = ::open(DirectoryOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    unnamed_ = fd_ >= 0;
    if (!unnamed_) fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  }
  if (fd_ >= 0) {
    if (!unnamed_) temp_ = name.data();
    bool kept = true;
    if (exists) {
      kept = ::fchmod(fd_, st.st_mode & 07777) == 0;
      if (kept && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
        kept = ::fchown(fd_, st.st_uid, st.st_gid) == 0;
    } else {
      // A new file gets the mode a plain create would give it.
      kept = ::fchmod(fd_, 0666 & ~CurrentUmask()) == 0;
    }
    if (kept) return true;
    // The owner cannot be kept: a renamed copy would take this user's.
    ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    fd_ = -1;
    unnamed_ = false;
    temp_.clear();
  }
  // No temporary file beside it (a directory the user cannot write, or a
  // hard-linked file): the file itself, which must already be there.
  if (!exists) return false;
  fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  inPlace_ = true;
  return true;
}

bool FileRewrite::Write(const void* bytes, size_t size) {
  if (fd_ < 0 || failed_) return false;
  const size_t done = WriteAll(fd_, bytes, size);
  written_ += done;
  if (done != size) failed_ = true;
  return !failed_;
}

bool FileRewrite::Commit(bool sync) {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  if (ok && inPlace_) ok = ::ftruncate(fd_, static_cast<off_t>(written_)) == 0;
  if (ok && sync) ok = ::fdatasync(fd_) == 0;
  if (ok && unnamed_) ok = NameUnnamed();
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  unnamed_ = false;
  if (ok && !inPlace_) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok && !inPlace_ && !temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

void FileRewrite::Abort() {
  // An unnamed file goes with its descriptor.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  unnamed_ = false;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace platform
