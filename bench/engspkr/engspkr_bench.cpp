// The voice library's translator on the short messages a flight sends most
// (2 to 5 tokens: a call-sign and a phrase, a readback of one value), through
// the translator entry the flight sound manager calls, in messages per second.
// The host side is a minimal one (a flat table of the voices' samples), so the
// figure is the translator's own work. A second case names one message for
// the profile.
#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include <cstdint>
#include <vector>

#include "engspkr/exelayer.h"
#include "engspkr/frame.h"
#include "engspkr/timing.h"
#include "engspkr/voiceabi.h"

namespace {

// --- A minimal host. ----------------------------------------------------------

struct Identity : ObjectIdentity {
  int32_t name = 0, type = 0, callSign = 0;
};
// The casts hold because this table is only ever attached to an Identity. The entries are matched
// by position: name, type, call sign.
const ObjectIdentityOps kIdentityOps = {
    [](const ObjectIdentity* i) { return static_cast<const Identity*>(i)->name; },
    [](const ObjectIdentity* i) { return static_cast<const Identity*>(i)->type; },
    [](const ObjectIdentity* i) { return static_cast<const Identity*>(i)->callSign; },
};
struct Aircraft {
  // The parameters run name, call sign, type, unlike the fields of Identity, so Aircraft{0, 910,
  // 920} has call sign 910 and type 920. The object keeps a pointer to its own identity member, so
  // a copied or moved Aircraft would still point into the old one.
  Aircraft(int32_t name, int32_t callSign, int32_t type) {
    identity.ops = &kIdentityOps;
    identity.name = name;
    identity.callSign = callSign;
    identity.type = type;
    object.identity = &identity;
  }
  RadioObject object{};
  Identity identity;
  // A token carries the object's address as an integer, so the Aircraft must stay in place for as
  // long as a token naming it is used.
  intptr_t value() const { return reinterpret_cast<intptr_t>(&object); }
};

struct Agent : SpeakerAgent {
  int8_t role = 0;
  int32_t voice = 0;
};
const SpeakerAgentOps kAgentOps = {
    [](const SpeakerAgent* a) { return static_cast<const Agent*>(a)->role; },
    [](const SpeakerAgent* a) { return static_cast<const Agent*>(a)->voice; },
};
struct SpeakerRec {
  // The speaker points at the agent beside it, so a SpeakerRec must not be copied or moved once
  // built.
  SpeakerRec(int8_t role, int32_t voice) {
    agent.ops = &kAgentOps;
    agent.role = role;
    agent.voice = voice;
    speaker.agent = &agent;
  }
  Agent agent;
  Speaker speaker{};
};

// Every voice holds the name fragment 900 and nothing else of the world below.
const VoiceManagerOps kManagerOps = {
    [](VoiceManager*, RadioTextCallback) {},
    [](VoiceManager*) -> RadioTextCallback { return nullptr; },
    [](VoiceManager*, RadioCompletionCallback) {},
    [](VoiceManager*) -> RadioCompletionCallback { return nullptr; },
    [](VoiceManager*, VoiceTranslatorCallback) {},
    [](VoiceManager*) -> VoiceTranslatorCallback { return nullptr; },
    [](VoiceManager*, int32_t) {},
    [](VoiceManager*, int32_t) {},
    [](VoiceManager*, int32_t id) -> const char* { return id == 930 ? "Cessna" : nullptr; },
    [](VoiceManager*, int32_t, int32_t id) -> int32_t { return id == 900 ? 1 : 0; },
    [](VoiceManager*, float) {},
    [](VoiceManager*) { return 0.0f; },
    [](VoiceManager*, const SpokenMessage*) {},
};
VoiceManager g_manager{&kManagerOps};

RadioToken Tok(int32_t id, intptr_t value = 0) {
  return RadioToken{static_cast<int16_t>(id), value, 0};
}

struct Message {
  int8_t role;
  int32_t voice;
  std::vector<RadioToken> tokens;
};

// Owns both the aircraft and the messages whose tokens hold their addresses, so use it where it
// was built: tokens in a copy would still refer to the first World's aircraft.
struct World {
  Aircraft a{900, 0, 0};
  Aircraft b{0, 910, 920};
  Aircraft cessna{0, 0, 930};
  std::vector<Message> messages;
  // The resets run first, ahead of the timings and the registration, so that each benchmark sets
  // up the translator's shared state afresh.
  World() {
    engspkr::ResetTranslatorState();
    engspkr::ResetTimingData();
    // Each pause id gets its own number as its timing in every row, so id 5 holds 5.
    for (auto& row : engspkr::timing_data)
      for (int id = 0; id < engspkr::kTimingPauseIds; ++id) row[id] = static_cast<int16_t>(id);
    // Set by hand because the table was filled in place rather than loaded.
    engspkr::bTimingsLoaded = true;
    engspkr::RegisterVoiceTranslator(&g_manager);
    // Both use token 1008 and differ only in the identity behind it: A has just the name 900, B a
    // call sign and a type.
    const RadioToken A = Tok(1008, a.value()), B = Tok(1008, b.value());
    const RadioToken end = Tok(1021), freq = Tok(1006, 4860);
    // Eight messages of 3, 4, 4, 4, 2, 5, 4 and 2 tokens, 28 in all. Their positions are the
    // arguments of BM_OneMessage, so a change in their number must be matched in its DenseRange.
    messages = {
        {2, 11, {A, Tok(45), end}},                      // tower: a phrase and sign-off
        {2, 11, {A, Tok(17), Tok(1013, cessna.value()), Tok(105)}},
        {2, 11, {A, Tok(91), Tok(211), end}},
        {2, 11, {A, Tok(140), freq, end}},
        {0, 3, {A, Tok(2)}},                             // the player's readbacks
        {0, 3, {A, Tok(119), Tok(1000, 3000), Tok(66), freq}},
        {3, 3, {B, Tok(37), Tok(230), Tok(45)}},         // a computer pilot
        {0, 3, {A, freq}},
    };
  }
};

void BM_ShortMessages(benchmark::State& state) {
  World world;
  VoiceEntry entries[kVoiceEntryMax] = {};
  std::vector<SpeakerRec*> speakers;
  // One speaker for each message, at the same index, allocated singly so that growth of the vector
  // moves only pointers.
  for (const Message& m : world.messages) speakers.push_back(new SpeakerRec(m.role, m.voice));
  int64_t tokens = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < world.messages.size(); ++i) {
      const Message& m = world.messages[i];
      // Passed by address with the capacity of entries in it, so it is set again before each call.
      int32_t count = kVoiceEntryMax;
      engspkr::GetTokenValsCallback(&speakers[i]->speaker, m.tokens.data(),
                                    static_cast<int32_t>(m.tokens.size()), entries, &count);
      benchmark::DoNotOptimize(count);
      benchmark::ClobberMemory();
      tokens += static_cast<int64_t>(m.tokens.size());
    }
  }
  // An item is a message, not a pass over the list: one iteration counts eight. Print relies on
  // this to report messages per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(world.messages.size()));
  // 28 tokens over 8 messages gives 3.5.
  state.counters["tokens/msg"] =
      static_cast<double>(tokens) /
      static_cast<double>(state.iterations() * static_cast<int64_t>(world.messages.size()));
  for (SpeakerRec* s : speakers) delete s;
}
BENCHMARK(BM_ShortMessages);

// One message (state.range(0) indexes the list above).
void BM_OneMessage(benchmark::State& state) {
  World world;
  // The index is not checked, so the registered range must stay within the list.
  const Message& m = world.messages[static_cast<size_t>(state.range(0))];
  SpeakerRec speaker(m.role, m.voice);
  VoiceEntry entries[kVoiceEntryMax] = {};
  for (auto _ : state) {
    int32_t count = kVoiceEntryMax;
    engspkr::GetTokenValsCallback(&speaker.speaker, m.tokens.data(),
                                  static_cast<int32_t>(m.tokens.size()), entries, &count);
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneMessage)->DenseRange(0, 7);

}  // namespace

namespace {
void Print(const bench::Rates& rates) {
  // Rate gives 0 when a filter left the benchmark out, and then nothing is printed.
  if (const double r = bench::Rate(rates, "BM_ShortMessages", "items_per_second"); r > 0)
    std::printf("short messages: %.3g messages/s (goal at least 10 M/s; no reference)\n", r);
}
}  // namespace
BENCH_MAIN_PRINTING(Print)

