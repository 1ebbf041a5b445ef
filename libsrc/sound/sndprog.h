// Sound programs: a flat list of commands (play a resource, a file or a memory
// image, silence, mix the tail of one sound with the head of the next, call
// back, labels, counters and jumps) that a SoundPlayer runs while it feeds a
// streamed mixer sample.
//
// Program words are pointer-sized: a memory command and a call hold pointers.
#pragma once
#include <cstdint>
#include <vector>

#include "comtools/comtools.h"
#include "sound/sample.h"
#include "sound/sndhdr.h"

class SoundMixer;
class SoundSource;

extern const GUID IID_SoundPlayer;  // {14000014-7A94-11E3-8348-00AA00A82B51}

using SoundWord = intptr_t;

enum SoundOp : int32_t {
  SP_END = 1,
  SP_SILENCE = 2,
  SP_RESOURCE = 3,
  SP_FILE = 4,
  SP_MEMORY = 5,
  SP_MIX_RESOURCE = 6,
  SP_MIX_FILE = 7,
  SP_MIX_MEMORY = 8,
  SP_CALL = 9,
  SP_LABEL = 10,
  SP_JUMP = 11,
  SP_SET_COUNTER = 12,
};

// Words of each command (SP_CALL: 3 + n). A file name takes 32 bytes.
constexpr int kSoundFileNameWords = 32 / static_cast<int>(sizeof(SoundWord));
int SoundCommandWords(const SoundWord* command);

// Play commands: {op, frames, data offset, flags, block word, origin...}; the
// origin is a resource id, a file name, or {data pointer, bytes}.
constexpr SoundWord kSoundFlagAdpcm = 1;
constexpr SoundWord kSoundFlagDouble = 16;

// Item codes of the program builder.
constexpr uint16_t kSoundItemCall = 65532;
constexpr uint16_t kSoundItemLabel = 65533;
constexpr uint16_t kSoundItemJump = 65534;
constexpr uint16_t kSoundItemCounter = 65535;

struct SoundItem {
  uint16_t code;
  // Milliseconds after a resource (0 none, > 0 silence, < 0 overlap with the
  // next); a label or jump encoding; or a pointer to {function, n, words}.
  intptr_t parameter;
};

// The arguments of a call command: {n, words...}.
using SoundCallFn = void (*)(class SoundPlayer* player, const SoundWord* countAndWords);
struct SoundCall {
  SoundCallFn function;
  SoundWord count;
  const SoundWord* words;
};

// The jump item's parameter, most significant byte first.
constexpr intptr_t SoundJumpParameter(int target, int counter, int indirect, int condition) {
  return static_cast<intptr_t>((static_cast<uint32_t>(target & 0xFF) << 24) |
                               (static_cast<uint32_t>(counter & 0xFF) << 16) |
                               (static_cast<uint32_t>(indirect & 0xFF) << 8) |
                               static_cast<uint32_t>(condition & 0xFF));
}
constexpr intptr_t SoundCounterParameter(int counter, int value) {
  return static_cast<intptr_t>(counter & 0xFF) | static_cast<intptr_t>(value) << 8;
}

// Builds a program from items; `rate` is the first resource's frames per
// second (pauses and overlaps become frames at it).
std::vector<SoundWord> SoundProgramBuild(const SoundItem* items, int count, int32_t rate);

using SoundPlayerEndFn = void (*)(SoundPlayer* player, void* user);

class SoundPlayer : public IUnknown {
 public:
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  virtual int32_t GetSerial() { return serial_; }
  // Fills in the play commands and the total (a dry run); 0 on a header
  // error, the program then rewound. The program must outlive the player's
  // use of it.
  virtual int SetProgram(SoundWord* program);
  virtual void Attach(SoundSample* sample);
  virtual void Detach();
  virtual int SetUserValue(int ignored, int32_t value);
  virtual void SetEndCallback(SoundPlayerEndFn function, void* user);
  virtual void GetSizes(uint32_t* samplePosition, uint32_t* framesPlayed, uint32_t* framesLeft);
  virtual void Seek(uint32_t frames);
  virtual void GetFormat(SoundFormat* out) { *out = format_; }
  virtual uint32_t FramesToMs(uint32_t frames);
  virtual uint32_t MsToFrames(uint32_t ms);

  // The sample's refill: n bytes wanted.
  void Fill(uint32_t bytes);
  int Counter(int i) const { return i >= 0 && i < 8 ? counters_[i] : 0; }
  uint32_t TotalBytes() const { return total_; }
  uint32_t BytesPerFrame() const { return bytesPerFrame_; }

 protected:
  virtual ~SoundPlayer();

 private:
  friend SoundPlayer* SoundPlayerCreate(const SoundFormat* format);
  SoundPlayer();
  void Step();
  void CloseSources();
  SoundSource* OpenSource(const SoundWord* command, uint32_t skipFrames);
  static const void* MixRead(void* user, void* region, uint32_t size);
  static void Refill(SoundSample* sample, void* user, uint32_t bytes);
  void ComputeBytesPerFrame();

  std::atomic<int32_t> refs_{1};
  int32_t serial_ = 0;
  SoundSample* sample_ = nullptr;
  SoundWord* program_ = nullptr;
  SoundWord* current_ = nullptr;
  SoundPlayerEndFn end_ = nullptr;
  void* endUser_ = nullptr;
  int32_t userValue_ = 0;
  SoundFormat format_;
  uint32_t bytesLeft_ = 0;
  uint32_t played_ = 0;
  uint32_t total_ = 0;
  int32_t overlapState_ = 0;
  SoundSource* primary_ = nullptr;
  uint32_t primaryStart_ = 0;
  int32_t opcode_ = 0;
  SoundSource* overlap_ = nullptr;
  uint32_t overlapStart_ = 0;
  int32_t overlapOpcode_ = 0;
  uint32_t bytesPerFrame_ = 1;
  int32_t steps_ = 0;
  bool ended_ = false;
  std::vector<uint8_t> mix_;
  std::vector<uint8_t> primaryBuffer_;
  SoundWord* labels_[8] = {};
  int32_t counters_[8] = {};
};

SoundPlayer* SoundPlayerCreate(const SoundFormat* format);

// Helpers through which the simulator plays resources as programs. The sample
// comes back loaded, not playing; when it stops, the owner's end function
// runs, then the player and the program go.
SoundSample* SoundCreateFromItems(SoundMixer* mixer, const SoundItem* items, int count, void* buffer,
                                  uint32_t bufferBytes, SoundEndFn end, void* user, int streamFlag);
SoundSample* SoundPlayItems(SoundMixer* mixer, const SoundItem* items, int count, void* buffer,
                            uint32_t bufferBytes, SoundEndFn end, void* user);
SoundSample* SoundPlayResourceStream(SoundMixer* mixer, int32_t id, void* buffer, uint32_t bufferBytes,
                                     SoundEndFn end, void* user);
// Plays another resource in the sample's place without a restart; 0 when the
// sample was not made by these helpers.
int SoundReplaceResource(SoundSample* sample, int32_t id);
// The owner lets go: its end function is not called any more.
void SoundProgramDisown(SoundSample* sample);
// The first resource a sample of these helpers plays, or 0 (none, or ended).
int32_t SoundProgramResourceOf(SoundSample* sample);
// Lets go of the samples whose owners have released them. Called once a frame.
void SoundProgramSweep();
// Before a mixer goes: drops every sample of it that these helpers keep.
void SoundProgramDetachMixer(SoundMixer* mixer);
// Program samples not yet ended (tests).
int SoundProgramLiveCount();
