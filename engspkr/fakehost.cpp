/*
 * Plays the host's part for the tests with constant tables of lambdas that carry no state of their
 * own. A Manager, an Identity and an Agent each point to their table, and the lambdas cast the
 * base pointer back to reach the test's data; runways and places are reached through the host
 * function table instead. Calls to the manager are recorded in the Manager itself, while config
 * and hostCalls are globals that nothing here resets between tests. Render turns the resulting
 * entries into text for comparison.
 */
#include "engspkr/fakehost.h"

#include <cstring>

namespace fakehost {

std::map<std::string, std::string> config;
int hostCalls = 0;

namespace {

// The downcast holds because only Manager's constructor hands out kManagerOps.
Manager* Self(VoiceManager* m) { return static_cast<Manager*>(m); }

// The lambdas are matched to the fields by position. The sound-group and dictionary loaders have
// the same signature, so swapping them would compile and only show in the recorded calls.
const VoiceManagerOps kManagerOps = {
    [](VoiceManager* m, RadioTextCallback cb) {
      Self(m)->calls.push_back("VoiceSetTextCallback");
      Self(m)->text = cb;
    },
    [](VoiceManager* m) { return Self(m)->text; },
    [](VoiceManager* m, RadioCompletionCallback cb) {
      Self(m)->calls.push_back("VoiceSetCompletionCallback");
      Self(m)->completion = cb;
    },
    [](VoiceManager* m) { return Self(m)->completion; },
    [](VoiceManager* m, VoiceTranslatorCallback cb) {
      Self(m)->calls.push_back("VoiceSetTranslatorCallback");
      Self(m)->translator = cb;
    },
    [](VoiceManager* m) { return Self(m)->translator; },
    [](VoiceManager* m, int32_t id) {
      Self(m)->calls.push_back("VoiceLoadSoundGroup " + std::to_string(id));
    },
    [](VoiceManager* m, int32_t id) {
      Self(m)->calls.push_back("LoadSampleDictionary " + std::to_string(id));
    },
    [](VoiceManager* m, int32_t id) -> const char* {
      auto it = Self(m)->texts.find(id);
      // The text belongs to the map, so the pointer lasts only until that caption is changed or
      // the Manager is destroyed.
      return it == Self(m)->texts.end() ? nullptr : it->second.c_str();
    },
    [](VoiceManager* m, int32_t voice, int32_t id) -> int32_t {
      auto it = Self(m)->samples.find(voice);
      // Looking up with find keeps a question about an unknown voice from adding an empty set for
      // it.
      return it != Self(m)->samples.end() && it->second.count(id) ? 1 : 0;
    },
    [](VoiceManager* m, float mhz) { Self(m)->frequency = mhz; },
    [](VoiceManager* m) { return Self(m)->frequency; },
    [](VoiceManager* m, const SpokenMessage* msg) { Self(m)->transmitted.push_back(*msg); },
};

// The order here is name, type, call-sign, unlike Aircraft's constructor, which takes the
// call-sign before the type. All three have the same signature, so the compiler would not notice a
// swap.
const ObjectIdentityOps kIdentityOps = {
    [](const ObjectIdentity* i) { return static_cast<const Identity*>(i)->name; },
    [](const ObjectIdentity* i) { return static_cast<const Identity*>(i)->type; },
    [](const ObjectIdentity* i) { return static_cast<const Identity*>(i)->callSign; },
};

const SpeakerAgentOps kAgentOps = {
    [](const SpeakerAgent* a) { return static_cast<const SpeakerRec::Agent*>(a)->role; },
    [](const SpeakerAgent* a) { return static_cast<const SpeakerRec::Agent*>(a)->voice; },
};

// The host's handle types are only labels here: the address is that of the test's own record, as
// given by its value(). Nothing checks for null.
const Runway* RunwayOf(const RunwayEnd* end) { return reinterpret_cast<const Runway*>(end); }
const PlaceRec* PlaceOf(const Place* p) { return reinterpret_cast<const PlaceRec*>(p); }

const Exetable kTable = {
    [](const RunwayEnd* e) {
      ++hostCalls;
      return RunwayOf(e)->heading;
    },
    [](const RunwayEnd* e) {
      ++hostCalls;
      return RunwayOf(e)->position;
    },
    [](const Place* p) {
      ++hostCalls;
      return PlaceOf(p)->soundGroup;
    },
    [](const Place* p) {
      ++hostCalls;
      return PlaceOf(p)->designation;
    },
    [](const Place* p) {
      ++hostCalls;
      return reinterpret_cast<const RunwayEnd*>(PlaceOf(p)->runway);
    },
    [](const char* name, char* buffer, int32_t length) -> int32_t {
      auto it = config.find(name);
      if (it == config.end()) return 0;
      if (buffer != nullptr && length > 0) {
        std::memset(buffer, 0, static_cast<size_t>(length));
        std::strncpy(buffer, it->second.c_str(), static_cast<size_t>(length));
      }
      // A known key answers 1 even with a null buffer or no length, so a caller can ask merely
      // whether it exists.
      return 1;
    },
    [](const char*) -> int32_t { return -1; },
    [](int32_t) {},
    [](Datapath*, const char*) {},
};

}  // namespace

Manager::Manager() : VoiceManager{&kManagerOps} {}

Aircraft::Aircraft(int32_t name, int32_t callSign, int32_t type) {
  identity.ops = &kIdentityOps;
  identity.name = name;
  identity.callSign = callSign;
  identity.type = type;
  // The object points at a member of the same Aircraft. A copy would still point into the
  // original, which is why copying is deleted.
  object.identity = &identity;
}

SpeakerRec::SpeakerRec(int8_t role, int32_t voice) {
  agent.ops = &kAgentOps;
  agent.role = role;
  agent.voice = voice;
  speaker.agent = &agent;
}

const Exetable& Table() { return kTable; }

std::string Render(const VoiceEntry* entries, int32_t count) {
  std::string out;
  for (int32_t i = 0; i < count; ++i) {
    const VoiceEntry& e = entries[i];
    if (!out.empty()) out += ' ';
    // Only the default branch looks at the variant, so marks and pauses never show one. Fragment
    // 900 with variant 1 becomes 900'.
    switch (e.id) {
      case kVoiceComma: out += ','; break;
      case kVoicePeriod: out += '.'; break;
      case kVoiceQuestion: out += '?'; break;
      case kVoiceExclamation: out += '!'; break;
      case kVoiceEllipsis: out += "..."; break;
      case kVoicePause: out += "p" + std::to_string(e.pause); break;
      default:
        // A negative id that matches no code above gets a # in front, so it stands out from real
        // fragments in a failed comparison.
        out += e.id < 0 ? "#" + std::to_string(e.id) : std::to_string(e.id);
        if (e.variant == 1) out += '\'';
        break;
    }
  }
  return out;
}

}  // namespace fakehost
