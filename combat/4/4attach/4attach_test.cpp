/*
 * Tests slot handling and the sound level callbacks without a camera or weather. The hooks hand
 * out two globals, so a test changes the view or the wind by assigning to them and calling the
 * callback again. The fixture installs the hooks before each test and removes them afterwards,
 * together with the sound state it changed.
 */
#include "4attach/4attach.h"

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0sfx/0sfx.h"

namespace {

SfxListener g_listener{};
Vec g_wind{0.0, 0.0, 0.0};
const SfxCallbackHooks kHooks{[](SfxListener* out) {
                                *out = g_listener;
                                return true;
                              },
                              [](Vec& out, double) { out = g_wind; }};

class SoundCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxReset();
    SfxSetWorldAudible(true);
    g_listener = SfxListener{};
    g_listener.viewMode = 3;
    MatIdentity(g_listener.orientation);
    g_wind = Vec{0.0, 0.0, 0.0};
    SfxCallbacksSetHooks(&kHooks);
    in_.sfx.voiceCount = 2;
    // Volume 77 and pan 5 are values the level callbacks do not produce, so an untouched voice can
    // be told from a written one.
    for (SfxVoice& v : in_.sfx.voices) v.currentVolume = 77, v.pan = 5, v.volume = 200;
  }
  void TearDown() override {
    SfxCallbacksSetHooks(nullptr);
    SfxReset();
  }
  SfxInstance in_;
};

}  // namespace

TEST(Attachments, SlotsFillInOrderAndAFullListIsFatal) {
  AttachList list{};
  AttachListAlloc(&list, 2);
  Matrix pose;
  MatIdentity(pose);
  pose.m[0][1] = 0.5;
  // The empty name leaves the model null, so no scenario model has to be loaded or released here.
  AttachSlot* a = AttachAdd(&list, "", Vec{1, 2, 3}, pose, 4);
  // Dirties the free slot so that the check below proves AttachAdd clears the offset.
  list.slots[1].offset = Vec{9, 9, 9};
  AttachSlot* b = AttachAdd(&list, "", Vec{4, 5, 6}, pose, -1);
  EXPECT_EQ(a, &list.slots[0]);
  EXPECT_EQ(b, &list.slots[1]);
  EXPECT_EQ(b->offset.x, 0.0);  // a new attachment starts without an offset
  EXPECT_EQ(a->orientation.m[0][1], 0.5);
  EXPECT_EQ(a->kind, 4);
  {
    // While the catcher is in place the fatal error arrives as an exception, which lets the test
    // go on and read its message.
    FatalCatcher catcher;
    try {
      AttachAdd(&list, "", Vec{}, pose, 0);
      FAIL() << "a third attachment fitted into two slots";
    } catch (const FatalCaught& f) {
      EXPECT_NE(f.message.find("Unable to find room for attached object"), std::string::npos);
    }
  }
  AttachRemove(a);
  EXPECT_EQ(AttachAdd(&list, "", Vec{}, pose, 0), a);  // a freed slot is taken again
  AttachListFree(&list);
}

TEST_F(SoundCallbacks, WindNoiseFromSixteenInStillAirToFullAtFiftyKmh) {
  const struct {
    double kmh;
    int32_t volume;
  } cases[] = {{0.0, 16}, {25.0, 72}, {50.0, 128}, {200.0, 128}};
  for (const auto& c : cases) {
    // Dividing by 1.08 turns km/h into cm per tick: 50 km/h is about 46.3, which scales to 112 and
    // with 16 added gives 128. Truncation can lose one, hence the tolerance.
    g_wind = Vec{c.kmh / 1.08, 0.0, 0.0};
    SfxWindNoiseUpdate(&in_, nullptr);
    EXPECT_NEAR(in_.sfx.voices[0].currentVolume, c.volume, 1) << c.kmh;
    EXPECT_EQ(in_.sfx.voices[0].pan, 0);
    EXPECT_EQ(in_.sfx.voices[1].currentVolume, 77);  // only the first voice
  }
  g_listener.viewMode = 1;  // in the cockpit it is not heard
  SfxWindNoiseUpdate(&in_, nullptr);
  EXPECT_EQ(in_.sfx.voices[0].currentVolume, 0);
  g_listener.viewMode = 3;
  SfxSetWorldAudible(false);
  SfxWindNoiseUpdate(&in_, nullptr);
  EXPECT_EQ(in_.sfx.voices[0].currentVolume, 0);
}

TEST_F(SoundCallbacks, CockpitAndWorldLevels) {
  const struct {
    int32_t view;
    bool audible;
    int32_t cockpit, world;
  } cases[] = {{0, true, 256, 256}, {2, true, 256, 256}, {3, true, 0, 256}, {1, false, 0, 0}};
  for (const auto& c : cases) {
    g_listener.viewMode = c.view;
    SfxSetWorldAudible(c.audible);
    SfxCockpitLevelUpdate(&in_, nullptr);
    EXPECT_EQ(in_.sfx.voices[1].currentVolume, c.cockpit) << c.view;
    EXPECT_EQ(in_.sfx.voices[1].pan, 0);
    // This overwrites both voices, so the cockpit level has to be checked before it.
    SfxWorldLevelUpdate(&in_, nullptr);
    EXPECT_EQ(in_.sfx.voices[0].currentVolume, c.world) << c.view;
  }
}
