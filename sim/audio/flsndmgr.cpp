/*
 * Keeps a flight's sounds running on one mixer: it loads the sound tables, holds the list of
 * living sound objects and decides which sample yields when the mixer runs out of channels. Each
 * frame goes through Update, which settles the view kind first, then wakes fixed sounds, updates
 * the active list, picks the traffic engines and the voices, and runs the mixer last so that it
 * works with the values just set. Samples lead back to their sound objects through the owner map,
 * which channel stealing depends on; a sound that loses its channel waits in a list ordered by
 * priority. StopAll ends the sounds but keeps mixer and tables for another flight, while Close
 * gives those up too.
 */
#include "audio/flsndmgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "atc/random.h"
#include "audio/engsound.h"
#include "audio/sndobj.h"
#include "audio/stdsound.h"
#include "audio/srcsound.h"
#include "audio/stress.h"
#include "audio/tertsound.h"
#include "audio/ambient.h"
#include "audio/weather.h"
#include "audio/voicemgr.h"
#include "config/config.h"
#include "qm/dbglog.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "sound/mixer.h"
#include "sound/sample.h"
#include "sound/sndplay.h"
#include "audio/sndworld.h"
#include "planner/advscript.h"
#include "world/objects.h"

namespace {

FlightSoundManager* g_manager = nullptr;

// Cuts off the fraction and keeps the result within -10000 to -1. Zero is never returned: full
// volume comes out as -1, which StealChannel still counts as not turned down.
int32_t ClampVolume(double v) {
  auto r = static_cast<int32_t>(v);
  if (r < -10000) r = -10000;
  if (r >= 0) r = -1;
  return r;
}

// v + 1000 log2(g), as the mixer's units take a gain.
int32_t Gain(int32_t volume, double g) {
  // Written as a negated test so that a gain that is not a number ends here too, together with
  // zero and negative ones, for which the logarithm has no usable value.
  if (!(g > 0.0)) return -10000;
  // For a volume of -1000 and a gain of 0.5 the linear level is 0.5 * 0.5 = 0.25, whose log2 is
  // -2, so the result is -2000: halving costs 1000 units.
  return ClampVolume(1000.0 * std::log2(g * std::exp2(volume / 1000.0)));
}

// A channel that comes free goes to the sound at the head of the waiting list.
void ChannelFreed(SoundMixer*, void* user, int) { static_cast<FlightSoundManager*>(user)->ResumeWaiting(); }

int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

// ---- creation and life ----

FlightSoundManager::FlightSoundManager() {
  owners_.reserve(101);
  dictionary_.reserve(1800);
}

// Close stops the sounds through StopAll, which still calls into the voice state, so that state is
// freed after it.
FlightSoundManager::~FlightSoundManager() {
  Close();
  VoiceStateFree(this);
  if (g_manager == this) g_manager = nullptr;
}

HRESULT FlightSoundManager::QueryInterface(const GUID* iid, void** out) {
  if (iid && (*iid == IID_FlightSoundManager || *iid == IID_IUnknown)) {
    *out = this;
    AddRef();
    return 0;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG FlightSoundManager::AddRef() { return static_cast<ULONG>(++refs_); }

// The count is taken into a local because the object no longer exists after the delete.
ULONG FlightSoundManager::Release() {
  int32_t n = --refs_;
  if (n <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(n);
}

// A non-zero flag creates nothing and returns 0. Otherwise the new manager also becomes the one
// SoundManagerCurrent returns; an earlier one is not released here.
int SoundManagerCreate(FlightSoundManager** out, int flag) {
  *out = nullptr;
  if (flag) return 0;
  *out = g_manager = new FlightSoundManager;
  return 1;
}

FlightSoundManager* SoundManagerCurrent() { return g_manager; }

bool SoundFileIsWhole(const char* name, const char* path, const char* without) {
  // Opening a damaged resource file ends the program: a sound file is
  // checked first and, when cut short or not a resource file, left out.
  if (ResFileIsValid(path)) return true;
  std::fprintf(stderr, "%s: damaged (cut short or not a resource file): %s\n", name, without);
  return false;
}

// Returns 0 when there is to be no sound or the mixer cannot be opened. mixer_ is then not set,
// and the methods that test it do nothing, so the flight can go on silent.
int FlightSoundManager::Init() {
  if (config_get_raw("nosound", nullptr, 0)) return 0;
  SoundMixer* mixer = nullptr;
  if (!SoundMixerCreate(&mixer, 0) || !mixer) return 0;
  SoundFormat f;
  f.framesPerSecond = 11025;
  f.bitsPerSample = 16;
  f.channels = 2;
  // A reduced format counts as no sound, like a failed open.
  if (mixer->Init(0, 8, &f) != kMixInitOk) {
    // The mixer has not been handed to UseMixer yet, so Close would not release it.
    mixer->Release();
    return 0;
  }
  UseMixer(mixer);
  mixer->SetMixPeriod(500);
  // A missing or damaged sound file leaves its sounds out; the flight goes on.
  char path[260];
  if (!ResFindFile("gensnds.res", path, sizeof path))
    std::fprintf(stderr, "gensnds.res: not found: the general sounds are silent\n");
  else if (SoundFileIsWhole("gensnds.res", path, "the general sounds are silent"))
    generalFile_ = ResOpenResFile("gensnds.res", 0, false);
  if (generalFile_ >= 0) LoadSoundTable(2777);
  if (ResFindFile("tertsnds.res", path, sizeof path) &&
      SoundFileIsWhole("tertsnds.res", path, "the traffic's engines are silent"))
    tertiaryFile_ = ResOpenResFile("tertsnds.res", 0, false);
  if (tertiaryFile_ >= 0) LoadTertiarySounds(kTertiaryTableId);
  spare_ = 0xFF;
  std::fill(std::begin(optionHandles_), std::end(optionHandles_), nullptr);
  return 1;
}

// Takes over the caller's reference, which Close gives back. Both callbacks carry this manager as
// their user pointer, so they have to be removed before the manager goes.
void FlightSoundManager::UseMixer(SoundMixer* mixer) {
  mixer_ = mixer;
  mixer_->SetStealCallback(StealChannel, this);
  mixer_->SetChannelFreedCallback(ChannelFreed, this);
}

// Undoes FadeOutAll, which leaves the groups at -10000; without this the next flight would stay
// silent.
void FlightSoundManager::RestoreGroupVolumes() {
  if (!mixer_) return;
  for (int g : {1, 2, 3, 4, 0}) mixer_->SetGroupVolume(g, 0);
}

void FlightSoundManager::Close() {
  // Stopping samples frees channels, and with this callback still set that would wake waiting
  // sounds in the middle of the shutdown.
  if (mixer_) mixer_->SetChannelFreedCallback(nullptr, nullptr);
  StopAll();
  if (generalFile_ >= 0) ResCloseFile(generalFile_);
  if (tertiaryFile_ >= 0) ResCloseFile(tertiaryFile_);
  // Marking the files as closed and nulling the pointers below lets Close run again from the
  // destructor after an explicit call.
  generalFile_ = tertiaryFile_ = -1;
  delete soundSet_;
  soundSet_ = nullptr;
  waiting_.clear();
  holdCount_ = 0;
  CancelTertiarySounds();
  active_.clear();
  // Each handle is cleared before Cancel, so code that Cancel calls back cannot find the old
  // pointer in it.
  for (SoundObject** h : {&click_, &h79_, &h90_})
    if (SoundObject* s = *h) {
      *h = nullptr;
      s->Cancel();
    }
  engines_.clear();
  if (mixer_) {
    mixer_->SetStealCallback(nullptr, nullptr);
    SoundPlayDetachMixer(mixer_);
    mixer_->Release();
    mixer_ = nullptr;
  }
  // The owner records go last, so that FindSampleOwner still works for sounds being cancelled
  // further up.
  for (auto& [s, o] : owners_) delete o;
  owners_.clear();
}

// n is a byte offset, not an index: Word(40) joins bytes 40 and 41, low byte first. An offset that
// does not fit gives 0, which AttachAircraftSounds, for one, takes as no sample.
int16_t FlightSoundManager::Word(int n) const {
  if (n < 0 || n + 2 > kSoundTableBytes) return 0;
  return Le16(table_ + n);
}
int32_t FlightSoundManager::Long(int n) const {
  if (n < 0 || n + 4 > kSoundTableBytes) return 0;
  return Le32(table_ + n);
}

int FlightSoundManager::LoadSoundTable(int32_t id) {
  auto* data = static_cast<const uint8_t*>(ResLock(static_cast<uint32_t>(id)));
  if (!data) {
    MonoPrintf("gensnds.res: sound table %d is missing\n", id);
    return 0;
  }
  uint32_t size = ResSize(static_cast<uint32_t>(id));
  if (size < kSoundTableBytes) {
    // A short table would be read past its end: the flight goes on silent.
    std::fprintf(stderr, "gensnds.res: resource %d is %u bytes, not %d: no general sounds\n", id, size,
                 kSoundTableBytes);
    ResUnlockById(static_cast<uint32_t>(id));
    return 0;
  }
  // The table is copied so that the resource can be unlocked at once. A longer resource is
  // accepted and its tail ignored; on the failures above the earlier contents of table_ stay.
  std::memcpy(table_, data, kSoundTableBytes);
  ResUnlockById(static_cast<uint32_t>(id));
  return 1;
}

int FlightSoundManager::LoadTertiarySounds(int32_t id) {
  // Emptied before anything can fail, so a failed load leaves no entries from an earlier table.
  tertiary_.clear();
  const auto rid = static_cast<uint32_t>(id);
  auto* data = static_cast<const uint8_t*>(ResLock(rid));
  if (!data) {
    std::fprintf(stderr, "tertsnds.res: resource %d is missing: the traffic's engines are silent\n", id);
    return 0;
  }
  TertiaryHeader header;
  std::vector<TertiaryRecord> records;
  std::string error;
  const bool ok = TertiaryTableParse(data, ResSize(rid), &header, &records, &error);
  ResUnlockById(rid);
  if (!ok) {
    // Half a table would give some models wrong sounds: none is kept.
    std::fprintf(stderr, "tertsnds.res: resource %d: %s: the traffic's engines are silent\n", id, error.c_str());
    return 0;
  }
  // When a model occurs twice, the later record replaces the earlier one.
  for (const TertiaryRecord& r : records) tertiary_[r.model] = TertiaryEntryOf(header, r);
  return 1;
}

const TertiarySoundEntry* FlightSoundManager::FindTertiarySound(int32_t model) const {
  auto it = tertiary_.find(model);
  return it == tertiary_.end() ? nullptr : &it->second;
}

// Returns null when ambient sounds are off, when the sound set, listener or mixer is absent, when
// the model has no entry, or when the place is more than 2000 from the listener.
SoundObject* FlightSoundManager::PlayTrafficEvent(int32_t model, WorldObject* position) {
  if (!ambient_ || !position || !listener_ || !soundSet_ || !mixer_) return nullptr;
  const TertiarySoundEntry* e = FindTertiarySound(model);
  float at[3], view[3];
  if (!e || !SoundWorldPlace(position, at, nullptr, nullptr) || !SoundWorldPlace(listener_, view, nullptr, nullptr))
    return nullptr;
  const float dx = at[0] - view[0], dy = at[1] - view[1], dz = at[2] - view[2];
  // Squares are compared, which gives the same answer as the true distance without a square root.
  if (dx * dx + dy * dy + dz * dz > 2000.0f * 2000.0f) return nullptr;
  SoundDesc d;
  d.priority = 1000;
  d.soundId = d.alternateId = e->event;
  d.volume = -1000;
  d.fixedPosition = at;
  d.group = 4;
  auto* s = new StandardSound(this, &d);
  s->Play();
  return s;
}

int FlightSoundManager::FindTertiarySlot(int32_t key) const {
  for (int i = 0; i < 2; ++i)
    if (tertiarySlots_[i] && tertiarySlots_[i]->Key() == key) return i;
  return -1;
}

void FlightSoundManager::CancelTertiarySounds() {
  // The slot is emptied before Cancel, so that nothing reached from Cancel sees a sound on its way
  // out.
  for (TertiaryEngineSound*& slot : tertiarySlots_) {
    if (TertiaryEngineSound* s = slot) {
      slot = nullptr;
      s->Cancel();
    }
  }
}

// Chooses at most two traffic engines to be heard. Each aircraft in range is given a sound object,
// an existing one where a slot has its key, since the object itself works out the loudness. The
// two best are kept in cand; the losers are released if made here, or cancelled if they were
// already playing. The slots are then rewritten from cand.
void FlightSoundManager::SelectTertiarySounds() {
  if (!listener_ || !mixer_) return;
  struct Candidate {
    int32_t kept = 0;
    int32_t loudness = 0;
    TertiaryEngineSound* sound = nullptr;
    bool made = false;  // created this frame
  } cand[2];
  WorldObject* followed = SoundCameraSource(listener_);
  float at[3];
  if (!SoundWorldPlace(listener_, at, nullptr, nullptr)) return;
  const std::vector<SoundTraffic> near = SoundTrafficNear(at, 2000.0f);
  TertiaryEngineSound* followedSound = nullptr;
  bool followedMade = false;
  // A sound made during this pass was never played and is simply released. One from a slot is left
  // alone here, because the pass over the slots below cancels it.
  auto drop = [](const Candidate& c) {
    if (c.sound && c.made) c.sound->Release();
  };
  for (const SoundTraffic& t : near) {
    const int slot = FindTertiarySlot(t.key);
    // In view kind 0 the aircraft the camera follows is set aside and placed after the loop, so it
    // gets a slot whatever its loudness.
    if (t.object && t.object == followed && viewKind_ == 0) {
      followedSound = slot >= 0 ? tertiarySlots_[slot] : nullptr;
      if (!followedSound) {
        followedSound = new TertiaryEngineSound(this, t.key);
        followedSound->Update();
        followedMade = true;
      }
      continue;
    }
    float p[3];
    if (!SoundWorldPlace(t.object, p, nullptr, nullptr)) continue;
    const float largest = std::max({std::fabs(p[0] - at[0]), std::fabs(p[1] - at[1]), std::fabs(p[2] - at[2])});
    if (largest >= 2000.0f) continue;
    Candidate c;
    if (slot >= 0) {
      c.sound = tertiarySlots_[slot];
      c.sound->Update();
    } else {
      c.sound = new TertiaryEngineSound(this, t.key);
      c.sound->Update();
      c.made = true;
    }
    c.loudness = c.sound->Loudness();
    int place = -1;
    // Finds the first place that is empty or strictly quieter, so on a tie the earlier aircraft
    // stays. With loudness -500, -300 and -400 in turn, -500 takes place 0, -300 pushes it to
    // place 1, and -400 then replaces it there.
    for (int k = 0; k < 2 && place < 0; ++k)
      if (!cand[k].sound || cand[k].loudness < c.loudness) place = k;
    if (place < 0) {
      drop(c);
      continue;
    }
    // Whichever place the newcomer takes, the sound in second place falls out, so it is dropped
    // before the shift overwrites it.
    drop(cand[1]);
    if (place == 0) cand[1] = cand[0];
    cand[place] = c;
  }
  if (followedSound) {
    Candidate c;
    c.sound = followedSound;
    c.made = followedMade;
    c.loudness = followedSound->Loudness();
    // The followed aircraft takes second place at the cost of the quieter of the two, or the first
    // when there is no other traffic.
    const int place = !cand[0].sound ? 0 : 1;
    if (place == 1) drop(cand[1]);
    cand[place] = c;
  }
  // Has to run before the slots are overwritten, or a playing sound that lost its place would
  // never be cancelled here. It also marks the survivors as kept.
  for (TertiaryEngineSound*& slot : tertiarySlots_) {
    if (!slot) continue;
    bool taken = false;
    for (Candidate& c : cand)
      if (c.sound == slot) c.kept = 1, taken = true;
    if (!taken) {
      TertiaryEngineSound* s = slot;
      slot = nullptr;
      s->Cancel();
    }
  }
  for (int k = 0; k < 2; ++k) tertiarySlots_[k] = cand[k].sound;
  for (int k = 0; k < 2; ++k) {
    TertiaryEngineSound* s = cand[k].sound;
    if (!s) continue;
    s->Update();
    s->FrameStep();
    // A kept sound is playing already; starting it again would interrupt it.
    if (!cand[k].kept) s->Play();
  }
}

// ---- volumes ----

void FlightSoundManager::SetMasterVolume(int32_t v) {
  if (mixer_) mixer_->SetMasterVolume(v);
}
int32_t FlightSoundManager::GetMasterVolume() { return mixer_ ? mixer_->GetMasterVolume() : 0; }
void FlightSoundManager::SetGroupVolume(int g, int32_t v) {
  if (mixer_) mixer_->SetGroupVolume(g, v);
}
int32_t FlightSoundManager::GetGroupVolume(int g) { return mixer_ ? mixer_->GetGroupVolume(g) : 0; }

// ---- sample owners and waiting sounds ----

SampleOwner* FlightSoundManager::FindSampleOwner(SoundSample* sample) {
  auto it = owners_.find(sample);
  return it == owners_.end() ? nullptr : it->second;
}

// A sample that already has a record gets that record back unchanged, with the sound it was made
// for. To give the sample another owner, remove the record first.
SampleOwner* FlightSoundManager::SetSampleOwner(SoundSample* sample, SoundObject* sound) {
  SampleOwner*& o = owners_[sample];
  if (!o) o = new SampleOwner{sample, sound};
  return o;
}

void FlightSoundManager::RemoveSampleOwner(SoundSample* sample) {
  auto it = owners_.find(sample);
  if (it == owners_.end()) return;
  delete it->second;
  owners_.erase(it);
}

// Keeps the list in rising order of priority number, the smallest being the first to resume.
// Equals stay in order of arrival: a 900 joining 300, 900, 1100 goes in just before the 1100.
void FlightSoundManager::QueueWaiting(SoundObject* sound, SoundSample* sample) {
  sound->PushSample(sample);
  int32_t p = sound->GetPriority();
  auto at = std::find_if(waiting_.begin(), waiting_.end(), [&](SoundObject* w) { return w->GetPriority() > p; });
  waiting_.insert(at, sound);
}

SoundObject* FlightSoundManager::ResumeWaiting() {
  if (holdCount_ > 0 || waiting_.empty()) return nullptr;
  SoundObject* s = waiting_.front();
  // Taken off the list before its sample resumes, because resuming may need a channel and so lead
  // back into QueueWaiting.
  waiting_.erase(waiting_.begin());
  s->PopSample();
  return s;
}

void FlightSoundManager::RemoveWaiting(SoundObject* sound) {
  // A sound is queued once for each sample it had to push, so every occurrence is removed; one
  // left behind would be a dangling pointer.
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), sound), waiting_.end());
}

// Holds are counted and can nest, and a release without a hold is ignored. Ending the last hold
// resumes nothing by itself; the next freed channel does.
void FlightSoundManager::HoldWaiting(int flag) {
  if (flag)
    ++holdCount_;
  else if (holdCount_ > 0)
    --holdCount_;
}

int32_t FlightSoundManager::GetWaitingPriority() { return waiting_.empty() ? 0 : waiting_.front()->GetPriority(); }

// Called by the mixer when a sample finds no free channel. A result of 1 lets the request go on, 0
// means that the asking sample has to wait. A larger number is less important: with 300, 900 and
// 900 playing, a newcomer of 400 displaces one of the 900s, while one of 900 is queued itself.
int FlightSoundManager::StealChannel(SoundMixer* mixer, SoundSample* sample, void* user) {
  auto* m = static_cast<FlightSoundManager*>(user);
  if (!m) return 0;
  int32_t largest = 100;
  std::vector<SampleOwner*> candidates;
  for (SoundSample* s = mixer->FindFirst(kMixGroupAll, kSndFlagHasChannel, 0); s; s = mixer->FindNext()) {
    SampleOwner* o = m->FindSampleOwner(s);
    if (!o || !o->sound) continue;
    int32_t p = o->sound->GetPriority();
    // Sounds with a priority below 100 are never made to give up their channel.
    if (p < 100) continue;
    if (p > largest || candidates.empty()) {
      // A new largest number discards the candidates gathered so far. The search starts from 100,
      // so the equality lets a sound of exactly 100 become the first candidate.
      if (p >= largest) {
        largest = p;
        candidates.assign(1, o);
      }
    } else if (p == largest && candidates.size() < 8) {
      candidates.push_back(o);
    }
  }
  if (candidates.empty()) return 1;
  // A sample without an owner record has no priority to compare and goes straight on to displacing
  // a candidate.
  if (SampleOwner* own = m->FindSampleOwner(sample)) {
    if (own->sound && own->sound->GetPriority() >= largest) {
      m->QueueWaiting(own->sound, sample);
      return 0;
    }
  }
  SampleOwner* victim = nullptr;
  for (SampleOwner* c : candidates) {
    int32_t effective = c->sample->GetVolume() + mixer->GetMasterVolume() + mixer->GetGroupVolume(c->sample->GetGroup());
    // Sample, master and group volume add up in the mixer's logarithmic units. A candidate that is
    // turned down is preferred as the victim, since its loss is less noticeable; if none is, the
    // first candidate yields.
    if (effective < -1) victim = c;
  }
  if (!victim) victim = candidates.front();
  m->QueueWaiting(victim->sound, victim->sample);
  return 1;
}

void FlightSoundManager::SampleEndedHook(SoundSample* sample, void* sound) {
  if (sound) static_cast<SoundObject*>(sound)->SampleEnded(sample);
}

// ---- the active list and the frame ----

void FlightSoundManager::RegisterSound(SoundObject* sound) {
  // New sounds go to the end, which is why the frame reads the list backwards. The pointer carries
  // no reference, so a sound has to unregister before it is destroyed.
  if (sound) active_.push_back(sound);
}

void FlightSoundManager::UnregisterSound(SoundObject* sound) {
  // The waiting list is cleared of the sound even when it is no longer active, as happens in
  // StopAll, which pops it before Cancel.
  RemoveWaiting(sound);
  auto it = std::find(active_.begin(), active_.end(), sound);
  if (it != active_.end()) active_.erase(it);
}

void FlightSoundManager::Update() {
  if (enabled_) {
    ComputeViewKind();
    ActivateFixedSounds();
    // Newest first; a copy, since a sound may end itself while it updates.
    std::vector<SoundObject*> sounds(active_.rbegin(), active_.rend());
    // Each pointer is looked up again before use, because an earlier sound's update may have ended
    // this one. Sounds registered during the pass get their first update in the next frame.
    for (SoundObject* s : sounds)
      if (std::find(active_.begin(), active_.end(), s) != active_.end()) s->Update();
    SelectTertiarySounds();
    VoiceUpdate(this);
  }
  // The mixer runs even while the sounds are disabled, so fades and sample ends still make
  // progress.
  if (mixer_) {
    mixer_->Update();
    SoundPlaySweep();
  }
}

void FlightSoundManager::SetListener(WorldObject* listener) {
  listener_ = listener;
  ComputeViewKind();
}

// Codes below 10 are kind 2, outside. Others are kind 1, or 0 when there is an engine holder and
// the camera follows another object: code 1 gives 2, code 11 gives 1 or 0. The sounds are told
// only when the kind changes.
void FlightSoundManager::ComputeViewKind() {
  if (!listener_) return;
  int32_t code = SoundViewCode(listener_);
  uint8_t kind = code < 10 ? 2 : 1;
  if (kind == 1 && SoundEngineHolder(0) && SoundCameraFollowsOther(listener_)) kind = 0;
  if (kind == viewKind_) return;
  viewKind_ = kind;
  std::vector<SoundObject*> sounds(active_.rbegin(), active_.rend());
  for (SoundObject* s : sounds) s->SetMode(kind);
}

void FlightSoundManager::PauseAll(int flag) {
  if (!mixer_) return;
  // Samples are collected first, because pausing changes the very flag the mixer's search selects
  // by.
  std::vector<SoundSample*> list;
  if (flag) {
    for (SoundSample* s = mixer_->FindFirst(kMixGroupAll, 0, kSndFlagPaused); s; s = mixer_->FindNext())
      list.push_back(s);
    for (SoundSample* s : list) {
      uint8_t state = 0;
      uint32_t f = 0;
      s->GetState(&state, &f);
      // Samples that were not playing are left unpaused, so that the later resume does not start
      // them.
      if (state != kSamplePlaying) continue;
      s->Pause();
      s->Virtualize();
    }
  } else {
    for (SoundSample* s = mixer_->FindFirst(kMixGroupAll, kSndFlagPaused, 0); s; s = mixer_->FindNext())
      list.push_back(s);
    for (SoundSample* s : list) {
      // Reverses the two steps of the pause, in opposite order.
      s->Devirtualize();
      s->Resume();
    }
  }
}

void FlightSoundManager::StopAll() {
  // Ending a sound can run callbacks, and one of them may ask for StopAll again; the nested call
  // returns at once.
  if (stopping_) return;
  stopping_ = 1;
  if (mixer_) {
    mixer_->StopAll();
    // The mixer gets one update while the sound objects still exist, before they are cancelled
    // below.
    mixer_->Update();
  }
  StopWeatherSounds();
  // The traffic's engine sounds are on the active list: cancelled there.
  tertiarySlots_[0] = tertiarySlots_[1] = nullptr;
  while (!active_.empty()) {
    SoundObject* s = active_.back();
    // Popped before Cancel so that the loop moves on whatever Cancel does. The extra reference
    // keeps the object alive until Cancel has returned.
    active_.pop_back();
    s->AddRef();
    s->Cancel();
    s->Release();
  }
  for (EngineSound*& e : engines_)
    if (EngineSound* s = e) {
      e = nullptr;
      s->Cancel();
    }
  engines_.clear();
  FreeFixedSounds();
  VoiceManagerStopCurrent(this);
  ClearVoiceQueues(this);
  stopping_ = 0;
  waiting_.clear();
}

void FlightSoundManager::FadeOutAll() {
  if (!mixer_) return;
  // The callback hangs on group 0, whose ramp is started last, so the other groups have had their
  // 1000 ms too when it stops everything.
  mixer_->SetGroupRampCallback(
      0,
      [](void*, void* user, Ramp*) { static_cast<FlightSoundManager*>(user)->StopAll(); },
      this);
  for (int g : {1, 2, 3, 4}) mixer_->RampGroupVolume(g, -10000, 1000, 0);
  // The mixer knows no end action 3: the ramp ends as a plain one and its
  // callback stops everything.
  mixer_->RampGroupVolume(0, -10000, 1000, 0);
}

void FlightSoundManager::ResetSounds() {
  for (SoundObject** h : {&h82_, &h85_, &h87_, &h88_, &h89_, &h79_})
    if (SoundObject* s = *h) s->Cancel();
}

// ---- sound records ----

SoundObject* FlightSoundManager::PlaySoundRecord(const SoundRecord* r) {
  if (!r || !mixer_) return nullptr;
  SoundDesc d;
  d.soundId = d.alternateId = r->sampleId;
  d.looping = r->looping;
  d.streamed = r->streamed;
  d.liveTiming = r->liveTiming;
  d.priority = r->priority;
  d.volume = r->volume;
  d.group = r->group;
  d.positionObject = r->positionObject;
  auto* s = new StandardSound(this, &d);
  // Start provides the sample, so its volume, pitch and pan can be set before Play makes it heard.
  // If there is no sample, these settings are skipped.
  s->Start();
  if (SoundSample* sample = s->Sample()) {
    sample->SetVolume(r->volume);
    // The factor scales the sample's own rate: 11025 with a factor of 1.2 becomes 13230.
    sample->SetFrequency(static_cast<int32_t>(std::lround(sample->GetFrequency() * r->frequencyFactor)));
    sample->SetPan(stereoReverse_ ? r->pan : -r->pan);
  }
  s->Play();
  return s;
}

void FlightSoundManager::PlaySound(int32_t id, float factor, int32_t priority, int32_t volume) {
  SoundRecord r;
  r.sampleId = static_cast<int16_t>(id);
  r.frequencyFactor = factor;
  r.priority = priority;
  r.volume = volume;
  PlaySoundRecord(&r);
}

// ---- the sample dictionary and voices ----

void FlightSoundManager::LoadSampleDictionary(int32_t id) {
  // A record is a 32-bit sample number, a 32-bit text reference and 16-bit values closed by -1;
  // the number -3 closes the dictionary. Entries add to those already loaded, and a repeated
  // number replaces the earlier entry.
  auto* d = static_cast<const uint8_t*>(ResLock(static_cast<uint32_t>(id)));
  if (!d) return;
  uint32_t size = ResSize(static_cast<uint32_t>(id));
  uint32_t at = 0;
  // Every record is checked against the resource's size: a damaged one ends
  // the reading instead of running past the data.
  while (at + 4 <= size) {
    int32_t sample = Le32(d + at);
    if (sample == -3) break;
    if (at + 8 > size) break;
    int32_t ref = Le32(d + at + 4);
    at += 8;
    int64_t sum = 0;
    int32_t n = 0;
    bool ended = false;
    while (at + 2 <= size) {
      int16_t v = Le16(d + at);
      at += 2;
      if (v == -1) {
        ended = true;
        break;
      }
      sum += v;
      ++n;
    }
    if (!ended) {
      std::fprintf(stderr, "sample dictionary %d: record of sample %d is cut short\n", id, sample);
      break;
    }
    // The mean is a whole number, with 0 for a record without values. Values 10 and 20 give 15,
    // which GetSampleTextAndLength reports as a length of 1500.
    dictionary_[sample] = DictEntry{ref, n ? static_cast<int32_t>(sum / n) : 0};
  }
  ResUnlockById(static_cast<uint32_t>(id));
}

const char* FlightSoundManager::GetSampleTextAndLength(int32_t id, int32_t* length) {
  // The returned text lives in this one buffer and is overwritten by the next call, so a caller
  // that keeps it must copy it.
  static char buffer[1024];
  auto it = dictionary_.find(id);
  if (it == dictionary_.end()) return nullptr;
  auto ref = static_cast<Ref>(it->second.ref);
  auto* text = static_cast<const char*>(RefLock(ref));
  if (!text) {
    ResUnlockById(ref >> 16);
    return nullptr;
  }
  uint32_t n = RefSize(ref);
  // The text need not end in a zero: the reading stops at the resource's size and at 1023
  // characters, which leaves room for the closing zero. A size of 0 is taken as unknown.
  size_t len = strnlen(text, std::min<size_t>(n ? n : 1023, 1023));
  std::memcpy(buffer, text, len);
  buffer[len] = 0;
  ResUnlockById(ref >> 16);
  if (length) *length = it->second.mean * 100;
  return buffer;
}

const char* FlightSoundManager::GetSampleText(int32_t id) { return GetSampleTextAndLength(id, nullptr); }

void FlightSoundManager::ClearSampleDictionary() { dictionary_.clear(); }

namespace {
int FirstHeldVoice(FlightSoundManager* m) {
  for (int v = 0; v < 10; ++v)
    if (VoiceHoldsPhrases(m, v)) return v;
  return -1;
}
}  // namespace

// Numbers outside 0 to 29 are ignored. A voice without phrases is replaced by the first of voices
// 0 to 9 that has some; if none has, the current voice stays.
void FlightSoundManager::SelectVoice(int group) {
  if (group < 0 || group >= 30) return;
  if (!VoiceHoldsPhrases(this, group)) group = FirstHeldVoice(this);
  if (group >= 0) currentVoice_ = group;
}

// Moves on to another voice if the current one holds no phrases any more. With none to be had it
// returns -1 and leaves currentVoice_ alone.
int FlightSoundManager::GetCurrentVoice() {
  if (VoiceHoldsPhrases(this, currentVoice_)) return currentVoice_;
  const int v = FirstHeldVoice(this);
  if (v >= 0) currentVoice_ = v;
  return v;
}

// ---- spatialisation ----

namespace {
void WorldOf(WorldObject* o, float out[3], const float (**m)[3], const float** v) {
  // An object without a place counts as being at the origin, so the caller has defined numbers to
  // work with.
  if (!SoundWorldPlace(o, out, m, v)) out[0] = out[1] = out[2] = 0.0f;
}

// Factor for the rolloff, smaller near the ground so that sound carries further there. It is 1
// from a height of 70 up; with k = 0.6 it is 0.91 at 35 and 0.64 on the ground. Heights below the
// ground count as 0.
double HeightFactor(float height, double k) {
  if (height >= 70.0f) return 1.0;
  if (height < 0.0f) height = 0.0f;
  double a = (1.0 - height / 70.0) * k;
  return 1.0 - a * a;
}
}  // namespace

// Works out how a source is heard at the listener and returns the distance. Frequency and volume
// are scaled in place, so they must hold their base values on entry; pan is only written. A null
// pointer skips that result.
float FlightSoundManager::ComputeSpatial(SoundObject* source, int32_t* frequency, int32_t* volume, int32_t* pan,
                                         const float* distanceFactor) {
  float sp[3], sv[3];
  source->GetPosition(1, sp, sv);
  float lp[3] = {0, 0, 0};
  const float(*lm)[3] = nullptr;
  const float* lv = nullptr;
  if (listener_) WorldOf(listener_, lp, &lm, &lv);
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = sp[i] - lp[i];
  double d = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
  if (frequency) {
    float u[3];
    for (int i = 0; i < 3; ++i) u[i] = sv[i] - (lv ? lv[i] : 0.0f);
    // The distance one second on, if both keep their speed; the change against now shifts the
    // pitch. A source 100 away and closing by 40 gives 40 / 400 + 1 = 1.1, so 11025 becomes 12127.
    double vu = std::sqrt(std::pow(v[0] + u[0], 2.0) + std::pow(v[1] + u[1], 2.0) + std::pow(v[2] + u[2], 2.0));
    *frequency = static_cast<int32_t>(*frequency * ((d - vu) / 400.0 + 1.0));
  }
  double g = 1.0;
  if (d > 1.0) {
    double f1 = 1.0, f2 = 1.0;
    // Without a listener its height is taken as far above the ground.
    if (listener_) f1 = HeightFactor(lp[2] - SoundGroundHeight(lp), 0.6);
    f2 = HeightFactor(sp[2] - SoundGroundHeight(sp), 0.4);
    double rolloff = 0.03 * (distanceFactor ? *distanceFactor : 1.0);
    // There is no loss within a distance of 1. At 101, with both height factors at 1, the gain is
    // 1 / (100 * 0.03 + 1) = 0.25, or 2000 units down.
    g = 1.0 / ((d - 1.0) * rolloff * f1 * f2 + 1.0);
  }
  // At the listener's own place there is no direction to divide by: pan is centred and the volume
  // is left as it came.
  if (d == 0.0) {
    if (pan) *pan = 0;
    return 0.0f;
  }
  double x = v[0], y = v[1];
  if (lm) {
    // Turns the offset into the listener's axes, x ahead and y to the side. Without a matrix the
    // world's axes serve instead.
    x = lm[0][0] * v[0] + lm[1][0] * v[1] + lm[2][0] * v[2];
    y = lm[0][1] * v[0] + lm[1][1] * v[1] + lm[2][1] * v[2];
  }
  double h = std::sqrt(x * x + y * y);
  double s = h > 0.0 ? y / h : 0.0;
  if (pan) *pan = static_cast<int32_t>(s * -1000.0);
  // Sources behind the listener are softer, by up to a quarter when straight behind, where x
  // equals -h.
  if (x < 0.0 && h > 0.0) g *= 1.0 + 0.25 * x / h;
  if (volume) *volume = Gain(*volume, g);
  return static_cast<float>(d);
}

void FlightSoundManager::ApplyViewAttenuation(int32_t* volume, int which) {
  // Of the view kinds, 1 alone is attenuated, and the factors belong to the aircraft's sound set,
  // so without one the volume stays.
  if (!soundSet_ || viewKind_ != 1 || !volume) return;
  *volume = Gain(*volume, soundSet_->viewAttenuation[which ? 1 : 0]);
}

// Gives a gain by the listener's direction from a point, measured along the first axis of m. It is
// lowest, 0.8, straight to the side and rises to 0.9 ahead and 1.0 behind. Without a point or
// matrix it is 1.0 and ratio is not written.
float FlightSoundManager::ComputeConeFactor(const float* point, const float (*m)[3], float* ratio) {
  if (!point || !m) return 1.0f;
  float lp[3] = {0, 0, 0};
  if (listener_) WorldOf(listener_, lp, nullptr, nullptr);
  double w[3];
  for (int i = 0; i < 3; ++i) w[i] = lp[i] - point[i];
  double fwd = m[0][0] * w[0] + m[1][0] * w[1] + m[2][0] * w[2];
  double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  // A listener exactly at the point has no direction and is treated as being to the side.
  double r = len > 0.0 ? fwd / len : 0.0;
  if (ratio) *ratio = static_cast<float>(r);
  const double k = 0.382683;
  double a = std::fabs(r);
  if (fwd > 0.0) return static_cast<float>(a > k ? 0.9 : 0.8 + 0.1 * a / k);
  return static_cast<float>(a > k ? 1.0 : 0.8 + 0.2 * a / k);
}

// ---- the player aircraft ----

int FlightSoundManager::SetUpPlayerAircraft(WorldObject* aircraft, int32_t id) {
  // An id whose low 16 bits are zero stands for no sound set, and nothing is reported.
  if (!aircraft || (id & 0xFFFF) == 0) return 0;
  auto* data = static_cast<const uint8_t*>(ResLock(static_cast<uint32_t>(id)));
  if (!data) {
    std::fprintf(stderr, "aircraft sound set: resource %d is in no open resource file: the aircraft is silent\n", id);
    return 0;
  }
  auto* set = new AircraftSoundSet;
  const char* error = nullptr;
  bool ok = AircraftSoundSetParse(data, ResSize(static_cast<uint32_t>(id)), set, &error);
  const char* file = ResFileNameOf(static_cast<uint32_t>(id));
  ResUnlockById(static_cast<uint32_t>(id));
  if (!ok) {
    std::fprintf(stderr, "%s: aircraft sound set %d: %s: the aircraft is silent\n", file ? file : "(no file)", id, error);
    delete set;
    return 0;
  }
  // The former set is given up only once the new one has been read in full; a failed call leaves
  // it in place.
  delete soundSet_;
  soundSet_ = set;
  soundSet_->aircraft = aircraft;
  AttachAircraftSounds(aircraft);
  return 1;
}

void FlightSoundManager::AttachAircraftSounds(WorldObject* aircraft) {
  int32_t n = SoundEngineCount(aircraft);
  if (n < 0) n = 0;
  // A reused array must hold every engine: it grows to n rather than being
  // written past its end.
  if (engines_.size() < static_cast<size_t>(n)) engines_.resize(static_cast<size_t>(n), nullptr);
  for (int32_t i = 0; i < n; ++i) {
    // Each sound is handed the address of its slot, so the array gets its size before this loop
    // and must not be resized while the sounds live.
    auto* e = new EngineSound(this, aircraft, i, n > 1, &engines_[static_cast<size_t>(i)]);
    engines_[static_cast<size_t>(i)] = e;
    e->Play();
  }
  if (!mixer_) return;
  // One stress sound, one wind and one shore ambience a flight; they live on
  // the active list until StopAll.
  auto* stress = new PlayerStressSound(this);
  stress->Play();
  if (Word(40)) {
    auto* wind = new PlayerWindSound(this);
    wind->Play();
  }
  if (ambient_) PlayAircraftAmbient();
}

void FlightSoundManager::EngineStarting(int engine, float* duration, float* speed) {
  AdvNoteEngineChange();  // an adventure may wait for the engine
  if (engine < 0 || static_cast<size_t>(engine) >= engines_.size() || !engines_[static_cast<size_t>(engine)]) return;
  EngineSound* e = engines_[static_cast<size_t>(engine)];
  // The addresses for duration and speed are handed over first, so that they are in place when the
  // event starts the engine.
  e->SetStartOut(duration, speed);
  e->RaiseEvent(1);
}

void FlightSoundManager::EngineStopping(int engine) {
  AdvNoteEngineChange();  // an adventure may wait for the engine
  if (engine < 0 || static_cast<size_t>(engine) >= engines_.size() || !engines_[static_cast<size_t>(engine)]) return;
  engines_[static_cast<size_t>(engine)]->RaiseEvent(3);
}

void FlightSoundManager::EngineSetAltLoops(int engine, int flag) {
  if (engine < 0 || static_cast<size_t>(engine) >= engines_.size() || !engines_[static_cast<size_t>(engine)]) return;
  engines_[static_cast<size_t>(engine)]->SetAltLoops(flag);
}

void FlightSoundManager::EngineFail(int engine, int flag) {
  AdvNoteEngineChange();  // an adventure may wait for the engine
  if (engine < 0 || static_cast<size_t>(engine) >= engines_.size() || !engines_[static_cast<size_t>(engine)]) return;
  engines_[static_cast<size_t>(engine)]->Fail(flag);
}

// Returns 1 for an aircraft without engine sounds as well, so the absence of sounds counts as
// silence.
int FlightSoundManager::AllEnginesSilent(int flag) {
  for (EngineSound* e : engines_)
    if (e && e->Audible(flag)) return 0;
  return 1;
}

// ---- fixed-location sounds ----

int FlightSoundManager::AddFixedSound(const FixedSoundRecord* record) {
  if (!record || !mixer_) return -1;
  size_t index = fixed_.size();
  // A slot freed by RemoveFixedSound, marked by sample id 0, is used again before the array grows.
  for (size_t i = fixed_.size(); i-- > 0;)
    if (fixed_[i]->sampleId == 0) {
      index = i;
      break;
    }
  // Entries are allocated one by one because a FixedSound keeps a pointer to its entry; growing
  // the array moves the owning pointers but not the entries.
  if (index == fixed_.size()) fixed_.push_back(std::make_unique<FixedSoundRecord>());
  FixedSoundRecord* e = fixed_[index].get();
  *e = *record;
  e->sound = nullptr;
  return static_cast<int>(index);
}

void FlightSoundManager::RemoveFixedSound(int index) {
  if (index < 0 || static_cast<size_t>(index) >= fixed_.size()) return;
  FixedSoundRecord* e = fixed_[static_cast<size_t>(index)].get();
  // The slot is marked free rather than erased, so the indices handed out for other entries stay
  // valid.
  e->sampleId = 0;
  if (SoundObject* s = e->sound) {
    e->sound = nullptr;
    // The sound lets go of its entry before Cancel, since the slot may soon describe another
    // sound.
    static_cast<FixedSound*>(s)->DropEntry();
    s->Cancel();
  }
}

// An entry without a sound gets one once the listener is within its reach on
// every axis; the sound itself then follows the true distance.
void FlightSoundManager::ActivateFixedSounds() {
  if (fixed_.empty() || !listener_) return;
  float lp[3] = {};
  if (!SoundWorldPlace(listener_, lp, nullptr, nullptr)) return;
  for (size_t i = 0; i < fixed_.size(); ++i) {
    FixedSoundRecord* e = fixed_[i].get();
    if (e->sampleId == 0 || e->sound) continue;
    float d = 0;
    // Takes the largest difference on a single axis. Offsets of 300, 400 and 0 give 400, so an
    // entry with a distance of 450 gets its sound although the true distance is 500.
    for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(lp[k] - e->position[k]));
    if (d >= e->distance) continue;
    auto* f = new FixedSound(this, e);
    // Marks the entry as served; otherwise the next frame would make a second sound for it.
    e->sound = f;
    f->Play();
  }
}

// Detaches the sounds without cancelling them; in StopAll the active list has been cancelled by
// then. Without DropEntry a sound still alive would point to a freed entry.
void FlightSoundManager::FreeFixedSounds() {
  for (auto& e : fixed_)
    if (SoundObject* s = e->sound) {
      e->sound = nullptr;
      static_cast<FixedSound*>(s)->DropEntry();
    }
  fixed_.clear();
}

// ---- weather ----

void FlightSoundManager::SetWeatherSounds(int32_t wind, float rain, float thunder, float ceiling) {
  // A negative wind keeps the strength set before. The values are stored here and take effect when
  // StartWeatherSounds creates the sounds.
  if (wind >= 0) windStrength_ = wind;
  rainLevel_ = rain;
  thunderLevel_ = thunder;
  ceiling_ = ceiling;
}

void FlightSoundManager::StartWeatherSounds() {
  if (!ambient_ || !enabled_ || !mixer_) return;
  // A sound that already exists is not made again, so a further call adds just those that are
  // missing.
  if (windStrength_ != 0 && !wind_) {
    auto* w = new WindSound(this, windStrength_, &wind_);
    wind_ = w;
    w->Play();
  }
  if (rainLevel_ > 0.01f && !rain_) {
    auto* r = new RainSound(this, rainLevel_, windStrength_, &rain_);
    rain_ = r;
    r->Play();
  }
  if (thunderLevel_ > 0.01f && !thunder_) {
    thunder_ = new ThunderSound(this, thunderLevel_, ceiling_);
    thunder_->Play();
  }
  if (windStrength_ != 0) SchedAfter(GustTimer, this, 1.0 + RandomNext() / 2147483520.0 * 6.0);
}

void FlightSoundManager::GustTimer(void* data) {
  auto* m = static_cast<FlightSoundManager*>(data);
  // Once the wind is gone the timer does not arm itself again, and the gusts end.
  if (!m->wind_) return;
  double r1 = RandomNext() / 2147483520.0, r2 = RandomNext() / 2147483520.0;
  auto x = static_cast<float>(1.0 + r1 * 6.0);
  auto a = static_cast<int32_t>(m->windStrength_ * r2);
  // Wind and rain get the same two values, so a gust swells both together.
  static_cast<LoopedWeatherSound*>(m->wind_)->Gust().Start(x, a);
  if (m->rain_) static_cast<LoopedWeatherSound*>(m->rain_)->Gust().Start(x, a);
  SchedAfter(GustTimer, m, 1.0 + RandomNext() / 2147483520.0 * 6.0);
}

void FlightSoundManager::WeatherThunderAt(const float position[3]) {
  if (thunder_) static_cast<ThunderSound*>(thunder_)->ClapAt(position);
}

void FlightSoundManager::StopWeatherSounds() {
  // The timer holds a plain pointer to this manager and would start a gust on sounds being
  // stopped, so it goes first.
  SchedCancel(GustTimer, this);
  if (SoundObject* s = rain_) s->Cancel();
  if (SoundObject* s = wind_) s->Cancel();
  if (SoundObject* t = thunder_) {
    thunder_ = nullptr;
    t->Cancel();
    // Thunder is given a Release on top of its Cancel, which rain and wind are not; its handle is
    // cleared beforehand, so no one can use it afterwards.
    t->Release();
  }
  rain_ = wind_ = nullptr;
}
