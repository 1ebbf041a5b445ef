/*
 * Writes a program's input values to a file, or feeds them back from one, through the same
 * Stream() call. Playback works only if the program asks for the same types and sizes in the same
 * order as when it recorded. The first value also writes or checks the preamble. An error or the
 * end of the file switches the mode to off, after which Stream() leaves values as the caller has
 * them. The registry's references to the member object decide how long the recorder lives, and its
 * destructor closes the file and may remove it.
 */
#include "recorder/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "appcore/application.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "qm/message.h"

namespace {

constexpr const char* kModule = "recorder";
constexpr uint32_t kMaxPreamble = 4096;  // a longer preamble is not ours
// Both texts must match what RecorderPreamble() writes, or old recordings would no longer be
// recognised as replaceable.
constexpr const char* kPreambleStart = "---\r\nProject: ";
constexpr const char* kPreambleMark = "QMT Recording System Version";

class Recorder;
// The recorder registered last, or null. The recorder clears it in its destructor if it still
// points there.
Recorder* g_current = nullptr;

IRecorderLink* FindCurrent();

// Counts from 0: 1 January is 0, and 1 March of a leap year is 59 + 1 + 1 - 1 = 60. A month
// outside 1 to 12 is clamped; the day is taken as given.
int DayOfYear(int year, int month, int day) {
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int m = month < 1 ? 1 : (month > 12 ? 12 : month);
  return kBefore[m - 1] + (leap && m > 2 ? 1 : 0) + day - 1;
}

// The C library's asctime form, which ends with a line feed.
std::string AscTime(const platform::CalendarTime& t) {
  static const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  // Months count from 1, so January gives (1 + 11) % 12 = 0. The weekday is brought into 0 to 6
  // even when negative.
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[(t.dayOfWeek % 7 + 7) % 7],
                kMonths[(t.month + 11) % 12], t.day, t.hour, t.minute, t.second, t.year);
  return text;
}

// Type names keep at most 31 characters, as they are stored.
std::string TypeKey(const char* type) { return std::string(type, strnlen(type, kRecorderTypeNameSize - 1)); }

// Whether an existing file may be replaced by a new recording: it is empty,
// or it opens as a recording does.
bool IsReplaceable(const std::string& path) {
  std::FILE* f = platform::OpenFile(path, "rb");
  // A file that cannot be opened counts as not replaceable.
  if (!f) return false;
  char head[512];
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // Empty files occur because the preamble is not written until the first value is.
  if (n == 0) return true;
  std::string text(head, n);
  // The version line has to lie within the first 512 bytes, so a recording with a very long
  // project name is kept.
  return text.rfind(kPreambleStart, 0) == 0 && text.find(kPreambleMark) != std::string::npos;
}

void Tell(const std::string& text) { platform::MessageBox("Recorder", text, platform::MsgBoxKind::Ok); }

// Carries the reference count that owns the recorder. The recorder's own AddRef and Release go to
// the outer object instead, so they do not touch this count.
class RecorderMember final : public AggregateMemberBase {
 public:
  explicit RecorderMember(Recorder* recorder) : recorder_(recorder) {}
  ULONG Release() override;

 private:
  Recorder* recorder_;
};

class Recorder final : public IRecorder, public IRecorderLink {
 public:
  Recorder(IUnknown* outer, int mode, const char* directory, const char* fileName, int deleteMode)
      : outer_(outer), member_(this), mode_(static_cast<uint8_t>(mode)), deleteMode_(deleteMode),
        thread_(std::this_thread::get_id()) {
    std::string name = fileName ? fileName : "";
    if (name.empty()) {
      platform::CalendarTime t = platform::LocalTime();
      name = RecorderDefaultName(std::getenv("USER"), t.hour, t.minute, DayOfYear(t.year, t.month, t.day));
    }
    if (directory && *directory) {
      std::string dir = directory;
      // Either slash at the end is accepted as it stands.
      if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
      name = dir + name;
    }
    path_ = name;
    Open();
  }

  ~Recorder() override {
    // A later recorder may have taken the place already, and then it must stay.
    if (g_current == this) g_current = nullptr;
    // Closed before the file can be removed.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // Only a file this recorder wrote is ever removed.
    if (wrote_) {
      // The question is put in ask mode alone. A recording that stopped on an error is treated the
      // same way, since wrote_ stays set.
      if (deleteMode_ == kRecorderDelete || (deleteMode_ == kRecorderAskSave && !RecorderAskSave()))
        platform::RemoveFile(path_);
    }
  }

  bool Register() {
    const AggregateMemberDesc desc = {&IID_IRecorder, "IID_IRecorder", static_cast<IRecorder*>(this),
                                      &member_, 4095, nullptr};
    HRESULT hr = AggregateAdd(outer_, &desc, 1);
    // Set even when the registry refuses; if the recorder is then destroyed, its destructor takes
    // the pointer back.
    g_current = this;
    RecorderSetFinder(FindCurrent);
    return hr == S_OK;
  }
  RecorderMember& Member() { return member_; }

  // ---- IUnknown: the registry's.
  HRESULT QueryInterface(const GUID* iid, void** out) override { return outer_->QueryInterface(iid, out); }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

  // ---- IRecorder / IRecorderLink.
  int GetMode() override { return mode_; }

  // Off and both paused modes return 0 without touching data, so the caller's live value stands.
  HRESULT Stream(void* data, uint32_t size, const char* type) override {
    if (mode_ == kRecorderRecord) return RecorderWrite(data, size, type);
    if (mode_ == kRecorderPlayback) return RecorderRead(data, size, type);
    return 0;
  }

  // Writes one record: a tag, one byte and the value. For a typed value the byte is the type's
  // index, for raw data its size. The first value of a type is preceded by a declaration with the
  // size and the padded name, so later values need just two extra bytes.
  HRESULT RecorderWrite(const void* data, uint32_t size, const char* type) override {
    if (!file_ || mode_ != kRecorderRecord) return E_FAIL;
    if (preamblePending_) {
      if (!WritePreamble()) return Fail(200, "cannot write the recording file");
      preamblePending_ = false;
    }
    // Sizes are stored in one byte.
    if (size > 255) return Fail(300, "a value of more than 255 bytes");
    uint8_t record[2 + kRecorderTypeNameSize];
    if (type) {
      std::string key = TypeKey(type);
      auto it = types_.find(key);
      if (it == types_.end()) {
        // The index must also fit in one byte.
        if (types_.size() >= kRecorderMaxTypes) return Fail(305, "more than 256 data types");
        // Zeroed, so the name is padded with zeros and ends with one.
        RecorderType t{};
        std::memcpy(t.name, key.data(), key.size());
        t.index = static_cast<uint8_t>(types_.size());
        t.size = static_cast<uint8_t>(size);
        record[0] = kRecTagDeclare;
        record[1] = t.size;
        std::memcpy(record + 2, t.name, kRecorderTypeNameSize);
        if (!Put(record, sizeof record)) return Fail(312, "cannot write the recording file");
        // Added after the declaration is written, so the table and the file number the types
        // alike.
        it = types_.emplace(key, t).first;
      }
      // A type name keeps the size of its first value for the whole recording.
      if (it->second.size != size) return Fail(321, "a value of the wrong size for " + key);
      record[0] = kRecTagValue;
      record[1] = it->second.index;
      if (!Put(record, 2) || !Put(data, size)) return Fail(329, "cannot write the recording file");
    } else {
      record[0] = kRecTagRaw;
      record[1] = static_cast<uint8_t>(size);
      if (!Put(record, 2) || !Put(data, size)) return Fail(339, "cannot write the recording file");
    }
    // Hands each record to the system at once, so values already written survive a crash of the
    // program.
    std::fflush(file_);
    return 0;
  }

  // Reads the next record and checks it against what the caller asks for. Gives 0 on success, 1 at
  // the regular end or for a bad preamble, and E_FAIL otherwise.
  HRESULT RecorderRead(void* data, uint32_t size, const char* type) override {
    if (!file_ || mode_ != kRecorderPlayback) return E_FAIL;
    if (preamblePending_) {
      HRESULT hr = ReadPreamble();
      if (hr != 0) return hr;
      preamblePending_ = false;
    }
    std::string want = type ? TypeKey(type) : std::string();
    // Running out of data is a regular end just before the first record of a call. After a
    // declaration a value must follow.
    bool any = false;
    for (;;) {
      long at = std::ftell(file_);
      uint8_t head[2];
      size_t got = std::fread(head, 1, 2, file_);
      if (got == 0 && !any) return End();
      if (got != 2) return Damaged(at, "the recording ends inside a record");
      any = true;
      switch (head[0]) {
        case kRecTagDeclare: {
          if (!type) return Damaged(at, "a type declared where raw data was asked for");
          RecorderType t{};
          if (std::fread(t.name, 1, kRecorderTypeNameSize, file_) != kRecorderTypeNameSize)
            return Damaged(at, "the recording ends inside a record");
          // The name comes from the file and may lack its ending zero.
          t.name[kRecorderTypeNameSize - 1] = '\0';
          t.size = head[1];
          std::string key = t.name;
          if (types_.size() >= kRecorderMaxTypes || types_.count(key))
            return Damaged(at, "a type declared twice or too many types");
          // Numbered in order of appearance, exactly as the writer did.
          t.index = static_cast<uint8_t>(types_.size());
          types_.emplace(key, t);
          // A declaration is written right before the first value of its type, so it must name the
          // type wanted now.
          if (key != want || t.size != size)
            return Damaged(at, "\"" + key + "\" recorded where \"" + want + "\" was asked for");
          break;  // its value follows
        }
        case kRecTagValue: {
          if (!type) return Damaged(at, "a typed value where raw data was asked for");
          auto it = types_.find(want);
          if (it == types_.end() || it->second.index != head[1] || it->second.size != size)
            return Damaged(at, "another value recorded where \"" + want + "\" was asked for");
          return Take(at, data, size, want);
        }
        case kRecTagRaw:
          if (head[1] != size) return Damaged(at, "raw data of another size");
          return Take(at, data, size, "raw data");
        default:
          return Damaged(at, "an unknown record tag");
      }
    }
  }

  HRESULT Pause() override {
    if (mode_ == kRecorderRecord) mode_ = kRecorderRecordPaused;
    if (mode_ == kRecorderPlayback) mode_ = kRecorderPlaybackPaused;
    uint32_t zero = 0;
    Stream(&zero, sizeof zero, "Record pause marker");  // nothing while paused
    return 0;
  }

  // The mode changes back first, so this marker does reach the file. In playback it is read back,
  // which means the program has to pause and resume at the same points as in the recording.
  HRESULT Resume() override {
    if (mode_ == kRecorderRecordPaused) {
      mode_ = kRecorderRecord;
    } else if (mode_ == kRecorderPlaybackPaused) {
      mode_ = kRecorderPlayback;
    } else {
      CriticalMsg("resume while not paused", kModule, 550);
    }
    uint32_t zero = 0;
    Stream(&zero, sizeof zero, "Record resume marker");
    return 0;
  }

 private:
  friend class RecorderMember;

  void Open() {
    const bool exists = platform::FileExists(path_);
    // A missing file is no error: the program simply runs on live input.
    if (mode_ == kRecorderPlayback && !exists) {
      mode_ = kRecorderOff;
      return;
    }
    if (mode_ == kRecorderRecord && exists) {
      // A file that is not a recording is somebody's data: never replace it.
      if (!IsReplaceable(path_)) {
        Tell("Not recording: \"" + path_ + "\" exists and is not a recording file; it was left untouched.");
        mode_ = kRecorderOff;
        return;
      }
      platform::RemoveFile(path_);
    }
    if (mode_ == kRecorderPlayback) {
      file_ = platform::OpenFile(path_, "rb");
    } else if (mode_ == kRecorderRecord) {
      std::string real = platform::ResolvePath(path_);
      // Only the owner may read or write the recording.
      int fd = ::open(real.c_str(), O_RDWR | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
      if (fd >= 0) {
        file_ = ::fdopen(fd, "w+b");
        // fdopen() takes over the descriptor only if it succeeds; otherwise it must be closed
        // here.
        if (!file_) ::close(fd);
      }
      wrote_ = file_ != nullptr;
    } else {
      return;
    }
    if (!file_) {
      CriticalMsg("cannot open the recording file", kModule, 145);
      Tell("Cannot open the recording file \"" + path_ + "\".");
      mode_ = kRecorderOff;
      return;
    }
    last_ = "(no previous)";
    lastSize_ = 0;
  }

  bool Put(const void* data, size_t size) {
    // A size of 0 succeeds without looking at data, which may then be null.
    return size == 0 || std::fwrite(data, 1, size, file_) == size;
  }

  bool WritePreamble() {
    const char* caption = nullptr;
    IApplication* app = AppQuery<IApplication>(&IID_IApplication);
    if (app) caption = app->GetCaption();
    const char* user = std::getenv("USER");
    // The caption is copied into the text before the application is released below.
    std::string text = RecorderPreamble(caption && *caption ? caption : "Unknown", user ? user : "Unknown",
                                        AscTime(platform::LocalTime()).c_str());
    if (app) app->Release();
    const uint8_t version[4] = {kRecorderVersion, 0, 0, 0};
    // The extra byte is the string's ending zero, which ReadPreamble() looks for. The version
    // follows as four bytes, lowest first.
    return Put(text.data(), text.size() + 1) && Put(version, sizeof version);
  }

  HRESULT ReadPreamble() {
    uint32_t n = 0;
    int c;
    while ((c = std::fgetc(file_)) != EOF && c != 0)
      if (++n > kMaxPreamble) break;
    uint8_t v[4];
    if (c != 0 || std::fread(v, 1, 4, file_) != 4) {
      Damaged(0, "the file does not begin as a recording");
      return 1;
    }
    // Put together byte by byte, so the byte order of the machine does not matter.
    uint32_t version = v[0] | v[1] << 8 | v[2] << 16 | static_cast<uint32_t>(v[3]) << 24;
    if (version != kRecorderVersion) {
      CriticalMsg("wrong recording version", kModule, 372);
      Damaged(0, "the recording is of version " + std::to_string(version) + ", not 3");
      return 1;
    }
    return 0;
  }

  HRESULT Take(long at, void* data, uint32_t size, const std::string& what) {
    uint8_t value[255];
    if (size > sizeof value) return Damaged(at, "a value of more than 255 bytes");
    if (size && std::fread(value, 1, size, file_) != size) return Damaged(at, "the recording ends inside a value");
    if (size) std::memcpy(data, value, size);  // the caller's value changes only on success
    // Remembered so that Damaged() can name the last value that was read well.
    last_ = what;
    lastSize_ = size;
    return 0;
  }

  // The recording is over: live values from here on.
  HRESULT End() {
    mode_ = kRecorderOff;
    return 1;
  }

  // Takes the offset at which the bad record starts, tells the user once and turns playback off.
  // Later Stream() calls then succeed without reading.
  HRESULT Damaged(long at, const std::string& why) {
    mode_ = kRecorderOff;
    Tell("Playback stopped: " + why + " (at byte " + std::to_string(at) + " of \"" + path_ +
         "\", after " + last_ + "). The program goes on with live input.");
    return E_FAIL;
  }

  // Leaves the file open and in place; the destructor still closes it and applies the delete mode.
  HRESULT Fail(int line, const std::string& why) {
    CriticalMsg(why.c_str(), kModule, line);
    mode_ = kRecorderOff;
    Tell("Recording stopped: " + why + " (\"" + path_ + "\").");
    return E_FAIL;
  }

  IUnknown* outer_;
  RecorderMember member_;
  uint8_t mode_;
  std::string path_;
  // Keyed by the shortened name. Each entry's index equals the number of types known before it,
  // and entries are never removed, or the indices would clash.
  std::unordered_map<std::string, RecorderType> types_;
  std::FILE* file_ = nullptr;
  int deleteMode_;
  // True until the first value has written or checked the preamble.
  bool preamblePending_ = true;
  // Set once a file was opened for recording; a file being played back is never removed.
  bool wrote_ = false;
  std::thread::id thread_;
  std::string last_ = "(no previous)";
  uint32_t lastSize_ = 0;
};

ULONG RecorderMember::Release() {
  // Kept in a local because deleting the recorder destroys this object too.
  ULONG left = --refs_;
  if (left == 0) delete recorder_;
  return left;
}

IRecorderLink* FindCurrent() { return g_current; }

}  // namespace

std::string RecorderDefaultName(const char* user, int hour, int minute, int dayOfYear) {
  std::string name = user ? std::string(user).substr(0, 3) : "REC";
  char hex[16];
  // Minutes of the day reach 1439 and fit in the low 11 bits, with the day of the year above them.
  // User "pilot" at 13:45 on day 59 gives 825 | 59 << 11 = 0x1db39 and the name "pil1db39.rec". A
  // second recording in the same minute gets the same name.
  uint32_t stamp = static_cast<uint32_t>(hour * 60 + minute) | (static_cast<uint32_t>(dayOfYear) << 11);
  std::snprintf(hex, sizeof hex, "%x", stamp);
  return name + hex + ".rec";
}

std::string RecorderPreamble(const char* project, const char* user, const char* dateTime) {
  std::string text = "---\r\nProject: ";
  text += project;
  text += "\r\nUser: ";
  text += user;
  text += "\r\nDate/Time: ";
  // The date brings its own line feed.
  text += dateTime;
  // The version here is plain text; playback checks the binary number after the preamble, so both
  // must change together. 0x1A is the DOS end-of-text mark.
  text += "\r\nQMT Recording System Version 3\r\n---\r\n\x1A";
  return text;
}

// Any answer but Yes counts as no, and the destructor then removes the file.
bool RecorderAskSave() {
  return platform::MessageBox("Recorder", "Save recording file?", platform::MsgBoxKind::YesNo) ==
         platform::MsgBoxResult::Yes;
}

// A file that cannot be used does not make this fail: the recorder is registered with its mode
// off, which GetMode() shows.
HRESULT RecorderCreate(IAggregate* registry, int mode, const char* directory, const char* fileName,
                       int deleteMode) {
  if (!registry || (mode != kRecorderRecord && mode != kRecorderPlayback)) return E_FAIL;
  Recorder* recorder = new (std::nothrow) Recorder(registry, mode, directory, fileName, deleteMode);
  if (!recorder) return E_FAIL;
  bool ok = recorder->Register();
  // The registry holds the member now; the creator's reference goes.
  recorder->Member().Release();
  return ok ? S_OK : E_FAIL;
}

IRecorder* RecorderCurrent() { return g_current; }
