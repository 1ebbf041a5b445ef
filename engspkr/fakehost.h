// A small stand-in for aerolune2 as engspkr sees it: the flight sound
// manager's voice operations, the host function table and the objects that
// arrive in tokens. Used by the translator's tests.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engspkr/voiceabi.h"

namespace fakehost {

struct Manager : VoiceManager {
  Manager();
  std::vector<std::string> calls;  // "VoiceSetTranslatorCallback", "VoiceLoadSoundGroup 3116", ...
  std::map<int32_t, std::set<int32_t>> samples;  // voice -> fragments it holds
  std::map<int32_t, std::string> texts;          // fragment -> caption text
  VoiceTranslatorCallback translator = nullptr;
  RadioCompletionCallback completion = nullptr;
  RadioTextCallback text = nullptr;
  float frequency = 0.0f;
  std::vector<SpokenMessage> transmitted;
};

struct Identity : ObjectIdentity {
  int32_t name = 0, type = 0, callSign = 0;
};

// An aircraft or facility: the token value is &object.
struct Aircraft {
  Aircraft(int32_t name, int32_t callSign, int32_t type);
  Aircraft(const Aircraft&) = delete;
  Aircraft& operator=(const Aircraft&) = delete;
  RadioObject object{};
  Identity identity;
  intptr_t value() const { return reinterpret_cast<intptr_t>(&object); }
};

struct Runway {
  float heading = 0.0f;
  int32_t position = 0;
  intptr_t value() const { return reinterpret_cast<intptr_t>(this); }
};

struct PlaceRec {
  int32_t soundGroup = 0;
  int32_t designation = 0;
  const Runway* runway = nullptr;
  intptr_t value() const { return reinterpret_cast<intptr_t>(this); }
};

struct SpeakerRec {
  SpeakerRec(int8_t role, int32_t voice);
  SpeakerRec(const SpeakerRec&) = delete;
  SpeakerRec& operator=(const SpeakerRec&) = delete;
  struct Agent : SpeakerAgent {
    int8_t role = 0;
    int32_t voice = 0;
  } agent;
  Speaker speaker{};
};

// The host table over the records above; config values come from `config`.
const Exetable& Table();
extern std::map<std::string, std::string> config;
extern int hostCalls;  // calls of the runway and place functions

inline RadioToken Tok(int32_t id, intptr_t value = 0) {
  return RadioToken{static_cast<int16_t>(id), value, 0};
}

// Entries in the grammar notation: fragment ids (a ' marks variant 1), "pN"
// for a pause of length N, and the marks , . ? ! ...
std::string Render(const VoiceEntry* entries, int32_t count);

}  // namespace fakehost
