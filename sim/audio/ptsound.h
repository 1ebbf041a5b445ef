// A looping sound at a point of the player's aircraft that its owner drives
// every frame through a small record: a part scraping along the ground or a
// float running through the water. At most three of them play at once; the
// others wait silently for a place.
#pragma once
#include <cstdint>

#include "audio/srcsound.h"

// Written by the owner while the sound plays, read by the sound each frame.
struct TraversalSoundRecord {
  SoundObject* owner;
  float pitch;    // 0..1
  float level;    // 0..1; below 0.01 the sound falls silent
  uint8_t enabled;
  uint8_t kind;   // 0..3: which of the four samples
};

class TraversalSound : public PlacedSound {
 public:
  // `counter` counts the traversal sounds that hold a place (may be null).
  TraversalSound(FlightSoundManager* manager, uint8_t enabled, uint8_t kind, const float offset[3], float pitch,
                 float level, int32_t* counter);

  void Begin() override;
  void Update() override;
  void Cancel() override;
  void MuteChanged(int flag) override;
  void SampleEnded(SoundSample* sample) override;
  int32_t GetPriority() override { return 800; }
  const char* GetName() override { return "Point traversal"; }

  TraversalSoundRecord* Record() { return &record_; }
  bool Counted() const { return counted_ != 0; }
  // The owner's end of the sound: it falls silent, gives back its place and
  // lets go of the owner's reference.
  void Finish();

  // The volume of a level (hundredths of a decibel).
  static int32_t VolumeOf(float level);

 protected:
  ~TraversalSound() override;
  int32_t Frequency(int32_t rate) const override;
  int32_t Volume() const override { return VolumeOf(record_.level); }

 private:
  void ChooseId();
  bool TakePlace();
  void GivePlace();

  TraversalSoundRecord record_{};
  uint8_t enabled_ = 0, kind_ = 0;
  int32_t* counter_ = nullptr;
  int32_t counted_ = 0;
};
