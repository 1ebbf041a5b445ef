// The recorder: every value the program takes from outside passes through it.
// Recording appends each value, tagged with its data type, to the recording
// file; playback replaces it with the next recorded one.
#pragma once
#include <cstdint>
#include <string>

#include "comtools/comtools.h"
#include "qm/reclink.h"

// Modes (kRecorderRecord, kRecorderPlayback and kRecorderOff in qm/reclink.h).
constexpr int kRecorderRecordPaused = 3;
constexpr int kRecorderPlaybackPaused = 4;

// What happens to the file when the recorder goes.
constexpr int kRecorderKeep = 0;
constexpr int kRecorderAskSave = 1;
constexpr int kRecorderDelete = 2;

constexpr uint32_t kRecorderVersion = 3;
constexpr int kRecorderMaxTypes = 256;
constexpr int kRecorderTypeNameSize = 32;  // 31 characters and a NUL

// Record tags.
constexpr uint8_t kRecTagDeclare = 1;
constexpr uint8_t kRecTagValue = 2;
constexpr uint8_t kRecTagRaw = 3;

struct RecorderType {
  char name[kRecorderTypeNameSize];
  uint8_t index;
  uint8_t size;
};

struct IRecorder : IUnknown {
  virtual int GetMode() = 0;
  virtual HRESULT Stream(void* data, uint32_t size, const char* type) = 0;
  virtual HRESULT RecorderWrite(const void* data, uint32_t size, const char* type) = 0;
  // 0 read; 1 the recording is over; E_FAIL on a damaged or mismatched record.
  virtual HRESULT RecorderRead(void* data, uint32_t size, const char* type) = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Resume() = 0;
  virtual ~IRecorder() = default;
};

// The component factory: registers the recorder with `registry` under
// IID_IRecorder (order 4095) and makes it the recorder the library's value
// sources find. `directory` and `fileName` may be null; an empty name gets the
// default name (see RecorderDefaultName). 0, or E_FAIL when nothing was made.
HRESULT RecorderCreate(IAggregate* registry, int mode, const char* directory,
                       const char* fileName, int deleteMode);

// The recorder in use, or null.
IRecorder* RecorderCurrent();

// Three letters of `user` ("REC" when null), the lower-case hexadecimal of
// (hour * 60 + minute) | (dayOfYear << 11), and ".rec".
std::string RecorderDefaultName(const char* user, int hour, int minute, int dayOfYear);

// The preamble that opens a recording, without its NUL.
std::string RecorderPreamble(const char* project, const char* user, const char* dateTime);

// "Save recording file?" in a Yes/No box captioned "Recorder"; true for Yes.
bool RecorderAskSave();
