// The engine sound of one engine of the player's aircraft: two run loops whose
// pitch follows the engine speed and between which it cross-fades, and one
// transient for the start, the stop and the winding down.
#pragma once
#include <cstdint>

#include "audio/sndobj.h"

struct AircraftSoundSet;
struct WorldObject;
struct ObjComponent;

// What the engine sound asks of the aircraft (by its body component).
int32_t PlaneEngineCount(ObjComponent* body);
// Writes three floats to out.
void PlaneEngineOffset(ObjComponent* body, int32_t engine, float out[3]);

class EngineSound : public SoundObject {
 public:
  // The destructor writes null through slot, so it must outlive the sound or be null.
  EngineSound(FlightSoundManager* manager, WorldObject* aircraft, int index, int multiEngine,
              EngineSound** slot);

  int Start() override;
  void AttachSample() override;
  int DetachSample() override;
  void Cancel() override;
  void Begin() override {}
  void TimedPlayEnded(SoundSample** reference) override;
  void Update() override;
  void SetMode(int kind) override;
  int32_t GetPriority() override { return 300; }
  void MuteChanged(int flag) override;
  void GetPosition(int which, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  const char* GetName() override { return "Engine"; }

  // Takes 1 start, 2 run, 3 stop or 4 wind down; the number becomes the state.
  void RaiseEvent(int event);
  void SetAltLoops(int flag);
  void Fail(int flag);
  // Both pointers are kept until the next start fills them in, so they must stay valid until then.
  // Either may be null.
  void SetStartOut(float* duration, float* speed) {
    durationOut_ = duration;
    speedOut_ = speed;
  }
  int Audible(int flag);
  uint8_t State() const { return state_; }
  SoundSample* RunA() const { return a_; }
  SoundSample* RunB() const { return b_; }
  SoundSample* Transient() const { return transient_; }

 protected:
  // Protected, so outside code ends the object through its reference count and not with delete.
  ~EngineSound() override;

 private:
  static void Event2Timer(void* data);
  float EngineSpeed();
  int16_t Choose(const int16_t pair[2]) const;
  SoundSample* Create(int16_t id, bool run);
  void Switch(SoundSample** field, int16_t id, bool run);
  void RunStep();
  void TransientStep(int32_t volume);
  void WindStep();
  void Spatial(int32_t* frequency, int32_t* volume, int32_t* pan);
  void HoldOrRelease(SoundSample* s, int32_t volume, bool looping);
  bool SingleA() const;
  bool RecorderOff() const;
  void StepState();

  // Each non-null sample here holds a reference that is released when the field is cleared.
  SoundSample* a_ = nullptr;
  SoundSample* b_ = nullptr;
  SoundSample* transient_ = nullptr;
  // winding_ marks the loop fading under a wind-down, startRamp_ the loops rising after a start.
  int32_t winding_ = 0, startRamp_ = 0;
  double windStart_ = 0, rampStart_ = 0;
  // A timed phase of state 1 or 4; Update ends it after transitionLength_ seconds.
  int32_t transition_ = 0;
  double transitionStart_ = 0;
  float transitionLength_ = 0;
  const AircraftSoundSet* set_ = nullptr;
  WorldObject* aircraft_ = nullptr;
  int32_t index_ = 0;
  float offset_[3] = {};
  // overlay_ is the state whose transient still plays over the run loops, or 0.
  uint8_t state_ = 2, previous_ = 2, overlay_ = 0;
  int32_t loopLive_ = 0, fresh_ = 1, failed_ = 0, failing_ = 0;
  // In each pair the second number is for view kind 1 and the first for the others; 0 means none.
  int16_t runA_[2] = {}, runB_[2] = {}, startPair_[2] = {};
  int32_t startVolume_ = 0;
  int16_t windPair_[2] = {};
  int32_t windVolume_ = 0;
  int16_t stop_[5] = {};
  int32_t stopVolume_ = 0;
  int16_t failure_[3] = {};
  int32_t failureVolume_ = 0;
  float pitchA_ = 0, pitchB_ = 0, startSpeed_ = 0, rampLength_ = 0, windLength_ = 0, threshold_ = 0;
  // Engine speeds at which each loop's fade begins and ends.
  float aFade_[2] = {}, bFade_[2] = {};
  int32_t aVol1_ = 0, aVol2_ = 0, bVol1_ = 0, bVol2_ = 0;
  float* durationOut_ = nullptr;
  float* speedOut_ = nullptr;
  float aRef_ = 0, bRef_ = 0;
  // Sample rates of the loops as first made, which the pitch is computed from.
  int32_t aBase_ = 0, bBase_ = 0;
  float position_[3] = {}, velocity_[3] = {};
  uint8_t viewKind_ = 3;
  EngineSound** slot_ = nullptr;
  // Looked up again in each Update that has a mixer; null stops the rest of it.
  WorldObject* holder_ = nullptr;
  int32_t multi_ = 0;
  float speed_ = 0;  // R of this frame
};
