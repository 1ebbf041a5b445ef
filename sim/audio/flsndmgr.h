// The flight sound manager: the one object through which the simulator plays
// sound. It owns the mixer, keeps every live sound object, decides which
// sound gets a mixer channel when they run out, runs the per-frame update and
// offers the named requests, the engine sounds, the spatial computations and
// the volume-option test sounds.
#pragma once
#include <atomic>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audio/fixsound.h"
#include "audio/tertiary.h"
#include "comtools/comtools.h"

class SoundMixer;
class SoundSample;
class SoundObject;
class EngineSound;
struct WorldObject;
struct ObjComponent;
struct LoopClient;


constexpr int kSoundTableBytes = 236;

// The aircraft sound set (resource 26991 of the player aircraft).
struct AircraftSoundSet {
  WorldObject* aircraft = nullptr;
  int32_t hasStepPair = 0;
  float viewAttenuation[2] = {};
  uint32_t reserved[5] = {};
  uint8_t engineKind = 0;  // 0 none, 1 (marker -2), 2 (marker -1)
  float startSpeed = 0, startShortening = 0, windDownLength = 0;
  float runThreshold1 = 0, runThreshold2 = 0;
  float pitchA = 0, pitchB = 0;
  int16_t runB1[2] = {}, runB1Alt[2] = {}, runB2[2] = {}, runB2Alt[2] = {};
  float bFadeStart = 0, bFadeEnd = 0, bReference = 0;
  int32_t bVolume1 = 0, bVolume2 = 0;
  int16_t runA[2] = {}, runAAlt[2] = {};
  float aFadeStart = 0, aFadeEnd = 0, aReference = 0;
  int32_t aVolume1 = 0, aVolume2 = 0;
  int16_t start1[2] = {}, start2[2] = {};
  int32_t startVolume1 = 0, startVolume2 = 0;
  int16_t windDown1[2] = {}, windDown2[2] = {};
  int32_t windDownVolume1 = 0, windDownVolume2 = 0;
  int16_t stepPair[2] = {};
  int16_t motion[2] = {};
  int32_t motionVolume = 0;
  int16_t partLoop = 0;
};

// Reads a sound set resource of `size` bytes field by field; false with
// `error` set when it is shorter than its engine block or tail.
bool AircraftSoundSetParse(const uint8_t* data, uint32_t size, AircraftSoundSet* out, const char** error);

// A sound to play once (the shell's and the flight-enter test sound).
struct SoundRecord {
  int16_t sampleId = 0;
  int32_t looping = 0;
  int32_t streamed = 0;
  int32_t liveTiming = 0;
  int32_t priority = 0;
  int32_t volume = 0;
  float frequencyFactor = 1.0f;
  int32_t pan = 0;
  int32_t group = 0;
  WorldObject* positionObject = nullptr;
};

struct SampleOwner {
  SoundSample* sample;
  SoundObject* sound;
};

class FlightSoundManager : public IUnknown {
 public:
  FlightSoundManager();

  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  int Init();
  void RestoreGroupVolumes();
  void Close();
  int32_t GetStreamMilliseconds() const { return streamMs_; }
  void SetEnabled(int flag) { enabled_ = flag; }
  int IsEnabled() const { return enabled_; }
  const uint8_t* GetSoundTable() const { return table_; }
  void SetSpareFlag(uint8_t v) { spare_ = v; }
  uint8_t GetSpareFlag() const { return spare_; }
  void SetMasterVolume(int32_t volume);
  int32_t GetMasterVolume();
  void SetGroupVolume(int group, int32_t volume);
  int32_t GetGroupVolume(int group);
  void PlayOptionSample(int group, int32_t change);
  void StartSpeakerTest();
  void PlayAllOptionSamples();
  void SetStereoReverse(int flag) { stereoReverse_ = flag; }
  int GetPanSign() const { return stereoReverse_ ? -1 : 1; }
  void SetAmbientEnabled(int flag) { ambient_ = flag; }
  SoundMixer* GetMixer() { return mixer_; }
  void FadeOutAll();
  void StopAll();
  int IsStoppingAll() const { return stopping_; }
  void PauseAll(int flag);
  int LoadSoundTable(int32_t id);
  SampleOwner* FindSampleOwner(SoundSample* sample);
  SampleOwner* SetSampleOwner(SoundSample* sample, SoundObject* sound);
  void RemoveSampleOwner(SoundSample* sample);
  void QueueWaiting(SoundObject* sound, SoundSample* sample);
  SoundObject* ResumeWaiting();
  void RemoveWaiting(SoundObject* sound);
  void HoldWaiting(int flag);
  int32_t GetWaitingPriority();
  SoundObject* PlaySoundRecord(const SoundRecord* record);
  uint8_t GetViewKind() const { return viewKind_; }
  void Update();
  void RegisterSound(SoundObject* sound);
  void UnregisterSound(SoundObject* sound);
  void LoadSampleDictionary(int32_t id);
  void ClearSampleDictionary();
  const char* GetSampleText(int32_t id);
  const char* GetSampleTextAndLength(int32_t id, int32_t* length);
  void SelectVoice(int group);
  int GetCurrentVoice();
  // Spatialisation.
  float ComputeSpatial(SoundObject* source, int32_t* frequency, int32_t* volume, int32_t* pan,
                       const float* distanceFactor);
  void ApplyViewAttenuation(int32_t* volume, int which);
  float ComputeConeFactor(const float* point, const float (*orientation)[3], float* ratio);
  // The player aircraft's sounds.
  int SetUpPlayerAircraft(WorldObject* aircraft, int32_t id);
  AircraftSoundSet* GetAircraftSoundSet() { return soundSet_; }
  void EngineStarting(int engine, float* duration, float* speed);
  void EngineStopping(int engine);
  void EngineSetAltLoops(int engine, int flag);
  void EngineFail(int engine, int flag);
  int AllEnginesSilent(int flag);
  void SetListener(WorldObject* listener);
  // Weather.
  void SetWeatherSounds(int32_t wind, float rain, float thunder, float ceiling);
  void StartWeatherSounds();
  void WeatherThunderAt(const float position[3]);
  void StopWeatherSounds();
  float RainLevel() const { return rainLevel_; }
  float ThunderLevel() const { return thunderLevel_; }
  SoundObject* RainSoundOf() const { return rain_; }
  SoundObject* WindSoundOf() const { return wind_; }
  SoundObject* ThunderSoundOf() const { return thunder_; }
  WorldObject* GetListener() { return listener_; }
  // Fixed-location sounds: an entry's index, or -1 (no record, no mixer).
  int AddFixedSound(const FixedSoundRecord* record);
  void RemoveFixedSound(int index);
  int FixedSoundCount() const { return static_cast<int>(fixed_.size()); }
  FixedSoundRecord* FixedEntry(int index) { return fixed_[static_cast<size_t>(index)].get(); }
  // The traffic's engines: the tertiary sound table (0 when it cannot be
  // read), a model's entry or null, and a model's one-shot event at a place.
  int LoadTertiarySounds(int32_t id);
  const TertiarySoundEntry* FindTertiarySound(int32_t model) const;
  SoundObject* PlayTrafficEvent(int32_t model, WorldObject* position);  // 64
  // The tertiary slot (0 or 1) whose engine sound is the aircraft's, or -1.
  int FindTertiarySlot(int32_t key) const;  // 50
  class TertiaryEngineSound* TertiarySlot(int slot) const { return slot == 0 || slot == 1 ? tertiarySlots_[slot] : nullptr; }
  // Named requests.
  void PlayStarterCall(int32_t* flag);                  // 70
  void PlayPartTravel(int flag);                        // 78
  void PlayStepMove(int down);                          // 79
  void PlayStepMotion(int moving);                      // 80
  SoundObject* PlayPointSound(float level, const float* position);  // 81
  SoundObject* PlayBreakUp(const float* position);      // 91
  void PlayGroundContact(float strength);               // 82
  struct FrameTraversalControl* PlayFrameTraversal(float level, float loudness, int type);  // 83
  struct TraversalSoundRecord* PlayPointTraversal(int enabled, int kind, const float* position, float pitch,
                                                  float level);  // 84
  int32_t TraversalCount() const { return traversalCount_; }
  void PlayHardContact(const float* position, int flag);  // 85
  void PlayImpact(const float* position);               // 86
  void PlayPartHit(const float* position);              // 87
  void PlayRollLoop(int on);                            // 88
  void PlaySkidLoop(int on);                            // 89
  void PlayPartLoop(int on);                            // 90
  void PlayAvionicsWarning();                           // 92
  void PlayCockpitSound(int which);                     // 93 .. 97
  void PlayMarkerTone(int which, int on);               // 98, 99 (which 0: the first band, 1: the second)
  void PlayClick();                                     // 100
  SoundObject* PlayAircraftAmbient();                   // 118
  SoundObject* PlayAmbientLoop();                       // 119
  SoundObject* PlayAmbient();                           // 120
  SoundObject* PlayUiLoop();                            // 121
  void PlayUiSound(int which);                          // 122 .. 126
  void PlayScreenSound(int type, int series);           // 127, 128
  // The screens' button sounds: a press plays from the first series, a release from the second.
  void UiPressSound(int kind) { PlayScreenSound(kind, 0); }
  void UiReleaseSound(int kind) { PlayScreenSound(kind, 1); }
  void PlayUiTone(int which);                           // 129, 130

  // The shell's words for its own calls.
  void SetPaused(int paused) { PauseAll(paused ? 1 : 0); }
  void ResetSounds();
  void PlaySound(int32_t id, float factor, int32_t priority, int32_t volume);

  // The mixer's channel policy (also a test seam).
  static int StealChannel(SoundMixer* mixer, SoundSample* sample, void* user);
  static void SampleEndedHook(SoundSample* sample, void* sound);
  static void ClearHandleOnEnd(SoundObject* sound, void* handle);

  // Word n of the general sound table and its i32 at offset n.
  int16_t Word(int n) const;
  int32_t Long(int n) const;
  int ActiveCount() const { return static_cast<int>(active_.size()); }
  int WaitingCount() const { return static_cast<int>(waiting_.size()); }
  SoundObject* Waiting(int i) const { return waiting_[static_cast<size_t>(i)]; }
  int HoldCount() const { return holdCount_; }
  // Replaces the mixer (tests: a mixer on the null device with a clock of its own).
  void UseMixer(SoundMixer* mixer);
  std::vector<EngineSound*>& Engines() { return engines_; }
  void SetViewKindForTest(uint8_t kind) { viewKind_ = kind; }

 private:
  virtual ~FlightSoundManager();
  void ComputeViewKind();
  void ActivateFixedSounds();
  void FreeFixedSounds();
  void AttachAircraftSounds(WorldObject* aircraft);
  SoundObject* PlayDesc(const struct SoundDesc& desc, SoundObject** handle);
  void PlayOptionStep();
  int16_t OptionRadioPhrase(int32_t phrase);
  static void SpeakerStepEnded(SoundObject* sound, void* manager);
  bool HandlePlaying(SoundObject* handle) const;

  std::atomic<int32_t> refs_{1};
  SoundMixer* mixer_ = nullptr;
  uint8_t table_[kSoundTableBytes] = {};
  AircraftSoundSet* soundSet_ = nullptr;
  std::unordered_map<SoundSample*, SampleOwner*> owners_;
  int32_t holdCount_ = 0;
  std::vector<SoundObject*> waiting_;
  std::vector<SoundObject*> active_;  // oldest first; updated newest first
  std::vector<EngineSound*> engines_;
  // Held by pointer: a sound keeps its entry while the array grows.
  std::vector<std::unique_ptr<FixedSoundRecord>> fixed_;
  // Request handles.
  SoundObject* h82_ = nullptr;
  int32_t level82_ = 0;
  double start82_ = 0;
  SoundObject* h85_ = nullptr;
  double start85_ = 0;
  SoundObject* h87_ = nullptr;
  double start87_ = 0;
  SoundObject* h98_ = nullptr;
  SoundObject* h99_ = nullptr;
  SoundObject* h88_ = nullptr;
  SoundObject* h89_ = nullptr;
  SoundObject* h79_ = nullptr;
  SoundObject* h90_ = nullptr;
  SoundObject* click_ = nullptr;
  WorldObject* listener_ = nullptr;
  struct DictEntry {
    int32_t ref;
    int32_t mean;
  };
  std::unordered_map<int32_t, DictEntry> dictionary_;
  int32_t currentVoice_ = 0;
  int32_t streamMs_ = 1000;
  int32_t stepDirection_ = 0;
  int32_t traversalCount_ = 0;  // point traversal sounds holding a place (three at most)
  uint8_t viewKind_ = 3;
  uint8_t spare_ = 1;
  int generalFile_ = -1;
  int tertiaryFile_ = -1;
  std::unordered_map<int32_t, TertiarySoundEntry> tertiary_;
  class TertiaryEngineSound* tertiarySlots_[2] = {};
  // Keeps the engine sounds of the two loudest traffic aircraft within reach.
  void SelectTertiarySounds();
  void CancelTertiarySounds();
  SoundObject* optionHandles_[6] = {};
  int32_t enabled_ = 1;
  int32_t stopping_ = 0;
  int32_t stereoReverse_ = 0;
  int32_t ambient_ = 1;
  int32_t speakerStep_ = 0;
  float rainLevel_ = 0, thunderLevel_ = 0, ceiling_ = 0;
  int32_t windStrength_ = 0;
  SoundObject* rain_ = nullptr;
  SoundObject* wind_ = nullptr;
  SoundObject* thunder_ = nullptr;
  static void GustTimer(void* data);
};

// Creation: with a non-zero flag stores null and returns 0.
int SoundManagerCreate(FlightSoundManager** out, int flag);
// The one manager of the program, or null.
FlightSoundManager* SoundManagerCurrent();
// True when the sound file at `path` is a whole resource file; else says so on
// stderr, naming the file and what goes `without` it, and gives false.
bool SoundFileIsWhole(const char* name, const char* path, const char* without);

// "SoundManager" loop clients: plain, and the in-flight one (with a keep counter).
int16_t SoundClientEnter(LoopClient* client);
int16_t SoundClientFrame(LoopClient* client);
int16_t SoundClientExit(LoopClient* client);
int16_t SoundFlyClientEnter(LoopClient* client);

// What the weather sounds ask of the aircraft and the world conditions.
float PlaneRelativeWindSpeed(ObjComponent* body);
float WeatherRainAtAltitude(float altitude);

// What the world asks of the sound manager.
bool SndManagerExists();
const char* SndSampleText(int32_t id);
void SndLoadSampleDictionary(int32_t id);
void SndAttachToAircraft(ObjComponent* body, int32_t sound);
// The sky's weather for the sounds (a negative wind keeps the last one), and
// a thunder clap at a lightning strike.
void FlightSoundSetWeather(float wind, float precipitation, float storm, float cloudTop);
void SndThunder(const float position[3]);
