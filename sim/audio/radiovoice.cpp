/*
 * Speaks one radio transmission and sees that its end is reported, whether or not it can be heard.
 * Begin plays a streamed sample built from the items, or, when there is none, schedules EndTimer
 * for the remaining duration. Both routes lead to SampleEnded, which lets go of the sample and
 * tells the frequency's queue, unless a timed play is pending and TimedPlayEnded will do so. The
 * destructor then passes on the message's tag. The rest keeps a linked list of uncontrolled
 * aircraft.
 */
#include "audio/radiovoice.h"

#include <algorithm>

#include "audio/flsndmgr.h"
#include "audio/voicemgr.h"
#include "shell/gametime.h"
#include "sound/sample.h"

namespace {

RadioFreeHook g_freeHook = nullptr;

struct UncontrolledNode {
  void* aircraft;
  UncontrolledNode* next;
};
UncontrolledNode* g_uncontrolled = nullptr;
UncontrolledLeaveFn g_leave = nullptr;

}  // namespace

RadioVoice::RadioVoice(FlightSoundManager* manager, int32_t speaker, int32_t pitchOffset, const SpokenMessage* message,
                       std::vector<SoundItem> items, int32_t duration, std::vector<VoiceEntry> entries,
                       int32_t noCaption)
    : SoundObject(manager),
      items_(std::move(items)),
      speaker_(speaker),
      duration_(duration),
      entries_(std::move(entries)),
      pitchOffset_(pitchOffset),
      noCaption_(noCaption) {
  if (message) {
    tag_ = message->tag;
    if (message->speaker && message->speaker->agent && message->speaker->agent->ops &&
        message->speaker->agent->ops->GetSpeakerRole)
      roleName_ = VoiceGetName(manager, message->speaker->agent->ops->GetSpeakerRole(message->speaker->agent));
  }
  // The channel's next call waits for this one's end.
  EndOnGameClock();
}

// EndTimer holds a bare pointer to this voice, so it is cancelled first. The tag goes to one
// receiver at most: the completion callback if SampleEnded set handToManager_, otherwise the free
// hook, as for an aborted voice.
RadioVoice::~RadioVoice() {
  if (endScheduled_) SchedCancel(EndTimer, this);
  if (sample_) {
    SoundProgramDisown(sample_);
    GetManager()->RemoveSampleOwner(sample_);
    sample_->Release();
    sample_ = nullptr;
  }
  if (tag_) {
    RadioCompletionCallback done = VoiceGetCompletionCallback(GetManager());
    if (handToManager_ && done) {
      done(tag_);
    } else if (g_freeHook) {
      g_freeHook(tag_);
    }
  }
}

void RadioVoice::AttachSample() {
  if (sample_) GetManager()->SetSampleOwner(sample_, this);
}

int RadioVoice::DetachSample() {
  if (sample_) GetManager()->RemoveSampleOwner(sample_);
  return 0;
}

// A sample that is not yet playing, or none at all, counts as having the whole duration_ left, so
// silent voices and holds can still be timed.
int32_t RadioVoice::GetSampleTimeLeft(SoundSample* sample) {
  uint8_t state = 0;
  if (sample) sample->GetState(&state, nullptr);
  return sample && state == kSamplePlaying ? sample->GetTimeLeft() : duration_;
}

void RadioVoice::Cancel() {
  if (sample_) {
    sample_->Stop();
  } else {
    SampleEnded(nullptr);
  }
}

void RadioVoice::MakeSample() {
  FlightSoundManager* m = GetManager();
  if (sample_ || items_.empty() || !m->IsEnabled() || !m->GetMixer()) return;
  // Sized once, before its address is handed to the program, since a later resize could move it.
  // With 2000 ms the buffer is 44100 + 1024 = 45124 bytes.
  if (stream_.empty()) stream_.resize(static_cast<size_t>(m->GetStreamMilliseconds()) * 22050 / 1000 + 1024);
  sample_ = SoundPlayItems(m->GetMixer(), items_.data(), static_cast<int>(items_.size()), stream_.data(),
                           static_cast<uint32_t>(stream_.size()), FlightSoundManager::SampleEndedHook, this);
  if (!sample_) return;
  sample_->SetGroup(1);
  AttachSample();
}

void RadioVoice::EndTimer(void* data) {
  auto* v = static_cast<RadioVoice*>(data);
  // Cleared before SampleEnded, which may destroy the voice; v must not be touched after that
  // call.
  v->endScheduled_ = false;
  v->SampleEnded(nullptr);
}

void RadioVoice::Begin() {
  begun_ = true;
  FlightSoundManager* m = GetManager();
  if (!sample_) {
    // The speech ran out during a silent hold: with a duration of 4000 and a resume offset of 5000
    // nothing is left to play.
    if (resumeOffset_ && duration_ < resumeOffset_) {
      SampleEnded(nullptr);
      return;
    }
    if (m->GetMixer()) {
      MakeSample();
      if (sample_) sample_->SetVolume(speaker_ == m->GetCurrentVoice() ? -1 : -100);
    }
  }
  if (sample_) {
    if (pitchOffset_) {
      SoundFormat f;
      sample_->GetFormat(&f);
      sample_->SetFrequency(f.framesPerSecond + pitchOffset_);
    }
    if (resumeOffset_) {
      sample_->SetPosition(sample_->MsToFrames(static_cast<uint32_t>(resumeOffset_)));
      resumeOffset_ = 0;
    }
    PlayTimed(&sample_, 0);
    // Measured only after PlayTimed, because GetSampleTimeLeft answers duration_ until the sample
    // is playing. Advance stretches the word timings to this length.
    measured_ = static_cast<float>(GetSampleTimeLeft(sample_));
    return;
  }
  measured_ = static_cast<float>(duration_ - resumeOffset_);
  // No sound (none at all, or none to be made of these fragments): the
  // transmission passes silently in the time it takes. A voice left waiting
  // would hold its frequency's queue for ever.
  if (endScheduled_) SchedCancel(EndTimer, this);
  endScheduled_ = true;
  // A transmission of 4000 ms resumed at 1500 ends 2.5 seconds from now.
  SchedAfter(EndTimer, this, measured_ / 1000.0);
}

// Runs after the timed entry is removed. finished_ keeps the queue from being told twice, or after
// Finish has closed the voice.
void RadioVoice::TimedPlayEnded(SoundSample**) {
  if (finished_ || GetManager()->IsStoppingAll()) return;
  finished_ = 1;
  VoiceQueueVoiceEnded(GetManager(), frequencyKey, this);
}

void RadioVoice::MuteChanged(int flag) {
  if (flag) {
    HoldSample(sample_, HOLD_MUTED, 0);
  } else {
    ReleaseHold(sample_, HOLD_MUTED);
  }
}

// The hold runs its own timer for the remaining time, so EndTimer must not end the voice as well.
void RadioVoice::HoldStarted(SoundSample*) {
  if (!GetManager()->GetMixer() && endScheduled_) {
    SchedCancel(EndTimer, this);
    endScheduled_ = false;
  }
}

// A real sample simply carries on. A voice without one begins again from the time already spent in
// the hold.
void RadioVoice::HoldEnded(SoundSample* sample, int32_t milliseconds) {
  if (sample) return;
  resumeOffset_ = milliseconds;
  Begin();
}

void RadioVoice::GetPosition(int, float position[3], float velocity[3]) {
  std::fill(position, position + 3, 0.0f);
  std::fill(velocity, velocity + 3, 0.0f);
}

void RadioVoice::SampleEnded(SoundSample*) {
  FlightSoundManager* m = GetManager();
  AddRef();  // the queue may release this voice below
  const int stopping = m->IsStoppingAll();
  if (sample_) {
    SoundSample* s = sample_;
    // Holds are found by the sample's pointer, so they are dropped, and their timers cancelled,
    // before the reference is given up.
    ForgetSample(s);
    m->RemoveSampleOwner(s);
    sample_ = nullptr;
    s->Release();
  }
  if (!stopping) {
    handToManager_ = !aborted_ && VoiceGetCompletionCallback(m) ? 1 : 0;
    // Timed entries are keyed by the address of sample_, so the test still works with the pointer
    // cleared. If one is pending, TimedPlayEnded tells the queue instead, at the recorded moment.
    if (!finished_ && !IsTimed(&sample_)) {
      queueTold_ = 1;
      VoiceQueueVoiceEnded(m, frequencyKey, this);
    }
  }
  Release();
}

void RadioVoice::BuildCaption() {
  if (captionBuilt_ || entries_.empty()) return;
  caption_.clear();
  timings_.clear();
  int32_t time = 0;
  for (const VoiceEntry& e : entries_) {
    if (e.id < 0) {
      if (e.text) caption_ += e.text;
      continue;
    }
    // Each fragment notes its caption offset and start time; a closing entry marks the end. "turn"
    // (400 ms) and "left" (600 ms) give {0,0}, {5,400}, {10,1000}, counting the space before each
    // word. Entries with a negative id add text but no time.
    timings_.push_back({static_cast<int32_t>(caption_.size()), time});
    int32_t length = 0;
    if (const char* text = GetManager()->GetSampleTextAndLength(e.id, &length)) {
      caption_ += ' ';
      caption_ += text;
      time += length;
    }
  }
  timings_.push_back({static_cast<int32_t>(caption_.size()), time});
  captionBuilt_ = true;
}

void RadioVoice::Advance(int active) {
  RadioTextCallback callback = VoiceGetTextCallback(GetManager());
  if (noCaption_ || !callback) return;
  if (!active) {
    callback(tag_, roleName_, queueTold_ ? -2 : -1, nullptr, nullptr, 0);
    return;
  }
  BuildCaption();
  if (!captionBuilt_) return;
  if (timings_.size() > 1 && measured_ > 0.001f && sample_ && rescalePending_) {
    // Done once, or the factor would be applied again on each call. Timings ending at 1000 with
    // 1500 ms measured get a scale of 1.5, so a word at 400 moves to 600.
    rescalePending_ = 0;
    const int32_t last = timings_.back().milliseconds;
    if (last != 0) {
      // The words spread over the real length of the speech.
      const float scale = measured_ / static_cast<float>(last);
      for (RadioWordTiming& t : timings_) t.milliseconds = static_cast<int32_t>(static_cast<float>(t.milliseconds) * scale);
    }
  }
  int32_t position = 0;
  if (sample_) {
    const int32_t rate = sample_->GetFrequency();
    // Multiplied in 64 bits: in 32 the product would overflow past 4294967 frames, about 195
    // seconds at 22050 a second.
    position = rate > 0 ? static_cast<int32_t>(static_cast<uint64_t>(sample_->GetPosition()) * 1000 / static_cast<uint32_t>(rate)) : 0;
  } else if (!GetManager()->GetMixer()) {
    position = resumeOffset_;
  }
  callback(tag_, roleName_, position, caption_.c_str(), timings_.data(), static_cast<int32_t>(timings_.size()));
}

RadioFreeHook RadioVoiceGetFreeHook() { return g_freeHook; }
void RadioVoiceSetFreeHook(RadioFreeHook hook) { g_freeHook = hook; }

void UncontrolledAircraftSetLeave(UncontrolledLeaveFn leave) { g_leave = leave; }

void UncontrolledAircraftAdd(void* aircraft) { g_uncontrolled = new UncontrolledNode{aircraft, g_uncontrolled}; }

void UncontrolledAircraftRemove(void* aircraft) {
  // Walking the links rather than the nodes lets the head be unlinked like any other node. Only
  // the first match goes, so an aircraft added twice needs two removals.
  for (UncontrolledNode** p = &g_uncontrolled; *p; p = &(*p)->next) {
    if ((*p)->aircraft == aircraft) {
      UncontrolledNode* n = *p;
      *p = n->next;
      delete n;
      return;
    }
  }
}

void UncontrolledAircraftEndAll() {
  while (g_uncontrolled) {
    UncontrolledNode* first = g_uncontrolled;
    if (g_leave) g_leave(first->aircraft);
    // A leave operation that left the node in place would keep this loop
    // forever: the node goes here then.
    if (g_uncontrolled == first) {
      // Reached also when no leave operation is set, so the list empties either way.
      g_uncontrolled = first->next;
      delete first;
    }
  }
}

int UncontrolledAircraftCount() {
  int n = 0;
  for (UncontrolledNode* p = g_uncontrolled; p; p = p->next) ++n;
  return n;
}
