// The built shared object, loaded as the host loads it ("engspkr.dll" through
// the platform's dynamic-library service): all nine entries bind by name, and
// the translator answers through them.
#include <gtest/gtest.h>

#include <string>

#include "engspkr/fakehost.h"
#include "engspkr/voiceabi.h"
#include "platform/dynlib.h"

namespace {

class SharedObject : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = platform::DynLoad("engspkr.dll", ENGSPKR_TEST_BIN_DIR);
    ASSERT_NE(handle, nullptr) << platform::DynLastError();
  }
  void TearDown() override {
    if (handle) platform::DynUnload(handle);
  }
  template <typename Fn>
  Fn Bind(const char* name) {
    return reinterpret_cast<Fn>(platform::DynSymbol(handle, name));
  }
  void* Symbol(const char* name) { return platform::DynSymbol(handle, name); }
  platform::DynLib* handle = nullptr;
};

TEST_F(SharedObject, BindsAllNineEntries) {
  for (const char* name : kVoiceExportNames) EXPECT_NE(Symbol(name), nullptr) << name;
  // Only the entries leave the object: not the translator's own functions.
  EXPECT_EQ(Symbol("XLaterConvertAIToken"), nullptr);
  EXPECT_EQ(Symbol("_ZN7engspkr20GetTokenValsCallbackEPK7SpeakerPK10RadioTokeniP10VoiceEntryPi"),
            nullptr);
  EXPECT_EQ(Symbol("NoSuchEntry_"), nullptr);
  // The library entry is the loader's, not an export.
  EXPECT_EQ(Symbol("LibMain"), nullptr);
}

TEST(SharedObjectMissing, OtherLanguageIsNotFound) {
  EXPECT_EQ(platform::DynLoad("frespkr.dll", ENGSPKR_TEST_BIN_DIR), nullptr);
  EXPECT_FALSE(platform::DynLastError().empty());
}

TEST_F(SharedObject, TranslatesThroughTheRegisteredCallback) {
  auto loadExetable = Bind<LoadExetableFn>("LoadExetable_");
  auto registerTranslator = Bind<RegisterVoiceTranslatorFn>("RegisterVoiceTranslator_");
  auto cleanup = Bind<CleanupVoiceTranslatorFn>("CleanupVoiceTranslator_");
  auto convert = Bind<XLaterConvertAITokenFn>("XLaterConvertAIToken_");
  ASSERT_TRUE(loadExetable && registerTranslator && cleanup && convert);

  loadExetable(&fakehost::Table());
  fakehost::Manager manager;
  manager.samples[11] = {900};
  registerTranslator(&manager);
  cleanup();
  ASSERT_EQ(manager.calls.size(), 7u);
  ASSERT_NE(manager.translator, nullptr);

  // Pauses come from "timing.txt" beside the test sources, which has none.
  fakehost::SpeakerRec tower(2, 11);
  fakehost::Aircraft a(900, 0, 0);
  fakehost::Runway r27{274.6f, 'R'};
  const RadioToken tokens[] = {fakehost::Tok(1008, a.value()), fakehost::Tok(1002, 1),
                               fakehost::Tok(9), fakehost::Tok(1021, 1)};
  VoiceEntry out[kVoiceEntryMax] = {};
  int32_t n = kVoiceEntryMax;
  EXPECT_EQ(manager.translator(&tower.speaker, tokens, 4, out, &n), 0);
  EXPECT_EQ(fakehost::Render(out, n), "900 , 5337 p0 5229 . 5363 !");

  VoiceEntry one[kVoiceEntryMax] = {};
  n = 0;
  EXPECT_EQ(convert(1014, r27.value(), one, &n), 5);
  EXPECT_EQ(fakehost::Render(one, n), "5218 p0 5171 p0 5182");
}

}  // namespace
