// The voice manager: the flight sound manager's voice operations. It sets the
// voices up from the voice packs for each region, turns each transmission
// into a radio voice through the translator, keeps one queue of voices per
// frequency so that only the tuned and the guard frequency are heard, gives
// the reply menu the texts of messages and tokens, and passes log requests on
// to the voice library.
#pragma once
#include <cstdint>
#include <vector>

#include "engspkr/voiceabi.h"

class FlightSoundManager;
class RadioVoice;
class SoundObject;

constexpr int kVoiceSlots = 30;
constexpr int kVoicePacksMax = 20;
// The demo's general sounds hold the message clicks, the squelch and the
// fallback fragments under these ids.
constexpr int16_t kVoiceClickIds[3] = {9140, 9141, 9142};
constexpr int16_t kVoiceSquelchId = 9143;
constexpr int16_t kVoiceFallbackIds[3] = {9144, 9145, 9146};

struct VoiceListEntry {
  int32_t voice;
  float value;
};

// Callbacks.
void VoiceSetTextCallback(FlightSoundManager* m, RadioTextCallback callback);
RadioTextCallback VoiceGetTextCallback(FlightSoundManager* m);
void VoiceSetCompletionCallback(FlightSoundManager* m, RadioCompletionCallback callback);
RadioCompletionCallback VoiceGetCompletionCallback(FlightSoundManager* m);
void VoiceSetTranslatorCallback(FlightSoundManager* m, VoiceTranslatorCallback callback);
VoiceTranslatorCallback VoiceGetTranslatorCallback(FlightSoundManager* m);

// Voices.
int VoiceLoadSoundGroup(FlightSoundManager* m, int32_t id);
int32_t VoiceGetPause(FlightSoundManager* m, int32_t voice, int32_t code);
void VoiceLoadNames(FlightSoundManager* m, int32_t id);
const char* VoiceGetName(FlightSoundManager* m, int index);
const char* VoiceGetVoiceName(FlightSoundManager* m, int32_t voice);
std::vector<VoiceListEntry> VoiceListVoices(FlightSoundManager* m);
int VoiceHasSample(FlightSoundManager* m, int32_t voice, int32_t id);
// Whether the voice slot holds any phrase (a voice to speak with).
int VoiceHoldsPhrases(FlightSoundManager* m, int32_t voice);
int VoiceRadioBusy(FlightSoundManager* m);
int16_t VoicePickSample(FlightSoundManager* m, int32_t voice, int32_t id, int32_t alternative);
void VoiceSetUp(FlightSoundManager* m);
void VoiceTearDown(FlightSoundManager* m);
int VoicePackCount(FlightSoundManager* m);

// Frequencies and queues.
using VoiceFlushFn = void (*)(void* tag, void* argument);
void VoiceFlushFrequency(FlightSoundManager* m, float mhz, VoiceFlushFn function, void* argument);
void VoiceManagerStopCurrent(FlightSoundManager* m);
void VoiceSetGuardFrequency(FlightSoundManager* m, float mhz);
float VoiceGetGuardFrequency(FlightSoundManager* m);
void VoiceSetRadioFrequency(FlightSoundManager* m, float mhz);
float VoiceGetRadioFrequency(FlightSoundManager* m);
void VoiceTransmit(FlightSoundManager* m, const SpokenMessage* message);
// A radio voice is over: out of its queue, the next one heard.
void VoiceQueueVoiceEnded(FlightSoundManager* m, int32_t key, RadioVoice* voice);
void ClearVoiceQueues(FlightSoundManager* m);
// Once a frame: the heard voice reports its caption.
void VoiceUpdate(FlightSoundManager* m);
int VoiceQueueLength(FlightSoundManager* m, float mhz);
// The first voice of the tuned frequency's queue, or null.
RadioVoice* VoiceTunedVoice(FlightSoundManager* m);
SoundObject* VoiceSquelchSound(FlightSoundManager* m);

// Texts for the reply menu.
int32_t VoiceMessageText(FlightSoundManager* m, const SpokenMessage* message, const char** text);
const char* VoiceTokenText(FlightSoundManager* m, int32_t token, intptr_t value);

// The radio log.
void VoicePlayLog(FlightSoundManager* m);
void VoiceResetLog(FlightSoundManager* m);
void VoiceReplayLog(FlightSoundManager* m);

// The manager as the voice library sees it.
VoiceManager* VoiceManagerOf(FlightSoundManager* m);
// Frees the voice state of a manager (its destructor).
void VoiceStateFree(FlightSoundManager* m);
