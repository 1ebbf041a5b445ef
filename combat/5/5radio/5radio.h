// The radio: four speech channels, each speaking one queued message at a time
// in order of its key, phrase by phrase from the phrase samples
// ("SAMPLES\<keyword>.WAV"), between a start and an end beep. The message
// also goes to the local player's on-screen message list as it starts.
// Channels: 1 the wingmen and the calls to them, 2 the tower and the AWACS
// and the calls to them, 3 the cockpit's warnings (no beeps); 0 is unused.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "0task/0task.h"

constexpr int kRadioChannels = 4;
constexpr int kRadioQueueSize = 30;
constexpr int kRadioTextSize = 256;
// At most this many characters, so that "|CN_BEEPE|" fits behind the text.
constexpr int kRadioTextMax = 245;

struct SpeechMessage;
using RadioCheckFn = int32_t (*)(SpeechMessage* message);

struct SpeechMessage {
  char text[kRadioTextSize];
  int32_t key;     // the smallest key is spoken first
  int32_t tag;     // for the check callback (the wingmen's chatter code)
  int32_t value;   // handed to the on-screen message list
  int32_t noBeep;  // non-zero: no start and end beeps
  TaskHandle speaker;  // dropped when this task ended before the start
  int32_t delay;   // ticks at the head of the queue before the start
  RadioCheckFn check;  // null: always speak
};

// Appends a message to the channel's queue; a full queue (30) drops it. A
// text longer than 245 characters is cut after its last whole keyword (with
// a log line). Nothing is spoken now.
void RadioQueue(int32_t channel, const char* text, int32_t value, int32_t key, int32_t delay,
                Task* speaker, RadioCheckFn check, int32_t tag, int32_t noBeep);
// The radio task (a child of the play task, priority 4000): loads the samples.
void RadioTaskInit(Task* task);
void RadioTaskRun(Task* task);
void RadioTaskDestroy(Task* task);
int32_t RadioCheckAlways(SpeechMessage* message);
// 0..256: 0 for an ejected pilot or a paused game, 256 in the cockpit views
// or with "isShowMinimalStatus" and a player.
int32_t RadioSpeechLevel();
int32_t RadioFindPhrase(const char* keyword);

// Every keyword the callers can build must be in the phrase table; the
// callers' modules add theirs before the play starts. The check at play
// start names "MISC\PHRASE.FLP" and the first missing keyword, and ends the
// program (exit 1).
void RadioRequireKeywords(const std::vector<std::string>& keywords);
void RadioCheckKeywords();

// What tests read of a channel.
struct RadioChannelView {
  int32_t count;
  int32_t currentPhrase;  // -1 none
  int32_t done;
  bool speaking;          // a message has started and is not used up
  const SpeechMessage* messages;  // count of them, the first speaking or next
};
RadioChannelView RadioChannel(int32_t channel);
// Back to the program-start state: empty channels, no samples. For tests.
void RadioReset();

// What the aircraft, its controls, the sensors and the play set-up need of
// the radio's upper modules (wingmen, datalink, landing aids, radio command
// menu), which sit above the aircraft and install these. Null: nothing.
struct RadioCrewHooks {
  void (*wingmenStart)(Task* play, Task* player);  // reset, then the pilot's wingmen
  int32_t (*wingmanCount)();
  Task* (*wingmanGetTask)(int32_t slot);
  void (*wingmanRelease)(int32_t slot);
  void (*ifdlInit)();
  void (*ifdlRelease)();
  void (*ifdlTick)(Task* aircraft);
  void (*landingSelect)(Task* aircraft);
  void (*landingTick)(Task* aircraft);
  TaskFn menuTaskInit;
  bool (*menuOwnsKeys)();  // the radio command menu reads Ctrl with digits
  bool (*ejected)(const Task* player);  // the player is an ejected pilot
};
void RadioSetCrewHooks(const RadioCrewHooks* hooks);  // null clears them
const RadioCrewHooks& RadioCrew();
int32_t CrewWingmanCount();
Task* CrewWingmanTask(int32_t slot);
// What the aircraft calls through those hooks: the datalink's tick of a
// player's aircraft, the landing aids' tick and their runway choice (the
// "SLS" key and button), a wingman's release as its aircraft ends, the radio
// command menu task of a scenario game.
void DatalinkEvents(Task* aircraft);
void LandingApproachCheck(Task* aircraft);
void LandingAidsSelectRunway(Task* aircraft);
void WingmanRelease(int32_t slot);
void RadioMenuTaskInit(Task* task);
