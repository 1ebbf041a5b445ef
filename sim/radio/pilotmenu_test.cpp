// The pilot's reply menu: rows by the translator's reply kind, and the rows a
// choice may take.
#include <gtest/gtest.h>

#include <vector>

#include "atc/radio.h"
#include "atc/radioagent.h"
#include "atc/step.h"
#include "audio/sound_test_fixture.h"
#include "audio/voicemgr.h"
#include "radio/pilot.h"
#include "shell/gametime.h"
#include "world/objects.h"

namespace {

int32_t g_kind = 0;
// A test translator: one fragment and the reply kind the test asks for.
int32_t Translate(const Speaker*, const RadioToken*, int32_t, VoiceEntry* out, int32_t* n) {
  out[0] = VoiceEntry{kVoiceComma, ",", 0, 0};
  *n = 1;
  return g_kind;
}

class Unicom : public RadioAgent {
 public:
  double AgentGetFrequency() const override { return 122.7; }
  RadioChannel* AgentGetChannel() override { return RadioChannelForFrequency(122.7); }
  Airport* AgentGetAirport() override { return nullptr; }
  int32_t AgentGetKind() const override { return kAgentKindUnicom; }
  int32_t AgentGetSpeakerRole() const override { return 7; }
  int32_t AgentGetVoice() const override { return 14; }
  void AgentForget(RadioAgent*) override {}
};

class PilotMenuTest : public soundtest::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    Make(false);
    VoiceSetTranslatorCallback(manager_, Translate);
    RadioVoiceSink sink;
    sink.replyCandidate = PilotMenuBuild;
    sink.pilot = PilotCurrent;
    RadioSinkSet(sink);
    RadioStart();
  }
  void TearDown() override {
    RadioShutdown();
    StepPoolFree();
    RadioSinkSet({});
    ManagerTest::TearDown();
  }
  // The scheduler runs what became due in a tenth of a second.
  void Step() {
    GameTimeSet(g_gameClock.time + 0.1);
    SchedRunDue();
  }
  // The pilot asks the unicom for the first time: a general call, composed.
  // No aircraft has a COM radio here: the pilot's per-frame follow of it is
  // dropped (SchedFree) so that the test's tuning holds.
  void Request(Pilot* p, Unicom* u) {
    SchedFree();
    p->tuned = 122.7;
    p->controller = u;
    RadioChannel* ch = u->AgentGetChannel();
    RadioChannelJoin(ch, u);
    RadioChannelSetController(ch, u);
    RadioChannelJoin(ch, p);
    ch->composing = true;
    PilotRequest(p);
  }
};

TEST_F(PilotMenuTest, KindThreeOffersFourFlaggedDirectionsAndOnlyTheirRowsChoose) {
  WorldObject object{};
  ObjComponent* component = PilotCreate(&object);
  ASSERT_NE(component, nullptr);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  Unicom unicom;
  g_kind = 3;
  Request(p, &unicom);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(p->menu.rows[i].empty()) << i;
    EXPECT_EQ(p->menu.rows[i].rfind("...", 0), 0u) << p->menu.rows[i];
    EXPECT_TRUE(p->menu.flags[i]) << i;
  }
  for (int i = 4; i < 8; ++i) EXPECT_TRUE(p->menu.rows[i].empty()) << i;
  EXPECT_EQ(p->menu.kind, 3);
  EXPECT_TRUE(PilotMenuShowing());
  // Row 8 lies outside the menu and row 5 is empty: neither does anything.
  p->reportBearing = -2;
  for (int row : {8, 5, -1}) {
    PilotMenuChoose(p, row);
    Step();
    EXPECT_EQ(p->reportBearing, -2) << row;
    EXPECT_EQ(p->menu.kind, 3) << row;
  }
  // Row 2 is the south: the call is built again into the menu, nothing sent.
  PilotMenuChoose(p, 2);
  Step();
  EXPECT_EQ(p->reportBearing, 2);
  EXPECT_TRUE(PilotMenuShowing());
  EXPECT_EQ(RadioLiveTransmissions(), 0);
  component->ops->ObjCompDestroy(component);
  EXPECT_EQ(PilotCurrent(), nullptr);
}

TEST_F(PilotMenuTest, ACallWithoutBlanksHasTheOneSendingRow) {
  WorldObject object{};
  ObjComponent* component = PilotCreate(&object);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  Unicom unicom;
  g_kind = 0;
  Request(p, &unicom);
  EXPECT_EQ(p->menu.selected, 0);
  for (const std::string& row : p->menu.rows) EXPECT_TRUE(row.empty());
  EXPECT_EQ(p->menu.message, ",");
  component->ops->ObjCompDestroy(component);
}

}  // namespace
