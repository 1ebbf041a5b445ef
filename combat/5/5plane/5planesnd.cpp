// The aircraft's continuous sounds: engine (jet or rotor) and gun. Each tick
// the sound effect asks its callback how loud each voice is and at what
// frequency (256: the sample's own), and the callback places it in stereo.
#include <cmath>

#include "5plane/5plane.h"

namespace {

// Without a camera the voices keep their last placement. The listener is passed as standing still,
// so only the aircraft's own velocity counts.
void Spatialise(SfxInstance* sound, Task* t) {
  CameraState* c = CameraGet(0);
  if (!c) return;
  const Vec still{0.0, 0.0, 0.0};
  SfxSpatialise(sound, t->position, t->velocity, c->position, still, c->orientation);
}

// A voice the effect does not have is skipped. A negative frequency leaves the pitch as it is.
void SetVoice(SfxInstance* sound, int32_t voice, int32_t volume, int32_t frequency) {
  if (voice >= sound->sfx.voiceCount) return;
  sound->sfx.voices[voice].volume = volume;
  if (frequency >= 0) sound->sfx.voices[voice].pitch = frequency;
}

}  // namespace

bool PlaneCockpitView() {
  CameraState* c = CameraGet(0);
  return c && c->viewMode >= 0 && c->viewMode <= 2;
}

// Three stretches that meet at their ends: volume runs 0, 128, 256 at throttle 0, 0.6 and 1.0, and
// frequency 128, 192, 224. At 0.8, u is 0.5, giving 192 and 208.
JetSoundLevels PlaneJetSoundLevels(double t, double maxThrottle) {
  double v, f, a = 0.0;
  if (t < 0.6) {
    v = 1.6666666666666667 * t * 128.0;
    f = 128.0 + 64.0 * 1.6666666666666667 * t;
  } else if (t <= 1.0) {
    const double u = (t - 0.6) * 2.5;
    v = 128.0 + u * 128.0;
    f = 32.0 * u + 192.0;
  } else {
    // Share of the afterburner range: 1.25 of 1.5 gives 0.5. A type without such a range takes
    // 1.0, which avoids dividing by zero.
    const double w = maxThrottle > 1.0 ? (t - 1.0) / (maxThrottle - 1.0) : 1.0;
    v = 256.0;
    f = 48.0 * w + 224.0;
    a = 256.0 * w;
  }
  return {int32_t(std::lround(v)), int32_t(std::lround(f)), int32_t(std::lround(a))};
}

// Reaches volume 224 at throttle 1.0, and 176 at 0.8; above 1.0 the rotor is silent.
RotorSoundLevels HeliRotorSoundLevels(double t) {
  double v, f;
  if (t < 0.6) {
    v = 1.6666666666666667 * t * 128.0;
    f = 64.0 * 1.6666666666666667 * t + 128.0;
  } else if (t <= 1.0) {
    const double u = (t - 0.6) * 2.5;
    v = 96.0 * u + 128.0;
    f = 32.0 * u + 192.0;
  } else {
    v = 0.0;
    f = 256.0;
  }
  return {int32_t(std::lround(v)), int32_t(std::lround(f))};
}

namespace {

// Both engine voices are set on each call, the unused one to volume 0, so a change of view
// switches from one to the other at the next update.
void JetVoices(SfxInstance* sound, Task* t, double throttle, double maxThrottle) {
  const JetSoundLevels l = PlaneJetSoundLevels(throttle, maxThrottle);
  // In the cockpit the engine is heard from inside, the afterburner at half.
  if (PlaneCockpitView()) {
    SetVoice(sound, 0, l.volume, l.frequency);
    SetVoice(sound, 1, 0, l.frequency);
    SetVoice(sound, 2, l.afterburner / 2, -1);
  } else {
    SetVoice(sound, 0, 0, l.frequency);
    SetVoice(sound, 1, l.volume, l.frequency);
    SetVoice(sound, 2, l.afterburner, -1);
  }
  Spatialise(sound, t);
}

void RotorVoices(SfxInstance* sound, Task* t, double throttle) {
  const RotorSoundLevels l = HeliRotorSoundLevels(throttle);
  SetVoice(sound, 0, PlaneCockpitView() ? l.volume / 2 : l.volume, l.frequency);
  Spatialise(sound, t);
}

}  // namespace

void PlaneJetSoundUpdate(SfxInstance* sound, Task* t) {
  const AircraftData* d = PlaneData(t);
  if (!d || !sound) return;
  JetVoices(sound, t, d->throttle, d->planeType->maxThrottle);
}

void HeliRotorSoundUpdate(SfxInstance* sound, Task* t) {
  const AircraftData* d = PlaneData(t);
  if (!d || !sound) return;
  RotorVoices(sound, t, d->throttle);
}

// A replica's throttle comes from a byte and ends at 1.0, so the afterburner level here is 0.
void PlaneReplicaJetSoundUpdate(SfxInstance* sound, Task* t) {
  double throttle = 0.0;
  const PlaneType* type = nullptr;
  if (!sound || !PlaneReplicaEngine(t, &throttle, &type)) return;
  JetVoices(sound, t, throttle, type->maxThrottle);
}

void HeliReplicaRotorSoundUpdate(SfxInstance* sound, Task* t) {
  double throttle = 0.0;
  const PlaneType* type = nullptr;
  if (!sound || !PlaneReplicaEngine(t, &throttle, &type)) return;
  RotorVoices(sound, t, throttle);
}

// Only places the sound; volume and pitch are left alone.
void PlaneGunSoundUpdate(SfxInstance* sound, Task* t) {
  if (sound && t) Spatialise(sound, t);
}
