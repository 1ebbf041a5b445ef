// Sounds fixed at places of the region (a sound at an airport, a spot in the
// landscape): a table of entries, each with the weather and time of day it
// belongs to, handed to the flight sound manager at the start of a flight. The
// manager makes a FixedSound for an entry when the listener comes within its
// reach; the sound plays the entry's sample, on and on or repeated after a
// delay, and falls silent when the listener moves away.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/sndobj.h"

constexpr int32_t kFixedSoundTableId = 1958;
constexpr int kFixedSoundRecordBytes = 30;
constexpr int32_t kFixedSoundPriority = 1400;

// One record of the table, and one entry of the manager's array.
struct FixedSoundRecord {
  int16_t sampleId = 0;
  int32_t priority = kFixedSoundPriority;
  int32_t delay = 0;  // milliseconds; below 100 the sample loops without a gap
  int32_t volume = 0;
  float position[3] = {};
  float distance = 0;  // activation distance
  uint32_t flags = 0;  // conditions, see FixedSoundConditionsHold
  SoundObject* sound = nullptr;
};

// The table's records up to the one with sample id 0. A table that ends
// inside a record, or without the closing record, gives the whole records it
// has and sets `error`.
std::vector<FixedSoundRecord> FixedSoundTableParse(const uint8_t* data, uint32_t size, const char** error);
// The bytes of a table: the records, then a closing record of zeros.
std::vector<uint8_t> FixedSoundTableWrite(const std::vector<FixedSoundRecord>& records);
// Whether an entry's conditions hold for a flight: 1 wet (precipitation of
// 0.01 or more, or a storm), 2 dry, 4 time-of-day kind 1 to 3, 8 kinds 0, 4
// and 5; every flag given must hold.
bool FixedSoundConditionsHold(uint32_t flags, float precipitation, bool storm, int timeKind);

// At the start of a flight: the entries of "fixlpres.res" whose conditions
// hold go to the manager. The file stays open until FixedSoundsFree.
void FixedSoundsAdd();
void FixedSoundsFree();

class FixedSound : public SingleSampleSound {
 public:
  FixedSound(FlightSoundManager* manager, FixedSoundRecord* entry);

  int Start() override;
  void Cancel() override;
  void Begin() override;
  void TimedPlayEnded(SoundSample** reference) override;
  void Update() override;
  void SetMode(int mode) override { mode_ = static_cast<uint8_t>(mode == 0 ? 1 : mode); }
  int32_t GetPriority() override { return entry_ ? entry_->priority : kFixedSoundPriority; }
  void MuteChanged(int flag) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  const char* GetName() override { return "Fixed Location"; }

  int Active() const { return active_; }
  // The manager frees its entry array: the sound lets go of its entry.
  void DropEntry() { entry_ = nullptr; }

 protected:
  ~FixedSound() override;

 private:
  static void RepeatTimer(void* data);
  bool Looping() const { return entry_ && entry_->delay < 100; }
  void MakeSample();
  void StartPlaying();
  void PlayAgain();

  int32_t active_ = 0;
  int32_t wanted_ = 1;
  uint8_t mode_ = 3;
  FixedSoundRecord* entry_ = nullptr;
};
