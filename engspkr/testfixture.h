// Shared set-up of the translator's tests: a fresh library state, the fake
// host's table and manager registered, and a pause table whose length for
// every pause id is the id itself, so that "p110" in an expected output reads
// as pause id 110.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engspkr/exelayer.h"
#include "engspkr/fakehost.h"
#include "engspkr/frame.h"
#include "engspkr/timing.h"

namespace engspkr_test {

struct Assertion {
  const char* file;
  int line;
};
inline std::vector<Assertion> g_assertions;

class TranslatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engspkr::ResetTranslatorState();
    engspkr::ResetTimingData();
    for (auto& row : engspkr::timing_data)
      for (int id = 0; id < engspkr::kTimingPauseIds; ++id) row[id] = static_cast<int16_t>(id);
    engspkr::bTimingsLoaded = true;
    engspkr::LoadExetable(&fakehost::Table());
    engspkr::RegisterVoiceTranslator(&manager);
    manager.calls.clear();
    g_assertions.clear();
    engspkr::SetCriticalMsgHook([](const char*, const char* file, int line) {
      g_assertions.push_back({file, line});
    });
    fakehost::hostCalls = 0;
  }
  void TearDown() override {
    engspkr::SetCriticalMsgHook(nullptr);
    engspkr::ResetTimingData();
  }

  // Translates a message from a speaker of this role and voice.
  std::string Say(int8_t role, int32_t voice, const std::vector<RadioToken>& tokens) {
    fakehost::SpeakerRec speaker(role, voice);
    entries.assign(kVoiceEntryMax, VoiceEntry{});
    count = kVoiceEntryMax;
    engspkr::GetTokenValsCallback(&speaker.speaker, tokens.data(),
                                  static_cast<int32_t>(tokens.size()), entries.data(), &count);
    return fakehost::Render(entries.data(), count);
  }

  // Runs one speaker on a message in live mode and renders what it wrote.
  template <typename Fn>
  std::string Speak(const std::vector<RadioToken>& tokens, Fn fn, int32_t voice = 11) {
    static const int liveMarker = 0;
    entries.assign(kVoiceEntryMax, VoiceEntry{});
    engspkr::g_pObj = &liveMarker;
    engspkr::g_pTokens = tokens.data();
    engspkr::g_nNumTokens = static_cast<int32_t>(tokens.size());
    engspkr::g_nAITokenIx = 0;
    engspkr::g_pSoundGroups = entries.data();
    engspkr::g_nSoundGroupIx = 0;
    engspkr::g_nVoiceIx = voice;
    engspkr::bFail = false;
    fn();
    return fakehost::Render(entries.data(), engspkr::g_nSoundGroupIx);
  }

  fakehost::Manager manager;
  std::vector<VoiceEntry> entries;
  int32_t count = 0;
};

using fakehost::Tok;

}  // namespace engspkr_test
