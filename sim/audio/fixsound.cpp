/*
 * Places sounds at fixed points in the world, as listed in a resource table. FixedSoundsAdd opens
 * the resource file once, parses the table and hands the manager the records whose weather and
 * time conditions hold at that moment. Each FixedSound then follows the listener's distance in
 * Update: coming into range starts a loop or arms the repeat timer, and leaving it stops both.
 * When a play ends, SampleEnded or TimedPlayEnded leads to PlayAgain, which goes on only while
 * wanted_ is set.
 */
#include "audio/fixsound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "shell/gametime.h"
#include "sound/sample.h"
#include "sound/sndplay.h"

namespace {

// Built byte by byte, so it works at odd offsets and with either host byte order.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
float LeF32(const uint8_t* p) {
  uint32_t u = static_cast<uint32_t>(Le32(p));
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void PutF32(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  Put32(b, at, u);
}

int g_fixedFile = -1;

}  // namespace

// Reads records until one with sample number 0, of which only the two number bytes need to be
// present. On an error the records read so far are still returned and error names the reason.
std::vector<FixedSoundRecord> FixedSoundTableParse(const uint8_t* data, uint32_t size, const char** error) {
  std::vector<FixedSoundRecord> out;
  if (error) *error = nullptr;
  for (uint32_t at = 0;; at += kFixedSoundRecordBytes) {
    if (!data || size - at < 2 || at > size) {
      if (error) *error = "the table has no closing record";
      return out;
    }
    const uint8_t* p = data + at;
    int16_t id = static_cast<int16_t>(p[0] | p[1] << 8);
    if (id == 0) return out;
    if (size - at < uint32_t(kFixedSoundRecordBytes)) {
      if (error) *error = "the table ends inside a record";
      return out;
    }
    FixedSoundRecord r;
    r.sampleId = id;
    r.volume = Le32(p + 2);
    r.distance = LeF32(p + 6);
    for (int i = 0; i < 3; ++i) r.position[i] = LeF32(p + 10 + 4 * i);
    r.delay = Le32(p + 22);
    r.flags = static_cast<uint32_t>(Le32(p + 26));
    out.push_back(r);
  }
}

std::vector<uint8_t> FixedSoundTableWrite(const std::vector<FixedSoundRecord>& records) {
  // The extra zeroed record closes the table. A record whose sampleId is 0 would end it early when
  // read back.
  std::vector<uint8_t> b((records.size() + 1) * kFixedSoundRecordBytes, 0);
  size_t at = 0;
  for (const FixedSoundRecord& r : records) {
    b[at] = uint8_t(r.sampleId);
    b[at + 1] = uint8_t(uint16_t(r.sampleId) >> 8);
    Put32(b, at + 2, uint32_t(r.volume));
    PutF32(b, at + 6, r.distance);
    for (int i = 0; i < 3; ++i) PutF32(b, at + 10 + 4 * size_t(i), r.position[i]);
    Put32(b, at + 22, uint32_t(r.delay));
    Put32(b, at + 26, r.flags);
    at += kFixedSoundRecordBytes;
  }
  return b;
}

// Every set bit must be met, so flags of 0 hold at all times: 1 asks for wet weather, 2 for dry, 4
// for time kinds 1 to 3 and 8 for kinds 0, 4 and 5. Precipitation of exactly 0.01 without a storm
// passes both 1 and 2, while 4 and 8 together can never hold.
bool FixedSoundConditionsHold(uint32_t flags, float precipitation, bool storm, int timeKind) {
  const bool wet = precipitation >= 0.01f || storm;
  const bool day = timeKind >= 1 && timeKind <= 3;
  if ((flags & 1) && !wet) return false;
  if ((flags & 2) && (precipitation > 0.01f || storm)) return false;
  if ((flags & 4) && !day) return false;
  if ((flags & 8) && !(timeKind == 0 || timeKind == 4 || timeKind == 5)) return false;
  return true;
}

void FixedSoundsAdd() {
  FlightSoundManager* m = SoundManagerCurrent();
  if (!m) return;
  // The file stays open between calls until FixedSoundsFree, and a failed open is tried again on
  // the next call.
  if (g_fixedFile < 0) {
    char path[260];
    if (!ResFindFile("fixlpres.res", path, sizeof path)) return;
    if (!SoundFileIsWhole("fixlpres.res", path, "no fixed-location sounds")) return;
    g_fixedFile = ResOpenResFile("fixlpres.res", 0, false);
    if (g_fixedFile < 0) {
      std::fprintf(stderr, "fixlpres.res: cannot be opened: no fixed-location sounds\n");
      return;
    }
  }
  auto* data = static_cast<const uint8_t*>(ResLock(kFixedSoundTableId));
  if (!data) return;
  const char* error = nullptr;
  std::vector<FixedSoundRecord> records = FixedSoundTableParse(data, ResSize(kFixedSoundTableId), &error);
  // The records are copies, so the resource can be unlocked before they are used.
  ResUnlockById(kFixedSoundTableId);
  // A damaged table is reported, but the records before the damage are still added.
  if (error) std::fprintf(stderr, "fixlpres.res: resource %d: %s\n", kFixedSoundTableId, error);
  float precipitation = 0;
  bool storm = false;
  int timeKind = 0;
  SoundFlightConditions(&precipitation, &storm, &timeKind);
  for (FixedSoundRecord& r : records) {
    if (!FixedSoundConditionsHold(r.flags, precipitation, storm, timeKind)) continue;
    r.priority = kFixedSoundPriority;
    m->AddFixedSound(&r);
  }
}

void FixedSoundsFree() {
  if (g_fixedFile >= 0) ResCloseFile(g_fixedFile);
  g_fixedFile = -1;
}

// ---- the sound ----

FixedSound::FixedSound(FlightSoundManager* manager, FixedSoundRecord* entry) : SingleSampleSound(manager), entry_(entry) {}

FixedSound::~FixedSound() {
  SchedCancel(RepeatTimer, this);
  Stop();
  // The entry may already point to another sound, which must keep its link.
  if (entry_ && entry_->sound == this) entry_->sound = nullptr;
}

// Makes no sample itself; that waits until Update finds the listener within range.
int FixedSound::Start() {
  if (sample_) return 1;
  FlightSoundManager* m = GetManager();
  SetMode(m->GetViewKind());
  RegisterOnce();
  return 1;
}

void FixedSound::MakeSample() {
  FlightSoundManager* m = GetManager();
  if (sample_ || !entry_ || entry_->sampleId == 0 || !m->IsEnabled() || !m->GetMixer()) return;
  sample_ = SoundPlayResource(m->GetMixer(), entry_->sampleId, FlightSoundManager::SampleEndedHook, this);
  if (!sample_) return;
  sample_->SetGroup(0);
  AttachSample();
}

void FixedSound::Cancel() {
  if (sample_) sample_->Stop();
  // Cancelled after the stop, because the end of the sample can arm the timer again through
  // PlayAgain.
  SchedCancel(RepeatTimer, this);
  Release();
}

void FixedSound::Begin() {
  if (!sample_) return;
  // A short repeat delay is a loop without a gap: the sample itself loops.
  HoldSample(sample_, HOLD_INAUDIBLE, Looping() ? 1 : 0);
  // Sets volume, pitch and pan before the first frame is played, and lifts the hold if the sound
  // can be heard.
  Update();
  PlayTimed(&sample_, Looping() ? 1 : 0);
}

void FixedSound::StartPlaying() {
  MakeSample();
  wanted_ = 1;
  if (!sample_) return;
  HoldSample(sample_, HOLD_INAUDIBLE, Looping() ? 1 : 0);
  Begin();
}

void FixedSound::RepeatTimer(void* data) {
  auto* s = static_cast<FixedSound*>(data);
  // A sample that is already there is left to finish.
  if (!s->sample_) s->StartPlaying();
}

void FixedSound::Update() {
  if (!entry_) return;
  FlightSoundManager* m = GetManager();
  float lp[3] = {};
  SoundWorldPlace(m->GetListener(), lp, nullptr, nullptr);
  double d2 = 0;
  for (int i = 0; i < 3; ++i) d2 += double(entry_->position[i] - lp[i]) * (entry_->position[i] - lp[i]);
  if (std::sqrt(d2) > entry_->distance) {
    if (active_) {
      active_ = 0;
      SchedCancel(RepeatTimer, this);
    }
    // Cleared before the stop, so that the sample's end does not start it again.
    wanted_ = 0;
    if (sample_) sample_->Stop();
    return;
  }
  if (!active_) {
    // Active first: the first play's own update then places and sets it.
    active_ = 1;
    if (Looping()) {
      StartPlaying();
    } else {
      SchedCancel(RepeatTimer, this);
      // The delay is in milliseconds, so 2500 waits 2.5 seconds. A sound that does not loop also
      // waits this long before its first play.
      SchedAfter(RepeatTimer, this, entry_->delay / 1000.0);
      wanted_ = 1;
    }
    return;
  }
  if (!sample_) return;
  SoundFormat f;
  sample_->GetFormat(&f);
  int32_t frequency = f.framesPerSecond;
  int32_t volume = entry_->volume;
  int32_t pan = 0;
  m->ComputeSpatial(this, &frequency, &volume, &pan, nullptr);
  // Too faint to hear: held silent. Stopping it would end the sample, and a
  // sound that still wants to play makes a new one at once, frame after frame.
  if (static_cast<int64_t>(volume) + m->GetGroupVolume(0) + m->GetMasterVolume() < -10000) {
    HoldSample(sample_, HOLD_INAUDIBLE, Looping() ? 1 : 0);
    return;
  }
  ReleaseHold(sample_, HOLD_INAUDIBLE);
  // Applied after the test above, so the view's attenuation alone does not cause a hold.
  m->ApplyViewAttenuation(&volume, 0);
  sample_->SetVolume(volume);
  sample_->SetFrequency(frequency);
  sample_->SetPan(m->GetPanSign() * pan);
}

void FixedSound::MuteChanged(int flag) {
  if (!sample_) return;
  if (flag)
    HoldSample(sample_, HOLD_MUTED, Looping() ? 1 : 0);
  else
    ReleaseHold(sample_, HOLD_MUTED);
}

void FixedSound::GetPosition(int, float position[3], float velocity[3]) {
  for (int i = 0; i < 3; ++i) {
    position[i] = entry_ ? entry_->position[i] : 0.0f;
    velocity[i] = 0.0f;
  }
}

// The delay counts from the end of the last play, so the gap does not depend on the sample's
// length.
void FixedSound::PlayAgain() {
  if (!wanted_ || !entry_) return;
  if (!Looping()) {
    SchedCancel(RepeatTimer, this);
    SchedAfter(RepeatTimer, this, entry_->delay / 1000.0);
  } else {
    StartPlaying();
  }
  active_ = 1;
}

void FixedSound::SampleEnded(SoundSample* sample) {
  // A null sample counts as this sound's own. It has to be dropped first, since MakeSample does
  // nothing while sample_ is set.
  if (sample_ && (!sample || sample == sample_)) {
    DropSample();
  }
  // A timed play is carried on by TimedPlayEnded instead, and nothing restarts while the manager
  // is stopping everything.
  if (IsTimed(&sample_) || GetManager()->IsStoppingAll()) return;
  PlayAgain();
}

void FixedSound::TimedPlayEnded(SoundSample**) {
  if (wanted_) PlayAgain();
}
