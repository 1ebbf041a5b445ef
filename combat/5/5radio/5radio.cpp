/*
 * Queues radio messages on separate channels and speaks each as a chain of sampled phrases.
 * RadioQueue only appends; the per-tick RadioTaskRun advances the phrase that is sounding and,
 * once a channel is idle, sorts its queue, tests the head and starts it. A started message stays
 * at index 0 until its text is used up, because the channel's cursor points into that text. All
 * functions share one state object, which also holds the loaded samples and the hooks that the
 * small forwarding functions at the end call if they are set.
 */
#include "5radio/5radio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "0error/0error.h"
#include "0sound/0sound.h"
#include "0trace/0trace.h"
#include "3camera/3camera.h"
#include "5message/5message.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

constexpr const char* kSource = "5radio";

// Idle means a null cursor, currentPhrase -1 and done 1. Start clears done, and it stays 0 until
// the last phrase has ended, which keeps the queue from being sorted or started meanwhile.
struct SpeechChannel {
  int32_t count = 0;
  int32_t currentPhrase = -1;
  int32_t done = 1;
  const char* cursor = nullptr;  // into messages[0].text
  SpeechMessage messages[kRadioQueueSize] = {};
  SpeechSample slot;             // the sample sounding on this channel
  bool sounding = false;
};

struct RadioState {
  SpeechChannel channels[kRadioChannels];
  std::vector<SpeechSample> samples;  // one per phrase, in phrase order
  // Runs parallel to samples: an index is playable only if its flag is set.
  std::vector<bool> loaded;
  std::set<std::string> required;
  RadioCrewHooks crew{};
};

RadioState& R() {
  // Created on first use and never deleted, so it does not depend on the order of static
  // construction or destruction.
  static RadioState* r = new RadioState;
  return *r;
}

// Shifts the rest down by one, so the cursor must no longer point into the head's text. An empty
// queue is left alone.
void DropHead(SpeechChannel& c) {
  for (int32_t i = 1; i < c.count; ++i) c.messages[i - 1] = c.messages[i];
  if (c.count > 0) --c.count;
}

// Neighbour swaps until none is needed: equal keys keep their order.
void SortQueue(SpeechChannel& c) {
  // Keys 5, 3, 5 become 3, 5, 5, with the two fives in the order they were queued.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t i = 0; i + 1 < c.count; ++i)
      if (c.messages[i].key > c.messages[i + 1].key) {
        std::swap(c.messages[i], c.messages[i + 1]);
        swapped = true;
      }
  }
}

bool PlayPhrase(int32_t ch, SpeechChannel& c, int32_t index) {
  RadioState& r = R();
  // Set even if the phrase turns out silent, so the channel still counts as busy and moves on to
  // the next keyword at its next step.
  c.currentPhrase = index;
  if (index < 0 || index >= int32_t(r.samples.size()) || !r.loaded[size_t(index)]) {
    GameTrace("radio", "phrase %d %s silent", ch, PhraseGet(index) ? PhraseGet(index)->keyword : "?");
    return false;
  }
  // A copy of its own, so that one sample can sound on several channels.
  if (c.sounding) SpeechFree(&c.slot);
  c.slot = r.samples[size_t(index)];
  // The copied pointer is cleared so that the test after SpeechPlay reflects this channel's own
  // buffer and not the shared sample's.
  c.slot.buffer = nullptr;
  SpeechPlay(&c.slot, RadioSpeechLevel());
  c.sounding = c.slot.buffer != nullptr;
  GameTrace("radio", "phrase %d %s %u", ch, PhraseGet(index)->keyword, unsigned(c.slot.dataSize));
  return true;
}

// Takes the next keyword of the text at the cursor; false at its end.
bool NextPhrase(int32_t ch, SpeechChannel& c) {
  if (!c.cursor) return false;
  const char* p = c.cursor;
  // The bar itself lies above 'z', so this skips runs of separators and blanks together. With
  // "A|B|" the calls yield A, then B, then false.
  if (*p == '|') {
    while (*p && (*p < '!' || *p > 'z')) ++p;
    if (!*p) {
      c.cursor = p;
      c.currentPhrase = -1;
      return false;
    }
  }
  char keyword[kRadioTextSize];
  int n = 0;
  while (*p && *p != '|' && n < kRadioTextSize - 1) keyword[n++] = *p++;
  keyword[n] = 0;
  c.cursor = p;
  if (n == 0) {
    c.currentPhrase = -1;
    return false;
  }
  // A keyword that is in the table but has no sample is still consumed and passes silently; only
  // one absent from the table is fatal.
  const int32_t index = RadioFindPhrase(keyword);
  if (index < 0) FatalError(ErrorFormat("Phrase '%s' not found", keyword).c_str(), kSource, __LINE__);
  PlayPhrase(ch, c, index);
  return true;
}

// Whether the channel may start its next message.
bool ChannelStep(int32_t ch, SpeechChannel& c) {
  if (c.sounding) {
    // Polled before the pause test, so that the level, which is 0 while paused, still reaches a
    // sounding sample.
    if (SpeechPoll(&c.slot, RadioSpeechLevel())) {
      // still sounding
    } else {
      c.sounding = false;
      SpeechFree(&c.slot);
    }
  }
  if (SchedIsPaused()) return false;
  if (!c.cursor && c.currentPhrase == -1) return true;
  // While a message is being spoken done is 0, so this and the next return give false and hold
  // back the queue.
  if (c.sounding) return c.done != 0;
  if (NextPhrase(ch, c)) return c.done != 0;
  GameTrace("radio", "ended %d", ch);
  c.cursor = nullptr;
  c.done = 1;
  c.currentPhrase = -1;
  DropHead(c);
  // The channel is free in the same tick, so the next message can start without an idle tick
  // between them.
  return true;
}

void Start(int32_t ch, SpeechChannel& c) {
  SpeechMessage& m = c.messages[0];
  GameTrace("radio", "started %d \"%s\"", ch, m.text);
  // The on-screen list is given the text before the end beep's keyword is joined to it.
  MessageAddLocal(m.text, m.value);
  c.done = 0;
  c.currentPhrase = -1;
  c.cursor = m.text;
  if (!m.noBeep) {
    // The text has at most 245 characters, and the 10 of the end beep bring it to 255, leaving
    // room for the terminator.
    std::strncat(m.text, "|CN_BEEPE|", sizeof m.text - std::strlen(m.text) - 1);
    const int32_t beep = RadioFindPhrase("CN_BEEPS");
    if (beep < 0) FatalError("Phrase 'CN_BEEPS' not found", kSource, __LINE__);
    // The start beep is played directly and is not part of the text. The cursor already stands at
    // the text's beginning, so the first keyword follows when the beep ends.
    PlayPhrase(ch, c, beep);
  } else {
    NextPhrase(ch, c);
  }
}

}  // namespace

void RadioQueue(int32_t channel, const char* text, int32_t value, int32_t key, int32_t delay,
                Task* speaker, RadioCheckFn check, int32_t tag, int32_t noBeep) {
  if (channel < 0 || channel >= kRadioChannels || !text) return;
  SpeechChannel& c = R().channels[channel];
  // A message being spoken still occupies its slot, so 29 more can wait behind it.
  if (c.count >= kRadioQueueSize) {
    GameTrace("radio", "dropped %d \"%s\" full", channel, text);
    return;
  }
  SpeechMessage& m = c.messages[c.count];
  m = SpeechMessage{};
  // A longer text would leave no room for the end beep behind it (and overrun
  // the record): it is cut after its last whole keyword.
  size_t n = std::strlen(text);
  // With the last separator at 240, 240 characters stay. If there is none after the first
  // character, nothing stays, and the empty message ends without a phrase.
  if (n > size_t(kRadioTextMax)) {
    n = kRadioTextMax;
    while (n > 0 && text[n] != '|') --n;
    ReportWarning(ErrorFormat("radio: a message of %zu characters is cut to %zu: \"%.40s...\"",
                              std::strlen(text), n, text)
                      .c_str());
  }
  std::memcpy(m.text, text, n);
  m.text[n] = 0;
  m.key = key;
  m.tag = tag;
  m.value = value;
  m.noBeep = noBeep;
  // Without a speaker the handle stays cleared, which RadioTaskRun takes as no speaker to check.
  if (speaker) TaskHandleSet(&m.speaker, speaker);
  m.delay = delay;
  m.check = check;
  ++c.count;
  GameTrace("radio", "queued %d \"%s\" key %d delay %d", channel, m.text, key, delay);
}

int32_t RadioCheckAlways(SpeechMessage*) { return 1; }

// An exact, case-sensitive search from the front, so the first of two equal keywords wins.
int32_t RadioFindPhrase(const char* keyword) {
  for (int i = 0; i < PhraseCount(); ++i)
    if (std::strcmp(PhraseGet(i)->keyword, keyword) == 0) return i;
  return -1;
}

int32_t RadioSpeechLevel() {
  Task* player = TaskFindPlayer(TaskLocalMachine);
  // Ejection and pause are tested first and override every view. Without a player the ejection
  // test is skipped, and the cockpit views still give full level.
  if (player && R().crew.ejected && R().crew.ejected(player)) return 0;
  if (SchedIsPaused()) return 0;
  const CameraState* cam = CameraGet(0);
  if (cam && cam->viewMode >= 0 && cam->viewMode <= 2) return 256;
  const Session* s = SessionGet();
  if (s && s->isShowMinimalStatus && player) return 256;
  return 0;
}

void RadioTaskInit(Task* task) {
  // Runs before any sample is loaded, so a missing keyword is reported at the start of play and
  // not when it is first spoken.
  RadioCheckKeywords();
  task->run = &RadioTaskRun;
  task->destroy = &RadioTaskDestroy;
  RadioState& r = R();
  // Channels are silenced before the samples they were copied from are freed.
  for (SpeechChannel& c : r.channels) {
    if (c.sounding) SpeechFree(&c.slot);
    c.sounding = false;
    c.count = 0;
    c.currentPhrase = -1;
    c.done = 1;
    c.cursor = nullptr;
  }
  for (SpeechSample& s : r.samples) SpeechFree(&s);
  r.samples.assign(size_t(PhraseCount()), SpeechSample{});
  r.loaded.assign(size_t(PhraseCount()), false);
  for (int i = 0; i < PhraseCount(); ++i) {
    const char* keyword = PhraseGet(i)->keyword;
    // The separator " " is never spoken and names no file.
    bool named = *keyword != 0;
    // The keyword becomes a file name, so blanks and path separators rule it out. Such a phrase
    // keeps its index but stays unloaded and silent.
    for (const char* p = keyword; *p; ++p) named &= *p >= '!' && *p <= 'z' && *p != '\\' && *p != '/';
    if (!named) continue;
    std::snprintf(r.samples[size_t(i)].name, sizeof r.samples[size_t(i)].name, "%s", keyword);
    r.loaded[size_t(i)] = SpeechLoad(&r.samples[size_t(i)]);
  }
}

// Queued messages remain. With the sample list empty, every phrase index is out of range for
// PlayPhrase and stays silent.
void RadioTaskDestroy(Task*) {
  RadioState& r = R();
  for (SpeechChannel& c : r.channels) {
    if (c.sounding) SpeechFree(&c.slot);
    c.sounding = false;
  }
  for (SpeechSample& s : r.samples) SpeechFree(&s);
  r.samples.clear();
  r.loaded.clear();
}

void RadioTaskRun(Task*) {
  for (int32_t ch = 0; ch < kRadioChannels; ++ch) {
    SpeechChannel& c = R().channels[ch];
    if (!ChannelStep(ch, c) || c.count == 0) continue;
    // Sorted again on each idle tick, so a late message with a smaller key overtakes a head that
    // is still waiting out its delay.
    SortQueue(c);
    SpeechMessage& m = c.messages[0];
    // Only the head counts down, and it holds up those behind it. A delay of 3 takes three ticks
    // and the message starts on the fourth.
    if (m.delay != 0) {
      --m.delay;
      continue;
    }
    // Tested after the delay, so a speaker that ended while the message waited is noticed. The
    // following message gets its turn on the next tick.
    if (m.speaker.task && !TaskHandleValid(&m.speaker)) {
      GameTrace("radio", "dropped %d \"%s\" speaker", ch, m.text);
      DropHead(c);
      continue;
    }
    if (m.check && !m.check(&m)) {
      GameTrace("radio", "dropped %d \"%s\" check", ch, m.text);
      DropHead(c);
      continue;
    }
    Start(ch, c);
  }
}

void RadioRequireKeywords(const std::vector<std::string>& keywords) {
  // A set, so callers may register the same keyword more than once.
  for (const std::string& k : keywords) R().required.insert(k);
}

void RadioCheckKeywords() {
  for (const std::string& k : R().required)
    if (RadioFindPhrase(k.c_str()) < 0)
      FatalError(ErrorFormat("MISC\\PHRASE.FLP: the radio's keyword %s is not defined", k.c_str()).c_str(),
                 kSource, __LINE__);
}

// A channel out of range is clamped to the nearest one. The view points into the live queue, whose
// entries move with the next sort or drop.
RadioChannelView RadioChannel(int32_t channel) {
  const SpeechChannel& c = R().channels[std::clamp(channel, 0, kRadioChannels - 1)];
  return RadioChannelView{c.count, c.currentPhrase, c.done, c.cursor != nullptr, c.messages};
}

// Destroy stops the sounds and frees the samples, and the loop then empties the queues. Required
// keywords and crew hooks stay registered.
void RadioReset() {
  RadioTaskDestroy(nullptr);
  RadioState& r = R();
  for (SpeechChannel& c : r.channels) {
    c.count = 0;
    c.currentPhrase = -1;
    c.done = 1;
    c.cursor = nullptr;
  }
}

// The table is copied, so the caller's structure need not outlive the call.
void RadioSetCrewHooks(const RadioCrewHooks* hooks) { R().crew = hooks ? *hooks : RadioCrewHooks{}; }
const RadioCrewHooks& RadioCrew() { return R().crew; }
// Without a hook the count is 0, so a loop over the wingmen simply does not run.
int32_t CrewWingmanCount() { return R().crew.wingmanCount ? R().crew.wingmanCount() : 0; }
Task* CrewWingmanTask(int32_t slot) { return R().crew.wingmanGetTask ? R().crew.wingmanGetTask(slot) : nullptr; }
void DatalinkEvents(Task* a) {
  if (R().crew.ifdlTick) R().crew.ifdlTick(a);
}
void LandingApproachCheck(Task* a) {
  if (R().crew.landingTick) R().crew.landingTick(a);
}
void LandingAidsSelectRunway(Task* a) {
  if (R().crew.landingSelect) R().crew.landingSelect(a);
}
void WingmanRelease(int32_t slot) {
  if (R().crew.wingmanRelease) R().crew.wingmanRelease(slot);
}
void RadioMenuTaskInit(Task* task) {
  if (R().crew.menuTaskInit) R().crew.menuTaskInit(task);
}
