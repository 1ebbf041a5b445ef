// The voice manager's set-up from voice packs, its texts for the reply menu,
// the speaker names, the guard frequency and the radio voice's caption.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/radiovoice.h"
#include "audio/sndsynth.h"
#include "audio/sound_test_fixture.h"
#include "audio/voicedata.h"
#include "audio/voicemgr.h"
#include "config/config.h"
#include "shell/simhooks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fragments 8001 TOWER, 8002 ONE, 8003 TWO, 500 ms each in the dictionary.
constexpr int32_t kTower = 8001, kOne = 8002, kTwo = 8003;

Bytes Text(const char* t) { return Bytes(t, t + std::strlen(t) + 1); }
Bytes Tone(int ms) { return SoundWaveImage(SynthTone(440, ms, 0.5)); }
Bytes NotASound() { return Text("no sound here, only words"); }
// The messages hold `text`.
void ExpectSaid(const std::string& err, const char* text) {
  EXPECT_NE(err.find(text), std::string::npos) << "no \"" << text << "\" in:\n" << err;
}

// One voice speaking each fragment with the recording of the same number + 100.
VoiceGroupVoice Speaks(int32_t voice, std::initializer_list<int32_t> fragments) {
  VoiceGroupVoice v;
  v.voice = voice;
  for (int32_t f : fragments) v.phrases.push_back({f, {static_cast<int16_t>(f + 100)}});
  return v;
}

class VoiceManagerTest : public soundtest::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    freed_.clear();
    RadioVoiceSetFreeHook([](void* tag) { freed_.push_back(tag); });
  }
  void TearDown() override {
    RadioVoiceSetFreeHook(nullptr);
    if (!home_.empty()) {
      EXPECT_EQ(chdir(home_.c_str()), 0);
    }
    ManagerTest::TearDown();
  }
  // The dictionary and caption texts of the three fragments.
  std::vector<ResWriteItem> Dictionary() {
    std::vector<DictionaryRecord> dict = {{kTower, MakeRef(2903, 0), {5}},
                                          {kOne, MakeRef(2903, 1), {5}},
                                          {kTwo, MakeRef(2903, 2), {5}}};
    return {{2902, 0, 0, SampleDictionaryWrite(dict)},
            {2903, 0x02, 0, ResBuildCompound({Text("TOWER"), Text("ONE"), Text("TWO")})}};
  }
  // Runs the voice set-up over the packs written into the test's directory.
  std::string SetUpVoices() {
    home_ = std::filesystem::current_path().string();
    EXPECT_EQ(chdir(dir_.c_str()), 0);
    ::testing::internal::CaptureStderr();
    VoiceSetUp(manager_);
    return ::testing::internal::GetCapturedStderr();
  }
  static inline std::vector<void*> freed_;
  std::string home_;
};

// ---- voice packs ----

TEST_F(VoiceManagerTest, AVoiceWithARecordingThatIsNoSoundIsLeftOutAndNamedByItsPackAndResource) {
  // vp01: voices 5 and 7 (7 with a recording that is no sound). vp02: voice 6
  // whose recording is no sound, and a resource that takes the place of
  // voice 5's recording, which no voice of vp02 lists.
  Write("vp01.res", {{15001, 0, 0, VoiceSoundGroupWrite({Speaks(5, {kTower}), Speaks(7, {kTwo})})},
                     {uint16_t(kTower + 100), 0, 0, Tone(300)},
                     {uint16_t(kTwo + 100), 0, 0, NotASound()}});
  Write("vp02.res", {{15001, 0, 0, VoiceSoundGroupWrite({Speaks(6, {kOne})})},
                     {uint16_t(kOne + 100), 0, 0, NotASound()},
                     {uint16_t(kTower + 100), 0, 0, NotASound()}});
  Make();
  const std::string err = SetUpVoices();
  EXPECT_EQ(VoicePackCount(manager_), 2);
  ExpectSaid(err, "vp01.res: resource 8103 of voice 7 is not a WAVE sound: voice 7 is left out");
  ExpectSaid(err, "vp02.res: resource 8102 of voice 6 is not a WAVE sound: voice 6 is left out");
  // The later pack blames only the voice it brought.
  EXPECT_EQ(err.find("voice 5"), std::string::npos) << err;
  EXPECT_TRUE(VoiceHasSample(manager_, 5, kTower));
  EXPECT_FALSE(VoiceHoldsPhrases(manager_, 6));
  EXPECT_FALSE(VoiceHoldsPhrases(manager_, 7));
  // The voice left out is not spoken; the message goes back at once.
  int tag = 0;
  const RadioToken token{static_cast<int16_t>(kOne), 0, 0};
  SpokenMessage m{};
  m.voice = 6;
  m.frequency = 118.3f;
  m.tokens = &token;
  m.count = 1;
  m.tag = &tag;
  VoiceTransmit(manager_, &m);
  EXPECT_EQ(freed_, (std::vector<void*>{&tag}));
}

TEST_F(VoiceManagerTest, ADamagedGroupLeavesOutTheVoiceItCutAndKeepsTheVoicesBefore) {
  Bytes group = VoiceSoundGroupWrite({Speaks(5, {kTower}), Speaks(6, {kOne, kTwo})});
  group.erase(group.end() - 9, group.end());  // into voice 6's second list
  Write("vp01.res", {{15001, 0, 0, group},
                     {uint16_t(kTower + 100), 0, 0, Tone(300)},
                     {uint16_t(kOne + 100), 0, 0, Tone(300)},
                     {uint16_t(kTwo + 100), 0, 0, Tone(300)}});
  Make();
  const std::string err = SetUpVoices();
  ExpectSaid(err, "vp01.res: sound group 15001: a phrase list cut short at byte ");
  ExpectSaid(err, ": voice 6 and the rest are left out");
  EXPECT_TRUE(VoiceHasSample(manager_, 5, kTower));
  EXPECT_FALSE(VoiceHoldsPhrases(manager_, 6));
}

TEST_F(VoiceManagerTest, AGroupMissingFromEveryFileIsSaidAndLoadsNothing) {
  Open("voices.res", {{15001, 0, 0, VoiceSoundGroupWrite({Speaks(5, {kTower})})}});
  Make();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(VoiceLoadSoundGroup(manager_, 15001), 1);
  EXPECT_EQ(VoiceLoadSoundGroup(manager_, 3116), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ExpectSaid(err, "sound group 3116 is in none of the open resource files");
  EXPECT_EQ(err.find("15001"), std::string::npos) << err;
}

// ---- names ----

TEST_F(VoiceManagerTest, TheEightNamesComeFromTheirReferences) {
  std::vector<Bytes> names;
  for (const char* n :
       {"Pilot", "Ground", "Tower", "Traffic", "Departure", "Approach", "ATIS", "Unicom"})
    names.push_back(Text(n));
  Bytes refs, short3;
  for (uint16_t i = 0; i < 8; ++i) {
    const Ref r = MakeRef(2990, i);
    for (int b = 0; b < 4; ++b) refs.push_back(uint8_t(r >> (8 * b)));
  }
  short3.assign(refs.begin(), refs.begin() + 12);
  // The third reference names an item the texts do not have.
  const Ref missing = MakeRef(2990, 40);
  for (int b = 0; b < 4; ++b) short3[8 + size_t(b)] = uint8_t(missing >> (8 * b));
  Open("names.res",
       {{2990, 0x02, 0, ResBuildCompound(names)}, {2991, 0, 0, refs}, {2992, 0, 0, short3}});
  Make(false);
  VoiceLoadNames(manager_, 2991);
  EXPECT_STREQ(VoiceGetName(manager_, 0), "Pilot");
  EXPECT_STREQ(VoiceGetName(manager_, 2), "Tower");
  EXPECT_STREQ(VoiceGetName(manager_, 7), "Unicom");
  EXPECT_EQ(VoiceGetName(manager_, 8), nullptr);
  EXPECT_EQ(VoiceGetName(manager_, -1), nullptr);
  // A tear-down empties the names; a resource of three references gives
  // the two that name texts.
  VoiceTearDown(manager_);
  EXPECT_EQ(VoiceGetName(manager_, 0), nullptr);
  VoiceLoadNames(manager_, 2992);
  EXPECT_STREQ(VoiceGetName(manager_, 0), "Pilot");
  EXPECT_STREQ(VoiceGetName(manager_, 1), "Ground");
  EXPECT_EQ(VoiceGetName(manager_, 2), nullptr);
  EXPECT_EQ(VoiceGetName(manager_, 3), nullptr);
  VoiceLoadNames(manager_, 2999);  // missing: nothing changes
  EXPECT_STREQ(VoiceGetName(manager_, 1), "Ground");
}

// ---- texts for the reply menu ----

// The translator of these tests writes what the test puts here.
std::vector<VoiceEntry> g_entries;
int32_t g_result = 0;
int32_t Translate(const Speaker*, const RadioToken*, int32_t, VoiceEntry* out, int32_t* n) {
  const auto count = std::min<int32_t>(*n, static_cast<int32_t>(g_entries.size()));
  std::copy(g_entries.begin(), g_entries.begin() + count, out);
  *n = count;
  return g_result;
}

TEST_F(VoiceManagerTest, AMessagesTextJoinsMarksAndDictionaryTextsAndGivesTheTranslatorsResult) {
  Open("dict.res", Dictionary());
  Make(false);
  manager_->LoadSampleDictionary(2902);
  const RadioToken token{0, 0, 0};
  SpokenMessage m{};
  m.voice = 11;
  m.tokens = &token;
  m.count = 1;
  const char* text = "unset";
  // No translator: an empty text and result 0.
  EXPECT_EQ(VoiceMessageText(manager_, &m, &text), 0);
  EXPECT_STREQ(text, "");
  VoiceSetTranslatorCallback(manager_, Translate);
  struct Case {
    std::vector<VoiceEntry> entries;
    int32_t result;
    const char* expected;
  };
  const Case cases[] = {
      {{{kTower, nullptr, 0, 0}, {kOne, nullptr, 0, 1}, {kTwo, nullptr, 0, 0}},
       0,
       " TOWER ONE TWO"},
      // Marks give their own text; a fragment the dictionary lacks gives none.
      {{{kTower, nullptr, 0, 0},
        {kVoiceComma, ",", 0, 0},
        {9999, nullptr, 0, 0},
        {kOne, nullptr, 0, 0},
        {kVoicePause, nullptr, 300, 0},
        {kVoicePeriod, ".", 0, 0}},
       3,
       " TOWER, ONE."},
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    g_entries = c.entries;
    g_result = c.result;
    EXPECT_EQ(VoiceMessageText(manager_, &m, &text), c.result);
    EXPECT_STREQ(text, c.expected);
  }
  // A text longer than its buffer is cut at 2047 characters.
  static const std::string longMark(100, 'x');
  g_entries.assign(kVoiceEntryMax, VoiceEntry{kVoiceEllipsis, longMark.c_str(), 0, 0});
  VoiceMessageText(manager_, &m, &text);
  EXPECT_EQ(std::strlen(text), 2047u);
  g_entries.clear();
}

TEST_F(VoiceManagerTest, ATokensTextComesThroughTheVoiceLibrary) {
  std::vector<DictionaryRecord> dict = {{5409, MakeRef(2903, 0), {10}},
                                        {5337, MakeRef(2903, 1), {5}}};
  Open("dict.res", {{2902, 0, 0, SampleDictionaryWrite(dict)},
                    {2903, 0x02, 0, ResBuildCompound({Text("five by five"), Text("one")})}});
  Make(false);
  manager_->LoadSampleDictionary(2902);
  config_init();
  // A long "parent" path (the same directory, through many "./"): the
  // library is found however deep the build lies.
  std::string parent = ENGSPKR_BIN_DIR;
  for (int i = 0; i < 40; ++i) parent += "/.";
  config_set_text("parent", parent.c_str(), kConfigLevelTyped);
  VoiceDllLoad("eng");
  struct Case {
    int32_t token;
    intptr_t value;
    const char* expected;
  };
  const Case cases[] = {
      {2, 0, " five by five"},  // a token of one fixed fragment
      {1002, 1, " one"},        // a value token: its fragment by the value
      {1002, 0, ""},            // a fragment the dictionary lacks
      {999, 0, ""},             // a token the library has no text for
  };
  const char* text = nullptr;
  VoiceMessageText(manager_, nullptr, &text);
  for (const Case& c : cases)
    EXPECT_STREQ(VoiceTokenText(manager_, c.token, c.value), c.expected) << c.token;
  // Its own buffer: the message text stays.
  EXPECT_NE(VoiceTokenText(manager_, 2, 0), text);
  FreeVoiceDll();
  config_term();
}

// ---- the guard frequency ----

TEST_F(VoiceManagerTest, TheGuardFrequencyIsHeardBesideTheTunedOne) {
  std::vector<ResWriteItem> items = Dictionary();
  items.push_back({15001, 0, 0, VoiceSoundGroupWrite({Speaks(11, {kTower, kOne})})});
  for (int32_t f : {kTower, kOne}) items.push_back({uint16_t(f + 100), 0, 0, Tone(500)});
  for (int16_t id : kVoiceClickIds) items.push_back({uint16_t(id), 0, 0, Tone(30)});
  Open("voices.res", items);
  Make();
  VoiceLoadSoundGroup(manager_, 15001);
  manager_->LoadSampleDictionary(2902);
  VoiceSetTranslatorCallback(
      manager_, [](const Speaker*, const RadioToken* t, int32_t, VoiceEntry* out, int32_t* n) {
        out[0] = VoiceEntry{t[0].id, nullptr, 0, 0};
        *n = 1;
        return 0;
      });
  // Off until set; kept in kHz, so a frequency a hair off is the same one.
  EXPECT_FLOAT_EQ(VoiceGetGuardFrequency(manager_), 0.0f);
  VoiceSetGuardFrequency(manager_, 121.4996f);
  EXPECT_FLOAT_EQ(VoiceGetGuardFrequency(manager_), 121.5f);
  VoiceSetRadioFrequency(manager_, 118.3f);
  const RadioToken tokens[3] = {{static_cast<int16_t>(kTower), 0, 0},
                                {static_cast<int16_t>(kOne), 0, 0},
                                {static_cast<int16_t>(kTower), 0, 0}};
  int tags[3] = {};
  const float mhz[3] = {121.5f, 119.0f, 118.3f};
  for (int i = 0; i < 3; ++i) {
    SpokenMessage m{};
    m.voice = 11;
    m.frequency = mhz[i];
    m.tokens = &tokens[i];
    m.count = 1;
    m.tag = &tags[i];
    VoiceTransmit(manager_, &m);
    EXPECT_EQ(VoiceQueueLength(manager_, mhz[i]), 1) << mhz[i];
  }
  // The guard's and the tuned frequency's voices are heard; the third passes
  // in silence.
  auto heard = [&] {
    int n = 0;
    for (SoundSample* s = mixer_->FindFirst(1, 0, 0); s; s = mixer_->FindNext()) {
      uint8_t state = 0;
      uint32_t flags = 0;
      s->GetState(&state, &flags);
      if (state == kSamplePlaying && !(flags & kSndFlagVirtual)) ++n;
    }
    return n;
  };
  Frames(5);
  EXPECT_EQ(heard(), 2);
  // Radio off: nothing is heard, and each voice still ends in its time.
  VoiceSetRadioFrequency(manager_, -1.0f);
  Frames(1);
  EXPECT_EQ(heard(), 0);
  Frames(150);
  for (float f : mhz) EXPECT_EQ(VoiceQueueLength(manager_, f), 0) << f;
  EXPECT_EQ(freed_.size(), 3u);
}

// ---- the radio voice's caption ----

TEST_F(VoiceManagerTest, ThreeFragmentsOf500MsGiveTheCaptionAndItsWordTimings) {
  Open("dict.res", Dictionary());
  Make(false);  // no sample: the dictionary's lengths stand
  manager_->LoadSampleDictionary(2902);
  static std::vector<std::pair<std::string, std::vector<RadioWordTiming>>> texts;
  texts.clear();
  VoiceSetTextCallback(manager_, [](void*, const char*, int32_t, const char* caption,
                                    const RadioWordTiming* t, int32_t count) {
    if (caption) texts.push_back({caption, std::vector<RadioWordTiming>(t, t + count)});
  });
  auto* v =
      new RadioVoice(manager_, 11, 0, nullptr, {{uint16_t(kTower), 0}}, 1500,
                     {{kTower, nullptr, 0, 0}, {kOne, nullptr, 0, 0}, {kTwo, nullptr, 0, 0}}, 0);
  v->Play();
  v->Advance(1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].first, " TOWER ONE TWO");
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, 0}, {6, 500}, {10, 1000}, {14, 1500}};
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const RadioWordTiming& t : texts[0].second) got.push_back({t.charIndex, t.milliseconds});
  EXPECT_EQ(got, expected);
  v->Cancel();
  v->Release();
}

}  // namespace
