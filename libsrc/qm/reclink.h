// How the library's value sources (random seeds, the configuration store) reach
// the recorder. The recorder module installs a finder, normally one that asks
// the component registry for IID_IRecorder; until then none is found and every
// source keeps its live value.
#pragma once
#include <cstdint>

// Recorder modes.
constexpr int kRecorderRecord = 0;
constexpr int kRecorderPlayback = 1;
constexpr int kRecorderOff = 2;

class IRecorderLink {
 public:
  virtual int GetMode() = 0;
  // Records `size` bytes of `data` under `type`, or replaces them with the
  // recorded value during a playback. 0 on success.
  virtual int Stream(void* data, uint32_t size, const char* type) = 0;

 protected:
  ~IRecorderLink() = default;
};

using RecorderFinder = IRecorderLink* (*)();
// Installs the finder; returns the previous one (null: no recorder).
RecorderFinder RecorderSetFinder(RecorderFinder finder);
IRecorderLink* RecorderFind();
