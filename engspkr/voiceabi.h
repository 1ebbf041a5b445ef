// The boundary between aerolune2 and its voice library engspkr: the records
// that cross it, the host function table, the objects that arrive with a
// message and the flight sound manager's voice operations. Both sides include
// this header and nothing else of each other. Records are native (pointer-sized
// fields); operation tables are plain C function pointers taking their object
// first, so that the boundary does not depend on C++ class layout.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Host objects handed to engspkr. engspkr never owns or frees any of them.

struct RunwayEnd;  // the host's runway end; answered by host table entries 0 and 1
struct Place;      // the host's place handle; answered by host table entries 2 to 4
struct Datapath;   // the host's search path (RegionMakeDpath)

// Identity of an aircraft or facility: the fragment ids that speak it, 0 when
// the object has none.
struct ObjectIdentity;
struct ObjectIdentityOps {
  int32_t (*GetNameFragment)(const ObjectIdentity* self);
  int32_t (*GetTypeFragment)(const ObjectIdentity* self);
  int32_t (*GetCallSignFragment)(const ObjectIdentity* self);
};
struct ObjectIdentity {
  const ObjectIdentityOps* ops;
};

// What the value of an aircraft token (1008, 1013) or a facility token (1020)
// points to in live mode. The host keeps one inside each such object.
struct RadioObject {
  const ObjectIdentity* identity;  // null when the object has no identity
};

// The pilot or controller behind a speaker.
struct SpeakerAgent;
struct SpeakerAgentOps {
  // 0 player's pilot, 1 ground, 2 tower, 3 computer pilot, 5 radar, 6 ATIS, 7 unicom.
  int8_t (*GetSpeakerRole)(const SpeakerAgent* self);
  // ATIS 10, tower 11, ground 12, radar 13, unicom 14, pilots their own voice.
  int32_t (*GetVoiceNumber)(const SpeakerAgent* self);
};
struct SpeakerAgent {
  const SpeakerAgentOps* ops;
};

// The speaking object of a message.
struct Speaker {
  const SpeakerAgent* agent;
};

// ---------------------------------------------------------------------------
// Messages and translator output.

// One token of a radio message: phrase tokens 0 to 261, value tokens 1000 to
// 1022. The value is a number, or in live mode the address of a host object
// for tokens 1008 and 1013 (RadioObject), 1012 (Place), 1014 (RunwayEnd) and
// 1020 (RadioObject).
struct RadioToken {
  int16_t id;
  intptr_t value;
  int32_t extra;  // not read by the translator
};

// One output entry of the translator.
struct VoiceEntry {
  int32_t id;        // fragment id >= 0, or a code below
  const char* text;  // caption text of a mark (codes -1 to -4 and -6)
  int32_t pause;     // pause length of code -5
  int32_t variant;   // 0 the fragment's first recording, 1 its second
};

enum VoiceEntryCode : int32_t {
  kVoiceComma = -1,
  kVoicePeriod = -2,
  kVoiceQuestion = -3,
  kVoiceExclamation = -4,
  kVoicePause = -5,
  kVoiceEllipsis = -6,
};

// The translator writes at most this many entries per message.
inline constexpr int32_t kVoiceEntryMax = 100;

// A message handed to the manager's Transmit.
struct SpokenMessage {
  const Speaker* speaker;  // null for a replayed message
  int32_t voice;           // used when there is no speaker
  uint8_t role;
  float frequency;  // MHz
  const RadioToken* tokens;
  int32_t count;
  void* tag;  // handed back to the completion callback
};

// ---------------------------------------------------------------------------
// Callbacks held by the flight sound manager.

struct RadioWordTiming {
  int32_t charIndex;
  int32_t milliseconds;
};

// Translates one message: (speaker, tokens, token count, 100 cleared entries,
// count preset to 100) -> 0; the count comes back as the entries written.
using VoiceTranslatorCallback = int32_t (*)(const Speaker* speaker, const RadioToken* tokens,
                                            int32_t count, VoiceEntry* entries,
                                            int32_t* entryCount);
// Called with the message's tag once it has been spoken.
using RadioCompletionCallback = void (*)(void* tag);
// Caption of the message being spoken (tag, role name, position, caption,
// word timings, timing count).
using RadioTextCallback = void (*)(void* tag, const char* roleName, int32_t position,
                                   const char* caption, const RadioWordTiming* timings,
                                   int32_t timingCount);

// ---------------------------------------------------------------------------
// The flight sound manager's voice operations, as engspkr uses them. The host
// hands RegisterVoiceTranslator a VoiceManager whose table it fills.

struct VoiceManager;
struct VoiceManagerOps {
  void (*VoiceSetTextCallback)(VoiceManager* self, RadioTextCallback callback);
  RadioTextCallback (*VoiceGetTextCallback)(VoiceManager* self);
  void (*VoiceSetCompletionCallback)(VoiceManager* self, RadioCompletionCallback callback);
  RadioCompletionCallback (*VoiceGetCompletionCallback)(VoiceManager* self);
  void (*VoiceSetTranslatorCallback)(VoiceManager* self, VoiceTranslatorCallback callback);
  VoiceTranslatorCallback (*VoiceGetTranslatorCallback)(VoiceManager* self);
  void (*VoiceLoadSoundGroup)(VoiceManager* self, int32_t resourceId);
  void (*LoadSampleDictionary)(VoiceManager* self, int32_t resourceId);
  // Text of a fragment for captions; null when the dictionary lacks it.
  const char* (*GetSampleText)(VoiceManager* self, int32_t sampleId);
  // Non-zero when the voice (0 to 29) has a recording of the fragment.
  int32_t (*VoiceHasSample)(VoiceManager* self, int32_t voice, int32_t sampleId);
  void (*VoiceSetRadioFrequency)(VoiceManager* self, float mhz);
  float (*VoiceGetRadioFrequency)(VoiceManager* self);
  void (*VoiceTransmit)(VoiceManager* self, const SpokenMessage* message);
};
struct VoiceManager {
  const VoiceManagerOps* ops;
};

// ---------------------------------------------------------------------------
// The host function table, handed over once with LoadExetable.

struct Exetable {
  float (*RunwayGetMagHeading)(const RunwayEnd* end);  // degrees
  int32_t (*RunwayGetPosition)(const RunwayEnd* end);  // 'L', 'R', 'C', other or 0
  int32_t (*PlaceGetSoundGroup)(const Place* place);   // fragment id of the name, 0 none
  int32_t (*PlaceTaxiDesignation)(const Place* place); // letter or digit, 0 none
  const RunwayEnd* (*PlaceGetRunway)(const Place* place);
  int32_t (*config_get_raw)(const char* name, char* buffer, int32_t length);
  int32_t (*ResOpenResFile)(const char* fileName);
  void (*ResCloseFile)(int32_t slot);
  void (*RegionMakeDpath)(Datapath* out, const char* name);
};

// ---------------------------------------------------------------------------
// The nine exports of engspkr, bound by these names.

extern "C" {
using LoadTimingsFn = void (*)();
using RegisterVoiceTranslatorFn = void (*)(VoiceManager* manager);
using CleanupVoiceTranslatorFn = void (*)();
using PlayAILogFn = void (*)();
using ResetAILogFn = void (*)();
using ReplayAILogFn = void (*)();
using LogAITokensFn = void (*)(uint8_t role, int32_t voice, const RadioToken* tokens,
                               int32_t count);
// (token id, token value, 100 cleared entries, count) -> entries written.
using XLaterConvertAITokenFn = int32_t (*)(int32_t id, intptr_t value, VoiceEntry* entries,
                                           int32_t* entryCount);
using LoadExetableFn = void (*)(const Exetable* table);
}

// In order of binding.
inline constexpr const char* kVoiceExportNames[9] = {
    "LoadTimings_",  "RegisterVoiceTranslator_", "CleanupVoiceTranslator_",
    "PlayAILog_",    "ResetAILog_",              "ReplayAILog_",
    "LogAITokens_",  "XLaterConvertAIToken_",    "LoadExetable_",
};
