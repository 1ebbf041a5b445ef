// The simulated radio: one channel per 25 kHz step from 118.000 MHz. Agents
// join channels and build transmissions token by token; the channel queues
// them by priority, has the audible ones spoken one after another, delivers
// each to its listeners once heard, watches the exchanges a controller opens
// (calls again, repeats, gives up) and has two overlapping calls said again.
#pragma once
#include <cstdint>
#include <vector>

#include "engspkr/voiceabi.h"

class RadioAgent;
struct ScheduledStep;

constexpr int32_t kRadioSlots = 720;

// Listener codes besides an agent.
RadioAgent* RadioEveryone();  // -1: every agent on the channel
RadioAgent* RadioGeneral();   // -3: a general call
bool RadioIsAgent(const RadioAgent* listener);

struct RadioTok {
  int16_t id = 0;
  intptr_t value = 0;  // agents by id, place handles owned (1012), runway ends
};

enum : uint8_t { kTxBuilding = 2, kTxEnded = 4, kTxPlayed = 6 };
// An exchange's resume step is the one waiting for its answer (RadioAwaitReply).

struct RadioTransmission {
  ScheduledStep* waiter = nullptr;  // a turn request's sequence
  ScheduledStep* resume = nullptr;  // resumed once heard
  std::vector<RadioTok> tokens;
  RadioAgent* speaker = nullptr;
  RadioAgent* listener = nullptr;
  int8_t priority = 0;   // lower is more urgent, -16..15
  int8_t asked = 0;      // the priority a turn request asked for
  uint8_t stage = 0;     // watchdog stage 0..3; 15 not watched
  bool answer = false;   // closes the current exchange
  uint8_t state = kTxBuilding;
  bool silent = false;
  bool blocked = false;  // cut before it was heard: said again, never delivered
  int32_t refs = 1;
  uint32_t serial = 0;
};

struct RadioParticipant {
  RadioAgent* agent = nullptr;
  bool listening = true;
  int32_t spoken = 0;
  RadioTransmission* lastHeard = nullptr;
};

struct RadioChannel {
  std::vector<RadioParticipant> participants;  // newest first
  RadioAgent* controller = nullptr;
  std::vector<RadioTransmission*> playing;
  std::vector<RadioTransmission*> waiting;  // the one being built at the front
  RadioTransmission* exchange = nullptr;
  bool composing = false;
  bool answered = false;
  double frequency = 0.0;
  uint8_t state = 0;  // 0 idle, 1 playing, 2 pausing
  RadioAgent* caller = nullptr;
  bool watchdogPending = false;
};

// What the radio hands its transmissions to (the voice manager in the
// program). `transmit` answers false when nothing will be spoken; the radio
// then delivers the transmission at once as a silent one.
struct RadioVoiceSink {
  bool (*transmit)(const SpokenMessage* message) = nullptr;
  // The pilot's reply menu takes the candidate built while composing.
  void (*replyCandidate)(RadioChannel* channel, RadioTransmission* transmission) = nullptr;
  // The pilot's reply menu is to be shown again.
  void (*refreshMenu)(RadioChannel* channel) = nullptr;
  // Microphone clicks heard by a controller: runway lights up for the count.
  void (*clicks)(RadioAgent* listener, int32_t count) = nullptr;
  // The player's pilot and its tuned frequency (the traffic view target).
  RadioAgent* (*pilot)() = nullptr;
  bool (*playerPosition)(double out[3]) = nullptr;
  // One trace line (kind "radio" or "voice").
  void (*trace)(const char* kind, const char* line) = nullptr;
};
void RadioSinkSet(const RadioVoiceSink& sink);
const RadioVoiceSink& RadioSink();

int32_t RadioSlotOf(double mhz);  // -1: no channel
RadioChannel* RadioChannelForFrequency(double mhz);
void RadioChannelJoin(RadioChannel* channel, RadioAgent* agent);
void RadioChannelLeave(RadioChannel* channel, RadioAgent* agent);
RadioParticipant* RadioChannelMute(RadioChannel* channel, RadioAgent* agent);
RadioAgent* RadioChannelGetController(const RadioChannel* channel);
void RadioChannelSetController(RadioChannel* channel, RadioAgent* agent);
double RadioChannelGetFrequency(const RadioChannel* channel);
// An agent going away: out of every channel.
void RadioAgentGone(RadioAgent* agent);
RadioParticipant* RadioParticipantOf(RadioChannel* channel, const RadioAgent* agent);

RadioTok* RadioTransmitStart(RadioChannel* channel, RadioAgent* speaker, RadioAgent* listener, int32_t priority);
RadioTok* RadioAddToken(RadioChannel* channel, int32_t id, intptr_t value);
// Agent-valued tokens (1008, 1013, 1020) carry the agent's id.
RadioTok* RadioAddAgentToken(RadioChannel* channel, int32_t id, const RadioAgent* agent);
// A 1012 token holding a copy of the place handle.
RadioTok* RadioAddPlaceToken(RadioChannel* channel, const struct PlaceHandle* place);
RadioTransmission* RadioBuilding(RadioChannel* channel);
void RadioTransmissionSetSilent(RadioChannel* channel, bool silent);
void RadioSetResume(RadioChannel* channel, ScheduledStep* step);
void RadioTransmitEnd(RadioChannel* channel);
// The tokens as the voice reads them: agents by their name components (null
// once gone), places and runways by their records.
std::vector<RadioToken> RadioFlatTokens(const RadioTransmission* transmission);
void RadioTransmissionPlay(RadioChannel* channel, RadioTransmission* transmission);
void RadioChannelFree(RadioChannel* channel);

void RadioStart();
void RadioStop();
void RadioShutdown();
bool RadioPaused();
float RadioExpectTime();
void RadioSetExpectTime(float seconds);

// The voice manager's completion callback and the radio voices' free hook.
void RadioVoiceFinished(void* tag);
void RadioVoiceReleased(void* tag);

// A transmission's references.
void RadioTransmissionRef(RadioTransmission* t);
void RadioTransmissionDrop(RadioTransmission* t);
RadioTransmission* RadioTransmissionCopy(const RadioTransmission* t);
int32_t RadioLiveTransmissions();

// The world object of the aircraft last named near the player (0: none).
int32_t RadioTrafficViewAgent();

// Arbitration (the turns agents ask of a channel).
bool RadioChannelCanSpeak(const RadioChannel* channel, int32_t priority);
void RadioRequestTurn(RadioChannel* channel, ScheduledStep* waiter, int32_t priority, bool standBy,
                      RadioAgent* speaker, RadioAgent* listener);
void RadioRequestTurnSimple(RadioChannel* channel, ScheduledStep* waiter, int32_t priority);
void RadioCancelTurn(RadioChannel* channel, int32_t (*function)(ScheduledStep*), void* data);
void RadioAwaitReply(RadioChannel* channel, ScheduledStep* step);
bool RadioAnswered(const RadioChannel* channel);
bool RadioAwaitsReplyFrom(const RadioChannel* channel, const RadioAgent* agent);
bool RadioIsCalledAgain(const RadioChannel* channel, const RadioAgent* pilot);
bool RadioHasTrafficCall(const RadioChannel* channel, const RadioAgent* pilot);
void RadioContactCall(RadioChannel* channel, RadioAgent* pilot, RadioAgent* controller);
void RadioClicks(RadioChannel* channel, RadioAgent* speaker, RadioAgent* listener, int32_t priority, int32_t count);
void RadioReadBack(RadioChannel* channel, RadioAgent* aircraft, RadioAgent* controller, int32_t mode);
int32_t CompassQuadrant(double degrees);
