/*
 * Moves a volume, pan or frequency to a target in 33 ms steps. Start takes the present value as
 * the beginning, and each Step passes a new one to the target object through SetValue until Finish
 * sets the exact target, runs the end action and then the callback. The two derived classes only
 * translate get, set and stop into calls on a mixer group or a sample.
 */
#include "sound/ramp.h"

#include "sound/mixer.h"
#include "sound/sample.h"

void Ramp::Start(int32_t to, int32_t milliseconds, uint8_t action) {
  target = to;
  duration = milliseconds < 0 ? 0 : milliseconds;
  timeLeft = static_cast<uint32_t>(duration);
  endAction = action;
  if (!TargetAlive()) {
    timeLeft = 0;  // nothing to move: the ramp stays idle
    return;
  }
  current = start = GetValue();
  if (current == target || timeLeft == 0) {
    SetValue(target);
    current = target;
    timeLeft = 0;
    if (endAction == kRampEndStop) StopTarget();
    if (callback) callback(targetObject, callbackUser, this);
  }
}

// The time left is reduced before it divides, so the last steps may overshoot; the direction test
// then hands over to Finish, which sets the exact target. The result is read after the callback,
// which may have started the ramp again.
bool Ramp::Step() {
  if (timeLeft == 0) return false;
  int64_t value = current;
  if (timeLeft <= kRampTickMs) {
    value = target;
    timeLeft = 0;
  } else {
    timeLeft -= kRampTickMs;
    value += (static_cast<int64_t>(target) - value) * kRampTickMs / timeLeft;
  }
  bool reached = start <= target ? value >= target : value <= target;
  if (reached) {
    Finish();
  } else {
    current = static_cast<int32_t>(value);
    SetValue(current);
  }
  return timeLeft != 0;
}

void Ramp::Finish() {
  current = target;
  SetValue(target);
  timeLeft = 0;
  if (endAction == kRampEndStop) {
    StopTarget();
  } else if (endAction == kRampEndReturn) {
    // Swaps the ends for the way back. The action becomes a stop, so the ramp returns only once.
    int32_t old = target;
    target = start;
    start = old;
    timeLeft = static_cast<uint32_t>(duration);
    endAction = kRampEndStop;
  }
  if (callback) callback(targetObject, callbackUser, this);
}

GroupRamp::GroupRamp(SoundMixer* m, int g) : group(g), mixer(m) { targetObject = m; }

void GroupRamp::SetValue(int32_t value) {
  if (group == 8) {
    mixer->SetMasterVolume(value);
  } else {
    mixer->SetGroupVolume(group, value);
  }
}

int32_t GroupRamp::GetValue() {
  return group == 8 ? mixer->GetMasterVolume() : mixer->GetGroupVolume(group);
}

void GroupRamp::StopTarget() { mixer->StopGroup(group == 8 ? -1 : group); }

SampleRamp::SampleRamp(SoundSample* s, int p) : property(p), sample(s) { targetObject = s; }

void SampleRamp::SetValue(int32_t value) {
  switch (property) {
    case 0: sample->SetVolume(value); break;
    case 1: sample->SetPan(value); break;
    default: sample->SetFrequency(value); break;
  }
}

int32_t SampleRamp::GetValue() {
  switch (property) {
    case 0: return sample->GetVolume();
    case 1: return sample->GetPan();
    default: return sample->GetFrequency();
  }
}

void SampleRamp::StopTarget() { sample->Stop(); }

bool SampleRamp::TargetAlive() { return sample->IsAlive(); }
