// The pilot's reply menu: rows by the translator's reply kind, and the rows a
// choice may take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/place.h"
#include "atc/radio.h"
#include "atc/runway.h"
#include "atc/radioagent.h"
#include "atc/step.h"
#include "aircraft/plane.h"
#include "aircraft/planepile.h"
#include "audio/sound_test_fixture.h"
#include "audio/voicemgr.h"
#include "radio/pilot.h"
#include "shell/gametime.h"
#include "world/objects.h"

namespace {

int32_t g_kind = 0;
// The tokens of the last whole call the translator was given: {id, value}.
std::vector<std::pair<int32_t, intptr_t>> g_call;
// A test translator: one fragment and the reply kind the test asks for; a
// row's token (one token without a speaker) reads "t<id>".
int32_t Translate(const Speaker* speaker, const RadioToken* tokens, int32_t count, VoiceEntry* out, int32_t* n) {
  static char text[32];
  if (!speaker && count == 1) {
    std::snprintf(text, sizeof text, "t%d", tokens[0].id);
    out[0] = VoiceEntry{kVoiceComma, text, 0, 0};
  } else {
    g_call.clear();
    for (int32_t i = 0; i < count; ++i) g_call.push_back({tokens[i].id, tokens[i].value});
    out[0] = VoiceEntry{kVoiceComma, ",", 0, 0};
  }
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

// A tower with pattern places, an airport and, when asked, a radar service
// for the pilot.
class Tower : public Unicom {
 public:
  Airport* airport = nullptr;
  PlaceHandle places[5] = {};
  int32_t placeCount = 5;
  bool service = false;
  PlaceHandle* report = nullptr;  // the place the tower asks the pilot to report at
  bool landingCleared = false;
  Airport* AgentGetAirport() override { return airport; }
  int32_t AgentGetKind() const override { return kAgentKindTower; }
  PlaceHandle* AgentGetPatternPlace(int32_t i) override { return i < placeCount ? &places[i] : nullptr; }
  bool AgentHasRadarService(RadioAgent*) override { return service; }
  PlaceHandle* AgentGetReportPlace(RadioAgent*) override { return report; }
  bool AgentIsLandingCleared(RadioAgent*) override { return landingCleared; }
};

// The demo aircraft as the player's, on an object of the test's: the pilot
// reads its wheels, engine and position.
struct DemoAircraft {
  WorldObject object{};
  ObjComponent* body = nullptr;
  PlaneComponent* plane = nullptr;
  DemoAircraft() {
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(QM_DEMO_DIR);
    PlanePilesAdd();
    if (PlaneResOpen("Demo1") >= 0) body = PlaneCreate(&object, 0);
    std::filesystem::current_path(old);
    plane = reinterpret_cast<PlaneComponent*>(body);
  }
  ~DemoAircraft() {
    if (body) body->ops->ObjCompDestroy(body);
    PlaneResClose();
    PlanePilesFree();
  }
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

// The rows that list the world's offer: what each kind shows, which rows are
// flagged, which one is selected from the pilot's earlier choice, and what
// choosing a row stores.
TEST_F(PilotMenuTest, ListKindsOfferPlacesRunwaysAndServicesAndStoreTheChoice) {
  WorldObject object{};
  ObjComponent* component = PilotCreate(&object);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  Airport airport;
  airport.runways[0] = RunwayCreatePair("09");
  airport.runways[1] = RunwayGetReciprocal(airport.runways[0]);
  airport.runways[2] = RunwayCreatePair("13");
  airport.runways[3] = RunwayGetReciprocal(airport.runways[2]);
  Tower tower;
  tower.airport = &airport;
  struct Case {
    int32_t kind;
    std::vector<std::string> rows;  // "" an empty row; a trailing '+' a flagged one
    int32_t selected;
  };
  const Case cases[] = {
      {9, {"...t1012+", "...t1012+", "...t1012+", "...t1012+", "...t1012+"}, 0},
      {10, {"...t1014", "...t1014", "...t1014", "...t1014"}, -1},
      {11, {"...t163+", "...t162+"}, -1},
  };
  for (const Case& c : cases) {
    g_kind = c.kind;
    Request(p, &tower);
    for (int32_t i = 0; i < 8; ++i) {
      std::string want = i < static_cast<int32_t>(c.rows.size()) ? c.rows[size_t(i)] : "";
      const bool flag = !want.empty() && want.back() == '+';
      if (flag) want.pop_back();
      EXPECT_EQ(p->menu.rows[i], want) << "kind " << c.kind << " row " << i;
      EXPECT_EQ(p->menu.flags[i], flag) << "kind " << c.kind << " row " << i;
    }
    EXPECT_EQ(p->menu.selected, c.selected) << c.kind;
    EXPECT_EQ(p->menu.kind, c.kind) << p->menu.message;
    PilotMenuReset(p);
  }
  // Runway row 3 stores the fourth end and comes back selected; pattern row 3
  // reports that place with intention 256; radar row 1 asks for service 256.
  g_kind = 10;
  Request(p, &tower);
  PilotMenuChoose(p, 3);
  Step();
  EXPECT_EQ(p->runway, airport.runways[3]);
  EXPECT_EQ(p->menu.selected, 3);
  g_kind = 9;
  Request(p, &tower);
  EXPECT_EQ(p->menu.selected, 2);  // no place yet, a runway chosen
  PilotMenuChoose(p, 3);
  Step();
  EXPECT_EQ(p->reportPlace, 3);
  EXPECT_EQ(p->intention, 256);
  EXPECT_EQ(p->menu.selected, 3);
  g_kind = 11;
  tower.service = true;
  Request(p, &tower);
  EXPECT_EQ(p->menu.rows[2], "...t30");
  PilotMenuChoose(p, 1);
  Step();
  EXPECT_EQ(p->radarService, 256);
  EXPECT_EQ(p->menu.selected, 1);
  // A row past the places offered is empty and does nothing.
  PilotMenuReset(p);
  g_kind = 9;
  tower.placeCount = 2;
  Request(p, &tower);
  PilotMenuChoose(p, 4);
  Step();
  EXPECT_EQ(p->reportPlace, 3);
  component->ops->ObjCompDestroy(component);
  for (int i = 0; i < 4; ++i) RunwayFree(airport.runways[i]);
}

// Two fields whose towers work 122.70: the controllers on the frequency and
// the airport list's pages, and what choosing a row makes of them.
TEST_F(PilotMenuTest, ControllersOnTheFrequencyAndTheAirportListChooseByRow) {
  WorldObject object{};
  ObjComponent* component = PilotCreate(&object);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  static Airport fields[2];
  char names[2][8] = {"Alder", "Birch"};
  AtcController towers[2];
  for (int i = 0; i < 2; ++i) {
    fields[i].name = names[i];
    towers[i].kind = kAgentTower;
    towers[i].frequency = 122.7f;
    towers[i].airport = &fields[i];
    fields[i].tower = fields[i].atis = &towers[i];  // a unicom field: one controller
    AgentActivate(&towers[i]);
  }
  AirportEnv env;
  env.byIndex = [](int32_t i) { return i >= 0 && i < 2 ? &fields[i] : nullptr; };
  AirportEnvSet(env);
  AirportIndexForget();
  Unicom unicom;
  g_kind = 8;
  Request(p, &unicom);
  EXPECT_EQ(p->menu.rows[0], "...t1008");
  EXPECT_EQ(p->menu.rows[1], "...t1008");
  EXPECT_TRUE(p->menu.rows[2].empty());
  EXPECT_TRUE(p->menu.flags[0] && p->menu.flags[1]);
  EXPECT_EQ(p->menu.selected, -1);
  PilotMenuChoose(p, 1);
  Step();
  EXPECT_EQ(p->controller, ControllerAgent(&towers[1]));
  EXPECT_EQ(p->chosenControllerAirport, &fields[1]);
  EXPECT_EQ(p->unicomCallMade, 1);
  EXPECT_EQ(p->menu.selected, 1);  // the call built again keeps the choice
  PilotMenuReset(p);
  // The list: the pages' labels first (both fields on one page), then the
  // chosen page's airports by their facilities.
  g_kind = 12;
  Request(p, &unicom);
  EXPECT_EQ(p->menu.rows[0], "...[A-B]");
  EXPECT_TRUE(p->menu.flags[0]);
  EXPECT_TRUE(p->menu.rows[1].empty());
  EXPECT_EQ(p->menu.selected, -1);
  PilotMenuChoose(p, 0);
  Step();
  EXPECT_EQ(p->airportPage, 0);
  EXPECT_EQ(p->menu.rows[0], "...t1020");
  EXPECT_EQ(p->menu.rows[1], "...t1020");
  EXPECT_TRUE(p->menu.rows[2].empty());
  PilotMenuChoose(p, 1);
  Step();
  EXPECT_EQ(p->chosenAirport, &fields[1]);
  EXPECT_EQ(p->menu.selected, 1);
  component->ops->ObjCompDestroy(component);
  AirportEnvSet(AirportEnv{});
  AirportIndexForget();
  for (AtcController& t : towers) delete t.agent;
  for (Airport& f : fields) f = Airport{};
}

// The tower's smoothed flight values: each step weighs the old mean by
// e^(-1.4427 dt); the second moments start at 100, so a steady value's
// variance falls from 100 towards 0.
TEST_F(PilotMenuTest, SmoothedValuesFollowTheFlightWithTheirVariance) {
  WorldObject object{};
  ObjComponent* component = PilotCreate(&object);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  EXPECT_EQ(p->AgentGetAverage(3), 0.0);
  EXPECT_EQ(p->AgentGetVariance(3), 100.0);
  const double values[5] = {10.0, -10.0, 0.0, 90.0, 3.0};
  const double dt = std::log(2.0) * std::log(2.0);  // a weight of one half
  PilotSmooth(p, values, dt);
  EXPECT_NEAR(p->AgentGetAverage(0), 5.0, 1e-9);
  EXPECT_NEAR(p->AgentGetAverage(1), -5.0, 1e-9);
  EXPECT_NEAR(p->AgentGetVariance(0), 100.0 - 25.0, 1e-9);  // 0.5 x 100 + 0.5 x 100 - 5²
  EXPECT_NEAR(p->AgentGetVariance(2), 50.0, 1e-9);
  for (int i = 0; i < 60; ++i) PilotSmooth(p, values, 0.5);
  EXPECT_NEAR(p->AgentGetAverage(3), 90.0, 1e-6);
  EXPECT_NEAR(p->AgentGetVariance(3), 0.0, 1e-6);
  EXPECT_EQ(p->AgentGetAverage(5), 0.0);  // outside the five
  component->ops->ObjCompDestroy(component);
}

}  // namespace

// The frame's state word: parked (no aircraft flies here) bit 2 comes on
// and departure stays pending; only a change of a bit the menu is
// interested in resets it.
TEST_F(PilotMenuTest, AStateChangeResetsTheMenuOnlyForTheBitsOfInterest) {
  WorldObject object{};
  ObjComponent* component = PilotCreate(&object);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  ASSERT_TRUE(p->AgentIsOnGround());
  struct Case {
    uint32_t interest;
    bool reset;
  } cases[] = {{0x10, false}, {0x08, false}, {0x02, true}, {0x04, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interest);
    p->state = 0x12;  // in the air, awaited a moment ago; no channel now
    p->menu.message = "kept";
    p->interest = c.interest;
    EXPECT_EQ(PilotUpdateState(p), 0x14u);
    EXPECT_EQ(p->menu.message.empty(), c.reset);
    EXPECT_EQ(p->interest, c.reset ? 0u : c.interest);
  }
  // Nothing changes the second time: the menu stays.
  p->menu.message = "kept";
  p->interest = 0x16;
  EXPECT_EQ(PilotUpdateState(p), 0x14u);
  EXPECT_EQ(p->menu.message, "kept");
  component->ops->ObjCompDestroy(component);
}

// The pilot of a flying aircraft asks the tower by where it is: an entry
// request (intention 48; 192, "inbound on the handoff", within 60 s of a
// radar naming this tower), or at the tower's report place a position report
// whose intention is said only once cleared to land (32 when none chosen).
// On the wheels the same key asks for take-off.
TEST_F(PilotMenuTest, AnAirborneRequestIsAnEntryOrAPositionReportAndOnTheGroundATakeoff) {
  DemoAircraft aircraft;
  ASSERT_NE(aircraft.plane, nullptr) << PlaneResError();
  PlaneComponent* plane = aircraft.plane;
  ObjComponent* component = PilotCreate(&aircraft.object);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  plane->fm.contactState = plane->fm.candidateContact = 0;  // no wheel touches
  ASSERT_FALSE(p->AgentIsOnGround());
  Tower tower;
  PlaceHandle report{};
  g_kind = 0;
  using Call = std::vector<std::pair<int32_t, intptr_t>>;
  // The call past its addressing (the tower's and the pilot's call-signs).
  auto ids = [] {
    std::vector<int32_t> v;
    for (size_t i = 2; i < g_call.size(); ++i) v.push_back(g_call[i].first);
    return v;
  };
  auto ask = [&] {
    g_call.clear();
    p->reportBearing = -2;  // "position unknown": 1021 3
    Request(p, &tower);
    return ids();
  };
  EXPECT_EQ(ask(), (std::vector<int32_t>{1021, 1021})) << "entry: position, intention 48";
  EXPECT_EQ(g_call[3], (Call::value_type{1021, 6}));
  // A radar's handoff naming this tower a moment ago: inbound on the handoff.
  p->AgentHandoffNotice(&tower, nullptr);
  EXPECT_EQ(ask(), (std::vector<int32_t>{101}));
  p->handoffTime = SchedTime() - 61.0;  // the scheduler's clock starts again at 0 with each request here
  EXPECT_EQ(ask(), (std::vector<int32_t>{1021, 1021})) << "the notice is over a minute old";
  // At the report place: the place alone until cleared to land, then with
  // the intention (32: "full stop", 1021 5).
  tower.report = &report;
  EXPECT_EQ(ask(), (std::vector<int32_t>{1012}));
  tower.landingCleared = true;
  EXPECT_EQ(ask(), (std::vector<int32_t>{1012, 1021}));
  EXPECT_EQ(g_call[3], (Call::value_type{1021, 5}));
  // On the ground: a take-off request (150).
  plane->fm.contactState = 1;
  ASSERT_TRUE(p->AgentIsOnGround());
  EXPECT_EQ(ask().front(), 150);
  component->ops->ObjCompDestroy(component);
}

// The state update of the real pilot of an aircraft: a call shown in the
// menu was built on the aircraft's state; lifting off (bit 2) takes it away,
// and so does stopping the engine. Messages and an empty menu are left be.
TEST_F(PilotMenuTest, ACallInTheMenuGoesWhenTheAircraftLiftsOffOrItsEngineStops) {
  DemoAircraft aircraft;
  ASSERT_NE(aircraft.plane, nullptr) << PlaneResError();
  PlaneComponent* plane = aircraft.plane;
  ObjComponent* component = PilotCreate(&aircraft.object);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  plane->fm.contactState = 1;
  Unicom unicom;
  g_kind = 0;
  PilotUpdateState(p);  // the frame before the key
  Request(p, &unicom);
  PilotUpdateState(p);
  ASSERT_TRUE(PilotMenuShowing());
  EXPECT_NE(p->interest, 0u);
  PilotUpdateState(p);  // nothing changed: the call stays
  EXPECT_TRUE(PilotMenuShowing());
  plane->fm.contactState = plane->fm.candidateContact = 0;  // airborne
  EXPECT_EQ(PilotUpdateState(p) & 0x14u, 0u);  // in the air, no departure pending
  EXPECT_FALSE(PilotMenuShowing());
  EXPECT_EQ(p->interest, 0u);
  // The engine: running, then stopped.
  plane->fm.contactState = 1;
  plane->fm.enginesRunning = 1;
  PilotUpdateState(p);
  Request(p, &unicom);
  PilotUpdateState(p);
  ASSERT_TRUE(PilotMenuShowing());
  plane->fm.enginesRunning = 0;
  PilotUpdateState(p);
  EXPECT_FALSE(PilotMenuShowing());
  component->ops->ObjCompDestroy(component);
}

// A ground whose taxi target for the pilot is a spot the test says the
// aircraft stands on or not.
class Ground : public Unicom {
 public:
  static bool on;
  PlaceOwner owner;
  PlaceHandle target{7, &owner};
  Ground() {
    owner.contains = [](PlaceOwner*, uint32_t, const float*) { return on; };
  }
  int32_t AgentGetKind() const override { return kAgentKindGround; }
  PlaceHandle* AgentGetTaxiTarget(RadioAgent*) override { return &target; }
};
bool Ground::on = false;

// Coming onto the ground's taxi target resets the menu once; standing on it
// frame after frame does not, and a ground the aircraft is not in touch with
// is not asked.
TEST_F(PilotMenuTest, ReachingTheGroundsTaxiTargetResetsTheMenuOnce) {
  DemoAircraft aircraft;
  ASSERT_NE(aircraft.plane, nullptr) << PlaneResError();
  aircraft.plane->fm.contactState = 1;
  ObjComponent* component = PilotCreate(&aircraft.object);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  Ground ground;
  Ground::on = false;
  p->controller = &ground;
  PilotUpdateState(p);
  EXPECT_EQ(p->taxiTarget, 0u);  // not in touch yet
  p->contacts.push_back({&ground, false});
  struct Frame {
    bool on, reset;
  } const frames[] = {{false, false}, {true, true}, {true, false}, {false, false}, {true, true}};
  for (const Frame& f : frames) {
    Ground::on = f.on;
    p->menu.message = "kept";
    PilotUpdateState(p);
    EXPECT_EQ(p->taxiTarget, 7u);
    EXPECT_EQ(p->menu.message.empty(), f.reset) << f.on;
  }
  p->contacts.clear();
  p->controller = nullptr;
  component->ops->ObjCompDestroy(component);
}

// Violation reports: the first of a kind is said by its controller when that
// is on the tuned frequency (kinds 1 and 3: 232; 4: 231 after the speaker's
// name), then none counts for a minute, and a token said once is not said
// again; without "frequent_pilot_slams" none counts.
TEST_F(PilotMenuTest, AViolationReportIsSaidOnceByItsControllerAndNotAgainWithinAMinute) {
  WorldObject object{};
  ObjComponent* component = PilotCreate(&object);
  auto* p = static_cast<Pilot*>(PilotCurrent());
  ASSERT_NE(p, nullptr);
  SchedFree();
  Tower tower;
  p->tuned = 122.7;
  p->controller = &tower;
  RadioChannel* ch = tower.AgentGetChannel();
  RadioChannelJoin(ch, &tower);
  RadioChannelSetController(ch, &tower);
  RadioChannelJoin(ch, p);
  // What the radio hands on to be spoken (then delivered at once, silent).
  static std::vector<int32_t> spoken;
  RadioVoiceSink sink;
  sink.pilot = PilotCurrent;
  sink.transmit = [](const SpokenMessage* m) {
    for (int32_t i = 0; i < m->count; ++i) spoken.push_back(m->tokens[i].id);
    return false;
  };
  RadioSinkSet(sink);
  // Said: handed on to be spoken, or queued on the channel behind the
  // exchange the last one opened (the pilot never answers here).
  auto said = [&](int32_t kind) {
    spoken.clear();
    const std::vector<RadioTransmission*> before = ch->waiting;
    PilotSlam(p, &tower, kind);
    for (int i = 0; i < 20; ++i) Step();
    for (RadioTransmission* t : ch->waiting)
      if (t->speaker == &tower && std::find(before.begin(), before.end(), t) == before.end())
        for (const RadioTok& k : t->tokens) spoken.push_back(k.id);
    return spoken;
  };
  EXPECT_TRUE(said(1).empty()) << "counted without frequent_pilot_slams";
  p->frequentSlams = true;
  std::vector<int32_t> ids = said(1);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), 232);
  EXPECT_TRUE(said(3).empty()) << "within a minute of the last";
  for (int i = 0; i < 600; ++i) Step();
  EXPECT_TRUE(said(3).empty()) << "232 said again";
  for (int i = 0; i < 610; ++i) Step();
  ids = said(4);
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids.back(), 231);
  EXPECT_EQ(ids[ids.size() - 2], 1008);
  // The altitude warning's report is only recorded: nothing is said.
  for (int i = 0; i < 610; ++i) Step();
  EXPECT_TRUE(said(2).empty());
  component->ops->ObjCompDestroy(component);
}
