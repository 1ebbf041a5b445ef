/*
 * Drives the radio menu, the landing aids and the datalink through real tasks in a small made-up
 * world. The Com fixture builds that world in SetUp, and Landing and Datalink add runways or an
 * AWACS to it. Menu tests feed key events, run a frame so the menu task reads them, then compare
 * the menu's lines, the queued radio messages and the wingmen's records. Landing and datalink
 * tests mostly call their functions directly and read the aircraft's data. Time comes from a fake
 * clock and a tick counter the tests can set, so no result depends on the machine's speed.
 */
#include "5com/5com.h"
#include "5ifdl/5ifdl.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "0kbd/0kbd.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "5message/5message.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype_testing.h"
#include "5play/5play.h"
#include "5radio/5radio.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5wingman/5wingman.h"
#include "platform/window.h"

namespace {

// The fake clock's time in milliseconds. It moves on only when the scheduler waits, and it carries
// on from one test to the next.
uint32_t g_now = 0;
void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }
void InitPlayer(Task* t) {
  PlaneTaskInit(t, "X32", "");
  t->player = 0;
}
// Empty because the Landing fixture fills in position and orientation itself; the task only has to
// exist so that it can be registered as a runway.
void InitRunway(Task*) {}

// Takes set 1 scan codes: digit n has code n + 1 (0x02 is 1, 0x06 is 5), 0x0E is Backspace, and
// 0x1D without the extended flag is the left Ctrl.
void Key(bool down, int scan) {
  platform::Event e;
  e.type = down ? platform::EventType::KeyDown : platform::EventType::KeyUp;
  e.scanCode = uint16_t(scan);
  e.extended = false;
  KbdWindowEvent(e);
}

// Needs the environment variable QM_SOURCE_DIR to name the source tree. The phrases are loaded
// before ComInstall runs, and the keyword test depends on both.
void LoadDemoPhrases() {
  PhraseReset();
  const std::string path = std::string(std::getenv("QM_SOURCE_DIR")) + "/data/demo/zfk/phrase.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  Script* s = ScriptOpenText("MISC\\PHRASE.FLP", 10, text.data(), text.size());
  // Has to be registered before ScriptRun, which carries out the DefinePhrase lines of the text.
  ScriptAddCommand(s, "DefinePhrase", &DefinePhrase);
  ScriptRun(s);
  ScriptClose(s);
}

// The player's jet with two wingmen, the radio menu task and the demo phrases.
class Com : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadPlaneTypes();
    LoadDemoPhrases();
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    session_->gameMode = 1;
    SessionSetForTests(session_.get());
    TaskPoolInit();
    PlaneReset();
    PlayReset();
    RadioReset();
    KbdReset();
    KbdInit();
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    SchedSetPaused(false);
    TaskRunFrame();
    // Set after the frame above, so each test starts from this exact tick count whatever that
    // frame did to it.
    SchedGameTicks = 2000;
    TaskDefsReset();
    static const char kDefs[] = "DefineTaskDef(\"X32\", \"TASKTYPE_X32\", \"\", \"\", 0, \"X-32\");\n";
    // The size is given without the array's closing zero byte.
    TaskDefsReadText("MISC\\OBJECT.FLP", kDefs, sizeof kDefs - 1);
    DefineDemoWeapons();
    TaskType x32{};
    x32.Create = &InitX32;
    TaskTypeInstall("TASKTYPE_X32", x32);
    root_ = TaskCreate(nullptr, nullptr, 5000, 0);
    player_ = TaskCreate(root_, &InitPlayer, 5000, 0);
    player_->position = Vec{0, 0, -2000000};
    WingmenReset();
    // Slots 0 and 1 are Two and Three on the radio. Slot 2 stays empty, which is why Four is grey
    // in the tests below.
    ASSERT_TRUE(WingmanCreate(root_, player_, 0, 0, 1));
    ASSERT_TRUE(WingmanCreate(root_, player_, 1, 0, 1));
    session_->wingmanCount = 2;  // as play set-up stores it
    menu_ = TaskCreate(root_, &ComTaskInit, 5000, 0);
    ComInstall();
  }
  // Tests end with Ctrl, and one of them with digit 1, still down, so the keys are let go here
  // before the rest is taken apart.
  void TearDown() override {
    for (int k : {0x1D, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0E}) Key(false, k);
    WingmenReset();
    TaskPoolInit();
    TaskDefsReset();
    RadioReset();
    RadioSetCrewHooks(nullptr);
    PhraseReset();
    // The session is owned by this fixture and dies with it, so the global pointer to it has to be
    // dropped first.
    SessionSetForTests(nullptr);
    SchedSetClock(nullptr, nullptr);
  }
  // One scheduler frame with the keys as they are now.
  void Frame() {
    // Keys are polled and the ground flag written before the tasks run, so the menu task sees both
    // in this same frame.
    KbdPoll();
    PlaneData(player_)->onGround = ground_;
    TaskRunFrame();
  }
  // Uses one frame with the key down and one with it up. Without the second, a following tap of
  // the same key would look like a key still held and would pick nothing.
  void Tap(int key) {
    Key(true, key);
    Frame();
    Key(false, key);
    Frame();
  }
  // Colour 0x97 marks a choice that can't be picked now; the mark added here lets one string
  // comparison check both wording and state.
  static std::string Texts() {
    std::string out;
    for (const ComLine& l : ComMenuLines()) out += l.text + (l.colour == 0x97 ? " (grey)" : "") + "\n";
    return out;
  }
  std::unique_ptr<Session> session_;
  Task* root_ = nullptr;
  Task* player_ = nullptr;
  Task* menu_ = nullptr;
  int32_t ground_ = 0;
};

// Has no expectation of its own: ComInstall handed over the keyword lists in SetUp, and this call
// checks them against the loaded phrases.
TEST_F(Com, EveryKeywordTheCallersBuildIsInTheDemoPhrases) { RadioCheckKeywords(); }

TEST_F(Com, CtrlOpensTheRootWithFourGreyForTwoWingmen) {
  Frame();
  EXPECT_FALSE(ComMenuOpen());
  Key(true, 0x1D);
  Frame();
  ASSERT_TRUE(ComMenuOpen());
  EXPECT_EQ(Texts(),
            "1.All Wingmen, ...\n2.Two, ...\n3.Three, ...\n4.Four, ... (grey)\n5.Tower, ...\n6.AWACS, ...\n");
  Tap(0x05);  // 4: disabled, nothing
  EXPECT_EQ(ComMenuDepth(), 0);
  Tap(0x04);  // 3: Three
  EXPECT_EQ(ComMenuDepth(), 1);
  // One bit for each wingman slot: Three is slot 1, so the mask is 1 << 1 = 2.
  EXPECT_EQ(WingmanAddressMask(), 2);
  EXPECT_EQ(ComMenuLines().front().text, "Three, this is One. ...");
  // Backspace at depth 1 closes; Ctrl still down opens the root again.
  Tap(0x0E);
  EXPECT_EQ(ComMenuDepth(), 0);
  EXPECT_TRUE(ComMenuOpen());
  // Releasing Ctrl between picks forgets the path.
  Tap(0x03);
  EXPECT_EQ(ComMenuDepth(), 1);
  Key(false, 0x1D);
  Frame();
  EXPECT_FALSE(ComMenuOpen());
  Key(true, 0x1D);
  Frame();
  EXPECT_EQ(ComMenuDepth(), 0);
}

// Play set-up keeps the number of wingmen it made in the session, and the
// menu greys its choices by that count.
TEST_F(Com, TheStartStoresTheWingmanCountTheMenuReads) {
  // The -1 in the middle is skipped, so entries 0 and 2 become wingmen in slots 0 and 1 and the
  // count is 2.
  PlayerRecord& p = session_->players[session_->nCurrentPlayer];
  p.wingmenData[0] = 0;
  p.wingmenData[1] = -1;
  p.wingmenData[2] = 0;
  // A wrong count on purpose, so that the 2 expected below can only come from wingmenStart.
  session_->wingmanCount = 3;
  RadioCrew().wingmenStart(root_, player_);
  EXPECT_EQ(session_->wingmanCount, 2);
  EXPECT_EQ(WingmanCount(), 2);
  // Only two wingmen exist, yet Four must light up: the menu goes by this number, not by the
  // wingman records.
  session_->wingmanCount = 3;
  Key(true, 0x1D);
  Frame();
  ASSERT_TRUE(ComMenuOpen());
  EXPECT_EQ(ComMenuLines()[3].colour, 0x83) << "Four follows the session's count";
  // Without a player no wingmen are made and 0 is stored. No frame runs before the next check, so
  // the colours have to be worked out when the lines are asked for.
  RadioCrew().wingmenStart(root_, nullptr);
  EXPECT_EQ(session_->wingmanCount, 0);
  EXPECT_EQ(ComMenuLines()[1].colour, 0x97);
}

TEST_F(Com, TwoFormationFourShipCallsTwoOnChannelOne) {
  Key(true, 0x1D);
  Frame();
  Tap(0x03);
  Tap(0x02);
  // Formation Leader only while all wingmen are addressed.
  EXPECT_NE(Texts().find("8.Formation Leader ... (grey)"), std::string::npos) << Texts();
  Tap(0x02);
  // Ctrl is still down, so the menu may already be open again at its root; what matters is that
  // the finished path is gone.
  EXPECT_FALSE(ComMenuOpen() && ComMenuDepth() > 0);
  const RadioChannelView c = RadioChannel(1);
  ASSERT_GE(c.count + (c.speaking ? 1 : 0), 1);
  EXPECT_STREQ(c.messages[0].text,
               "P_TWO||,| |P_THIS_IS| |P_ID||.| |P_FORMATION| |P_FOUR_SHIP||.| |");
  EXPECT_EQ(c.messages[0].key, 100);
  EXPECT_EQ(WingmanGet(0)->commandReceived, 1);
  EXPECT_EQ(WingmanGet(1)->commandReceived, 0);
  // A held digit picks once.
  Tap(0x03);
  // The first frame opens the formation list at depth 2. If the held key counted again, the second
  // frame would pick Four Ship, complete the call and leave depth 2.
  Key(true, 0x02);
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(ComMenuDepth(), 2);
}

TEST_F(Com, TheTakeoffRequestIsOnlyOnTheGround) {
  Key(true, 0x1D);
  Frame();
  Tap(0x06);  // Tower
  EXPECT_NE(Texts().find("3.Request Takeoff Permission. (grey)"), std::string::npos) << Texts();
  // The menu stays open while the flag changes, which shows that choices are enabled afresh and
  // not just when the list opens.
  ground_ = 1;
  Frame();
  EXPECT_EQ(Texts(),
            "Tower, this is One. ...\n1.Request Landing Permission. (grey)\n"
            "2.Request Emergency Landing Permission. (grey)\n3.Request Takeoff Permission.\n");
}

// Runways of the table lying along x or y, `length` long.
class Landing : public Com {
 protected:
  Task* Runway(double x, double y, bool alongX, int32_t length) {
    Task* r = TaskCreate(root_, &InitRunway, 10, 0);
    r->position = Vec{x, y, 0};
    r->orientation = Matrix{};
    const Vec f = alongX ? Vec{1, 0, 0} : Vec{0, 1, 0};
    const Vec right = alongX ? Vec{0, -1, 0} : Vec{1, 0, 0};
    // The rows are right, up and forward. As z grows downwards, up is (0, 0, -1); a runway along y
    // gets (1,0,0), (0,0,-1), (0,1,0).
    for (int k = 0; k < 3; ++k) {
      r->orientation.m[0][k] = (&right.x)[k];
      r->orientation.m[1][k] = k == 2 ? -1.0 : 0.0;
      r->orientation.m[2][k] = (&f.x)[k];
    }
    RunwayRegister(r, length);
    return r;
  }
  void TearDown() override {
    // The override is a global of the landing code and would otherwise carry over into later
    // tests.
    RunwaySetActiveEnd(-1);
    Com::TearDown();
  }
};

TEST_F(Landing, TheActiveDirectionWinsAtAnyReasonableDistance) {
  AircraftData* d = PlaneData(player_);
  player_->position = Vec{0, 0, -100000};
  Task* alongY = Runway(50000, 0, false, 240000);
  // About 2,002,000 away against 112,000 for the other runway, and past the 1,500,000 limit, so
  // only the bonus for the active direction can make it win.
  Task* alongX = Runway(2000000, 0, true, 300000);
  RunwaySetActiveEnd(2);
  LandingSelectRunway(player_, d);
  EXPECT_EQ(TaskHandleGet(&d->landing.runway), alongX);
  RunwaySetActiveEnd(1);
  LandingSelectRunway(player_, d);
  EXPECT_EQ(TaskHandleGet(&d->landing.runway), alongY);
  // Without an active direction only runways within 1,500,000 are chosen.
  RunwaySetActiveEnd(0);
  RunwayUnregister(alongY);
  LandingSelectRunway(player_, d);
  EXPECT_EQ(TaskHandleGet(&d->landing.runway), nullptr);
}

TEST_F(Landing, ThePictureSpansTheRunwayAndItsTunnelAndFlipsWithTheApproach) {
  AircraftData* d = PlaneData(player_);
  const int32_t L = 240000;
  Runway(0, 0, false, L);
  player_->position = Vec{0, -1000000, -100000};  // behind the runway's forward direction
  // The approach side isn't updated while the aircraft is on the ground, so the flag has to be
  // clear before the runway is selected.
  d->onGround = 0;
  RunwaySetActiveEnd(1);
  LandingSelectRunway(player_, d);
  ASSERT_NE(TaskHandleGet(&d->landing.runway), nullptr);
  EXPECT_EQ(d->landing.approach, 1);
  int32_t colour = 0;
  const std::vector<LandingLine> lines = LandingAidLines(d, &colour);
  // Two edges, six arrow strokes, three cross bars and 19 boxes of four lines make 87. The boxes
  // therefore start at index 11, which the checks below use.
  ASSERT_EQ(lines.size(), 2u + 6u + 3u + 19u * 4u);
  EXPECT_EQ(colour, 15);
  // The edges run over 0.7 L.
  EXPECT_NEAR(std::fabs(lines[0].a.y - lines[0].b.y), 0.7 * L, 1.0);
  // The first box stands 100000 beyond the touchdown point (0.4 L on the
  // approach side), 4 x 2300 wide and 2300 high; the last 19 x 100000, 4 x 7700.
  Vec c;
  LandingGlidePoint(&c, d, 100000.0);
  // With L = 240000 this is 96000 + 100000 = 196000 from the runway's position, negative because
  // the aircraft comes from behind.
  EXPECT_NEAR(c.y, -(0.4 * L + 100000.0), 1e-6);
  EXPECT_NEAR(c.z, -std::sin(0.12217304764) * 100000.0, 1e-6);
  const LandingLine& first = lines[11];  // the first box's bottom edge: (-2w,-h) to (2w,-h)
  EXPECT_NEAR(std::fabs(first.b.x - first.a.x), 4 * 2300.0, 1e-6);
  const LandingLine& last = lines[11 + 18 * 4];
  EXPECT_NEAR(std::fabs(last.b.x - last.a.x), 4 * 7700.0, 1e-6);
  // Flying past the runway's position along its forward direction flips the side.
  player_->position = Vec{0, 1000000, -100000};
  LandingCheckApproach(player_, d);
  EXPECT_EQ(d->landing.approach, 0);
  LandingGlidePoint(&c, d, 100000.0);
  EXPECT_NEAR(c.y, 0.4 * L + 100000.0, 1e-6);
}

// An AWACS, the player on a datalink and an enemy X-32.
class Datalink : public Com {
 protected:
  void SetUp() override {
    Com::SetUp();
    static const char kDefs[] = "DefineTaskDef(\"E3D\", \"TASKTYPE_E3D\", \"\", \"\", 0, \"E-3\");\n";
    TaskDefsReadText("MISC\\OBJECT.FLP", kDefs, sizeof kDefs - 1);
    TaskType e3d{};
    // The AWACS gets the same aircraft set-up as the X-32; what tells it apart is its own
    // definition and task type.
    e3d.Create = &InitX32;
    TaskTypeInstall("TASKTYPE_E3D", e3d);
    player_->side = 3;
    player_->velocity = Vec{0, 500, 0};
    IfdlInit();
  }
  void TearDown() override {
    // Released before the base class empties the task pool, the reverse of the order in SetUp.
    IfdlRelease();
    Com::TearDown();
  }
  // Moves only the datalink and the tick counter. No task runs, so aircraft stay where they were
  // put and the ranges in the calls can be predicted.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      IfdlTick(player_);
      ++SchedGameTicks;
    }
  }
  static std::string Queued() {
    const RadioChannelView c = RadioChannel(2);
    std::string out;
    // Each text ends in a semicolon, so a search for ";A_ID" finds a call only if another one
    // stands before it.
    for (int i = 0; i < c.count; ++i) out += std::string(c.messages[i].text) + ";";
    return out;
  }
};

TEST_F(Datalink, NoAwacsNoAnswerThenLinkedAndAContactCalledOnce) {
  IfdlRequest(player_);
  Ticks(60);
  EXPECT_EQ(Queued(), "");
  EXPECT_FALSE(TaskHandleValid(&PlaneData(player_)->datalink.awacs));
  Task* awacs = TaskCreateFromDef(root_, "E3D");
  ASSERT_NE(awacs, nullptr);
  Task* enemy = TaskCreateFromDef(root_, "X32");
  enemy->side = 6;
  // Units are centimetres: 3,000,000 is 30 km or 16.2 nautical miles, spoken as 1, 6, and
  // 2,000,000 up is about 65,600 feet, spoken as angels 6, 5.
  enemy->position = Vec{0, 3000000, -2000000};
  TaskRunFrame();
  IfdlRequest(player_);
  Ticks(60);
  EXPECT_TRUE(TaskHandleValid(&PlaneData(player_)->datalink.awacs));
  EXPECT_EQ(Queued(), "A_ID| |A_IFDL| |A_ESTABLISHED;");
  Ticks(512 + 16);
  ASSERT_GT(TaskLists.listCount[3], 0);
  EXPECT_EQ(enemy->side, 6);
  const std::string calls = Queued();
  // 3,000,000 ahead (16 nautical miles), at angels 65, in the AWACS's voice.
  EXPECT_NE(calls.find(";A_ID| |A_CONTACT| |A_3||A_"), std::string::npos) << calls;
  EXPECT_NE(calls.find("||,| |A_1||A_6||,| |A_ANGELS| |A_6||A_5|;"), std::string::npos) << calls;
  Ticks(5000);
  EXPECT_EQ(Queued(), calls);  // not again within 5400 ticks
}

TEST_F(Datalink, InboundComparesTheNormalisedDirections) {
  Task* enemy = TaskCreateFromDef(root_, "X32");
  enemy->side = 6;
  const Vec p = player_->position;
  player_->velocity = Vec{0, 500, 0};
  // Within 15 degrees behind the player's track: the line from the contact
  // to the player runs along his velocity (both normalised: the lengths
  // play no part).
  enemy->position = Vec{p.x + 500000 * std::sin(0.1745), p.y - 500000 * std::cos(0.1745), p.z};
  EXPECT_TRUE(IfdlInbound(player_, enemy));
  // A hundredth of the speed in the same direction must give the same answer.
  player_->velocity = Vec{0, 5, 0};
  EXPECT_TRUE(IfdlInbound(player_, enemy));
  enemy->position = Vec{p.x + 500000 * std::sin(0.35), p.y - 500000 * std::cos(0.35), p.z};
  EXPECT_FALSE(IfdlInbound(player_, enemy));  // 20 degrees
  enemy->position = Vec{p.x, p.y + 500000, p.z};
  EXPECT_FALSE(IfdlInbound(player_, enemy));  // ahead
}

}  // namespace
