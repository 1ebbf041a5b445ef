/*
 * Builds gauges from hand-written records and checks their geometry, what they draw and what their
 * controls do to the radios. The base fixture writes pictures and gauge records to a temporary
 * resource file and opens it, so that picture references in a record can be resolved, and points
 * drawing at an 8-bit canvas in memory. The derived fixture adds an avionics device running on a
 * clock that the tests move by hand. A typical test builds a gauge, changes the device or works
 * the control, draws, and then reads the gauge's text, the pixels or the device. Gauges must be
 * freed before the fixture takes the device and the resource system down.
 */
#include "aircraft/gauges.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "aircraft/avionics.h"
#include "g2/bmitem.h"
#include "g2/g2_test_util.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace {

// The numbers 3000 and 3100 also stand in the expected messages of the loading test, so a change
// here has to be made there too.
constexpr uint16_t kPictures = 3000;
constexpr uint16_t kGauges = 3100;
constexpr uint16_t kMore = 3001;  // flags and a compass tape

// The hook for resources of type 2, the type both picture resources are written with. The error
// text is dropped: a picture that fails to attach shows up only in the tests that use it.
void AttachBitmap(void* data, uint32_t size) {
  std::string error;
  BitmapItemAttach(static_cast<uint8_t*>(data), size, &error);
}

// One flat colour, so a test can tell from a single pixel which picture was drawn. The row length
// equals the width: the pixels follow each other without padding.
std::vector<uint8_t> Bitmap(int w, int h, uint8_t colour, int hotY) {
  BitmapItemHeader hdr;
  hdr.w = static_cast<int16_t>(w);
  hdr.h = static_cast<int16_t>(h);
  hdr.row = static_cast<uint16_t>(w);
  hdr.hotY = static_cast<int16_t>(hotY);
  return BitmapItemWrite(hdr, std::vector<uint8_t>(static_cast<size_t>(w) * h, colour));
}

// A compass tape 64 x 8 whose column c has colour c + 1.
std::vector<uint8_t> Tape() {
  BitmapItemHeader hdr;
  hdr.w = 64, hdr.h = 8, hdr.row = 64;
  std::vector<uint8_t> px(64 * 8);
  // The + 1 keeps column 0 off colour 0, which is also the colour of the cleared canvas. The
  // colours run from 1 to 64, and subtracting 1 from a pixel gives the tape column it came from.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 64 + 1);
  return BitmapItemWrite(hdr, px);
}

// Writes a record byte by byte, so the order of the calls is the layout, with no padding between a
// byte and the float after it. The calls return the record itself so that they can be chained.
struct Record {
  std::vector<uint8_t> b;
  Record& U8(int v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Low byte first whatever the machine: 3000 (0xBB8) becomes B8 0B 00 00.
  Record& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Copies the bits of the float and does not convert its value: 1.0f is stored as 00 00 80 3F.
  Record& F(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return U32(u);
  }
};

// A needle at (cx, cy) of length 0.05 of the width: zero angle 0, 100 per turn, 0..80.
Record Needle(int type, float cx, float cy, int direction = 0) {
  // Two bytes, seven floats, the direction byte and the picture reference: 2 + 28 + 1 + 4 = 35
  // bytes, the size the loading test expects to see named for a cut record.
  Record r;
  r.U8(type).U8(0).F(cx).F(cy).F(0.05f).F(0.0f).F(100.0f).F(0.0f).F(80.0f).U8(direction).U32(MakeRef(kPictures, 0));
  return r;
}
Record Marker(float left, float top) {
  Record r;
  r.U8(8).U8(0).F(left).F(top).F(0.1f).F(0.02f).F(0.0f).F(1.0f).U8(0).U8(0);
  return r;
}
// The record names only the first picture, and the other frames are the items after it. Two frames
// use items 1 and 2; three would also need item 3, which the picture resource does not have.
Record Lamp(int frames) {
  Record r;
  r.U8(40).U8(0).F(0.5f).F(0.5f).F(0.01f).F(0.01f).U8(frames).U32(MakeRef(kPictures, 1));
  return r;
}
// A text display needs only its rectangle, so one layout serves the clock, the DME, the radios and
// the transponder.
Record Text(int type) {
  Record r;
  r.U8(type).U8(0).F(0.1f).F(0.8f).F(0.15f).F(0.05f);
  return r;
}

class Gauges : public ::testing::Test {
 protected:
  // The resource system and the bitmap hook must be in place before the file is opened, and the
  // canvas before a gauge draws.
  void SetUp() override {
    g2test::install_flat_drivers();
    ResSystemInit();
    ResSetTypeHook(2, AttachBitmap);
    // Pictures: 0 a needle 3 x 20 of colour 9 turning about row 15; 1 and 2 two lamp frames.
    std::vector<std::vector<uint8_t>> records;
    // The position in this list is the item number that the messages name: 0 needle, 1 cut needle,
    // 2 marker, 3 type 28, 4 type 60, 5 lamp of three frames, 6 lamp of two, 7 needle of type 31.
    records.push_back(Needle(0, 0.25f, 0.25f).b);
    Record cut = Needle(0, 0.5f, 0.5f);
    cut.b.resize(20);
    records.push_back(cut.b);
    records.push_back(Marker(0.1f, 0.1f).b);
    records.push_back(Record().U8(28).b);
    records.push_back(Record().U8(60).U8(0).b);
    records.push_back(Lamp(3).b);
    records.push_back(Lamp(2).b);
    records.push_back(Needle(31, 0.75f, 0.75f).b);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(ResBuildFile({{kPictures, kResFlagCompound, 2,
                               ResBuildCompound({Bitmap(3, 20, 9, 15), Bitmap(4, 4, 20, 0), Bitmap(4, 4, 21, 0)})},
                              {kMore, kResFlagCompound, 2,
                               ResBuildCompound({Bitmap(4, 4, 22, 0), Bitmap(4, 4, 23, 0), Bitmap(4, 4, 24, 0),
                                                 Bitmap(4, 4, 25, 0), Tape()})},
                              {kGauges, kResFlagCompound, 0, ResBuildCompound(records)}},
                             "gauges", &file, &error))
        << error;
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    path_ = ::testing::TempDir() + "gauges_" + std::to_string(::getpid()) + ".res";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is opened as a resource file.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    slot_ = ResOpenResFile(path_.c_str(), 0, false);
    gr_set_canvas(&screen_.c);
    panel_.screenW = 640;
    panel_.screenH = 480;
  }
  // Undoes the setup: the resource file is closed while the resource system still runs, and
  // deleted only after that.
  void TearDown() override {
    ResCloseFile(slot_);
    std::remove(path_.c_str());
    ResSystemTerm();
    g2_reset();
  }
  std::string path_;
  int slot_ = -1;
  // On an 8-bit canvas a pixel is a palette index, so it can be compared directly with the colour
  // a picture was made of.
  g2test::TestCanvas screen_{BMT_FLAT8, 640, 480};
  GaugePanel panel_;
};

TEST_F(Gauges, RecordsThatDoNotFitAreSkippedWithAMessageAndTheRestBuiltInOrder) {
  ::testing::internal::CaptureStderr();
  Gauge* first = GaugesLoad(kGauges, &panel_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Type 28 makes no gauge and says nothing; the cut record, the unknown type
  // and the lamp whose third frame is missing are named.
  std::vector<int> types;
  for (Gauge* g = first; g; g = g->next) types.push_back(g->type);
  // The 40 comes from item 6: the lamp of item 5 is dropped, and the gauges on both sides of a
  // skipped record are still linked in order.
  EXPECT_EQ(types, (std::vector<int>{0, 8, 40, 31}));
  EXPECT_NE(err.find("gauge resource 3100 item 1: record of type 0 is 20 bytes, 35 needed"), std::string::npos) << err;
  EXPECT_NE(err.find("gauge resource 3100 item 4: unknown gauge type 60"), std::string::npos) << err;
  EXPECT_NE(err.find("gauge resource 3100 item 5: bitmap 3000.3 is missing"), std::string::npos) << err;
  EXPECT_EQ(err.find("item 3"), std::string::npos) << err;
  GaugesFree(first);
}

TEST_F(Gauges, NeedleStopsAtItsLimitsAndTurnsEitherWay) {
  Record r = Needle(0, 0.5f, 0.5f);
  Gauge* g = GaugeCreate(r.b.data(), r.b.size(), &panel_, 0);
  ASSERT_NE(g, nullptr);
  constexpr float kTurn = 2 * std::numbers::pi_v<float>;
  // 25 at 100 per turn is a quarter turn.
  EXPECT_FLOAT_EQ(NeedleAngle(g, 25.0f), kTurn / 4);
  EXPECT_FLOAT_EQ(NeedleAngle(g, 500.0f), NeedleAngle(g, 80.0f));
  EXPECT_FLOAT_EQ(NeedleAngle(g, -5.0f), 0.0f);
  // Setting the field on the finished gauge is enough, since the angle is worked out from it at
  // the call.
  g->direction = 1;
  EXPECT_FLOAT_EQ(NeedleAngle(g, 25.0f), -kTurn / 4);
  GaugesFree(g);
}

// The needle's anchor row 15 is put on the pivot and its top edge 32 pixels away, so a point 30
// pixels out lies just inside the tip. The five rows below the anchor reach only about 11 pixels
// the other way, which leaves the off points empty.
TEST_F(Gauges, NeedleTipLiesWhereTheAngleSays) {
  // Length 32 px at (320, 240): the tip up at 0, to the right a quarter turn on.
  struct Case {
    float angle;
    int tipX, tipY, offX, offY;
  };
  const float q = std::numbers::pi_v<float> / 2;
  for (const Case& c : {Case{0.0f, 320, 210, 350, 240}, Case{q, 350, 240, 320, 210}, Case{-q, 290, 240, 350, 240},
                        Case{2 * q, 320, 270, 320, 210}}) {
    // Without clearing, the needle of the previous angle would still be there and could fail the
    // off check or pass the tip check.
    std::fill(screen_.pixels.begin(), screen_.pixels.end(), 0);
    // The bitmap lies in the locked item, so it is used only until the unlock below.
    void* item = RefLock(MakeRef(kPictures, 0));
    GaugeDrawRotated(320, 240, 32.0f, c.angle, BitmapItemBitmap(item), 15, nullptr);
    ResUnlockById(kPictures);
    EXPECT_EQ(screen_.at(c.tipX, c.tipY), 9u) << c.angle;
    EXPECT_EQ(screen_.at(c.offX, c.offY), 0u) << c.angle;
    EXPECT_EQ(screen_.at(320, 240), 9u) << "the pivot is on the needle";
  }
}

TEST_F(Gauges, MarkerIsMeasuredFromTheLowestValue) {
  struct Case {
    float v, lo, hi, f;
  };
  // 15 in 10..20 is (15 - 10) / 10 = 0.5, not 15 / 20. Values outside the limits stop at 0 or 1,
  // and equal limits give 0 instead of a division by zero.
  for (const Case& c : {Case{5, 0, 10, 0.5f}, Case{15, 10, 20, 0.5f}, Case{25, 10, 20, 1.0f}, Case{0, 10, 20, 0.0f},
                        Case{7, 3, 3, 0.0f}})
    EXPECT_FLOAT_EQ(MarkerFraction(c.v, c.lo, c.hi), c.f) << c.v << " in " << c.lo << ".." << c.hi;
}

// The record holds fractions of the screen: 0.25 and 0.75 give (160, 360) on 640 x 480 and (200,
// 450) on 800 x 600. The needle's length follows the width alone, 32 and 40 pixels.
TEST_F(Gauges, SameRecordsSitAtTheSameFractionOfEveryScreen) {
  Record r = Needle(0, 0.25f, 0.75f);
  for (auto [w, h] : {std::pair{640, 480}, std::pair{800, 600}}) {
    panel_.screenW = w, panel_.screenH = h;
    Gauge* g = GaugeCreate(r.b.data(), r.b.size(), &panel_, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->x, w / 4);
    EXPECT_EQ(g->y, h * 3 / 4);
    EXPECT_EQ(g->length[0], static_cast<int>(w * 0.05f));
    GaugesFree(g);
  }
}

// The clock source is a plain function without arguments, so the time it returns has to live
// outside the fixture.
double g_now = 0.0;
double Now() { return g_now; }

class Displays : public Gauges {
 protected:
  // The time is set back because the tests move it on, and the source is installed before the
  // device is created, so the device never sees the real clock. Starting at 500 rather than 0
  // shows that the displays count elapsed time.
  void SetUp() override {
    Gauges::SetUp();
    g_now = 500.0;
    AvionicsSetClockSource(Now);
    avionics_ = reinterpret_cast<Avionics*>(AvionicsCreate(&object_));
    panel_.avionics = avionics_;
  }
  // The device goes first, while its clock source and the resource system are still there.
  void TearDown() override {
    avionics_->ops->base.ObjCompDestroy(reinterpret_cast<ObjComponent*>(avionics_));
    AvionicsSetClockSource(nullptr);
    Gauges::TearDown();
  }
  // The record is gone when this returns, so the gauge must not keep a pointer into it.
  Gauge* Make(int type) {
    Record r = Text(type);
    return GaugeCreate(r.b.data(), r.b.size(), &panel_, 0);
  }
  WorldObject object_{};
  Avionics* avionics_ = nullptr;
};

TEST_F(Displays, DigitalClockCountsFromItsStart) {
  Gauge* g = Make(20);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(avionics_->clock[0].present) << "the clock exists once its display does";
  GaugesDraw(g);
  EXPECT_EQ(g->text, "00:00:00");
  // 3661 seconds are one hour, one minute and one second.
  g_now += 3661.0;
  GaugesDraw(g);
  EXPECT_EQ(g->text, "01:01:01");
  g_now += 99 * 3600.0;
  GaugesDraw(g);
  EXPECT_EQ(g->text, "00:01:01") << "hours wrap at 100";
  GaugesFree(g);
}

TEST_F(Displays, RadioDisplaysShowTheirValueAndTheFailure) {
  Gauge* com = Make(16);
  Gauge* nav = Make(10);
  Gauge* xpdr = Make(43);
  ASSERT_TRUE(com && nav && xpdr);
  // Linked by hand, so that drawing or freeing the first gauge reaches all three.
  com->next = nav, nav->next = xpdr;
  GaugesDraw(com);
  EXPECT_EQ(com->text, "122.80");
  EXPECT_EQ(nav->text, "111.70");
  EXPECT_EQ(xpdr->text, "1200");
  EXPECT_EQ(avionics_->com[0].changed, 0) << "the display clears the changed flag";
  avionics_->com[0].on = 0;
  // Writing the field directly bypasses the click, which sets this flag itself, so the test has to
  // set it for the display to take up the change.
  avionics_->com[0].changed = 1;
  GaugesDraw(com);
  EXPECT_EQ(com->text, " ") << "a COM that is off shows nothing";
  // The power fails: a COM that is off stays blank, one that is on flickers.
  ASSERT_TRUE(AvionicsFailElectrical(avionics_, 0.0));
  avionics_->ops->base.ObjCompUpdate(reinterpret_cast<ObjComponent*>(avionics_), 0.1);
  int eights = 0, other = 0;
  for (int i = 0; i < 200; ++i) {
    GaugesDraw(com);
    EXPECT_EQ(com->text, " ");
  }
  avionics_->com[0].on = 1;
  // With the power failed, a draw gives either 888.88 or some other number from 100 up to 1100.
  // Two hundred draws are enough to see both, with 888.88 the more frequent.
  for (int i = 0; i < 200; ++i) {
    GaugesDraw(com);
    (com->text == "888.88" ? eights : other) += 1;
    if (com->text != "888.88") {
      // A blank text would make stod throw, so a COM that is on may not go blank here.
      const double v = std::stod(com->text);
      EXPECT_TRUE(v >= 100.0 && v < 1100.0) << com->text;
    }
  }
  EXPECT_GT(eights, other);
  EXPECT_GT(other, 0);
  GaugesFree(com);
}

TEST_F(Displays, TypedNumbersAreTakenOnlyWithinTheDisplaysRange) {
  struct Case {
    int type;
    const char* text;
    bool taken;
    float shown;  // the radio's value afterwards
  };
  // The rows sit around the ends of the ranges: COM refuses 117.99 and takes 118, NAV refuses
  // 108.05 and takes 108.1, VOR takes 117.95 and refuses 118. The last rows are text that is no
  // usable number: trailing letters, nothing at all, nan and an overflow to infinity. A refused
  // row expects the value the radio had before.
  const Case cases[] = {
      {16, "121.5", true, 121.5f},   {16, "140", false, 122.8f},   {16, "117.99", false, 122.8f},
      {16, "136.0", true, 136.0f},   {16, "118", true, 118.0f},    {10, "108.05", false, 111.7f},
      {10, "108.1", true, 108.1f},   {10, "111.95", true, 111.95f}, {10, "112", false, 111.7f},
      {14, "108.0", true, 108.0f},   {14, "117.95", true, 117.95f}, {14, "118", false, 115.8f},
      {43, "7700", true, 7700.0f},   {43, "10000", false, 1200.0f}, {43, "12a", false, 1200.0f},
      {43, "", false, 1200.0f},      {43, "nan", false, 1200.0f},   {16, "1e999", false, 122.8f},
  };
  for (const Case& c : cases) {
    Gauge* g = Make(c.type);
    ASSERT_NE(g, nullptr);
    ObjComponent* d = reinterpret_cast<ObjComponent*>(avionics_);
    // The device is shared by all the rows, so a number taken in one row would otherwise be the
    // starting value of the next.
    avionics_->ops->DeviceGetComRadio(d, 0)->frequency = 122.8f;
    avionics_->ops->DeviceGetNavRadio(d, 0)->frequency = 111.7f;
    avionics_->ops->DeviceGetVorRadio(d, 0)->frequency = 115.8f;
    avionics_->ops->DeviceGetTransponder(d, 0)->code = 1200.0f;
    GaugesDraw(g);
    EXPECT_EQ(GaugeEntryCommit(g, c.text), c.taken) << c.type << " " << c.text;
    float v = 0.0f;
    switch (c.type) {
      case 10: v = avionics_->nav[0].frequency; break;
      case 14: v = avionics_->vor[0].frequency; break;
      case 16: v = avionics_->com[0].frequency; break;
      default: v = avionics_->xpdr[0].code; break;
    }
    EXPECT_FLOAT_EQ(v, c.shown) << c.type << " " << c.text;
    // Taken or not, the display draws the radio's value again.
    GaugesDraw(g);
    char want[16];
    // The same formats as the displays: a transponder code padded to four digits, a frequency with
    // two decimals.
    std::snprintf(want, sizeof want, c.type == 43 ? "%04.0f" : "%05.2f", c.shown);
    EXPECT_EQ(g->text, want) << c.type << " " << c.text;
    GaugesFree(g);
  }
}

TEST_F(Displays, ClicksSwitchRadiosAndRestartClocks) {
  Gauge* clock = Make(20);
  Gauge* dme = Make(15);
  Record sw;
  sw.U8(17).U8(0).F(0.5f).F(0.5f).F(0.03f).U8(0).U8(0).F(180.0f).F(-180.0f).U32(MakeRef(kPictures, 0));
  Gauge* com = GaugeCreate(sw.b.data(), sw.b.size(), &panel_, 0);
  ASSERT_TRUE(clock && dme && com);
  clock->next = dme, dme->next = com;
  g_now += 3661.0;
  GaugesDraw(clock);
  EXPECT_EQ(clock->text, "01:01:01");
  GaugeClick(clock);
  GaugesDraw(clock);
  EXPECT_EQ(clock->text, "00:00:00") << "a click restarts the clock";
  g_now += 3661.0;
  GaugesDraw(clock);
  EXPECT_EQ(clock->text, "01:01:01");
  GaugeClick(dme);
  EXPECT_EQ(avionics_->vor[0].dmeSpeed, 1);
  GaugesDraw(clock);
  EXPECT_EQ(dme->text, "--- KTS");
  EXPECT_EQ(avionics_->com[0].on, 1);
  GaugeClick(com);
  EXPECT_EQ(avionics_->com[0].on, 0);
  EXPECT_EQ(avionics_->com[0].changed, 1) << "the display shows the change at once";
  // The click changes the radio; the switch's own state is read only after a draw.
  GaugesDraw(clock);
  EXPECT_EQ(com->state, 0);
  GaugeClick(com);
  EXPECT_EQ(avionics_->com[0].on, 1);
  GaugesFree(clock);
}

TEST_F(Displays, KnobsTurnTheCourseAndPullTheCarburettorHeat) {
  Record knob;
  knob.U8(13).U8(0).F(0.5f).F(0.5f).F(0.03f).F(0.1f).U32(MakeRef(kPictures, 0));
  Gauge* course = GaugeCreate(knob.b.data(), knob.b.size(), &panel_, 0);
  Record heat;
  heat.U8(35).U8(0).U32(MakeRef(kPictures, 0)).F(0.3f).F(0.3f).F(0.03f).F(0.04f).F(0.5f);
  Gauge* carb = GaugeCreate(heat.b.data(), heat.b.size(), &panel_, 0);
  ASSERT_TRUE(course && carb);
  // 0.1 of the 640-pixel width, the drag that makes half a turn.
  EXPECT_EQ(course->dragSpan, 64);
  VorRadio& vor = avionics_->vor[0];
  vor.course = 0.1f;
  GaugeDrag(course, -16, 0);  // a quarter of the span: an eighth of a turn back, past north
  // 16 of 64 pixels is a quarter of half a turn, pi / 4. 0.1 - 0.785 falls below zero, so a full
  // turn is added and the course becomes about 5.598.
  EXPECT_NEAR(vor.course, 0.1f - std::numbers::pi_v<float> / 4 + 2 * std::numbers::pi_v<float>, 1e-5f);
  // The 40 pixels downwards have no effect: the course knob follows only the sideways part of a
  // drag. The same distance back crosses north again and returns to 0.1.
  GaugeDrag(course, 16, 40);
  EXPECT_NEAR(vor.course, 0.1f, 1e-5f);
  // Pulled out 30 pixels of 50 the knob passes half way: the heat comes on.
  ObjComponent* d = reinterpret_cast<ObjComponent*>(avionics_);
  // Drags add up: 20 pixels leave the heat off, and 10 more switch it on.
  GaugeDrag(carb, 0, 20);
  EXPECT_EQ(avionics_->ops->DeviceGetCarbHeat(d), 0);
  GaugeDrag(carb, 0, 10);
  EXPECT_EQ(avionics_->ops->DeviceGetCarbHeat(d), 1);
  GaugeDrag(carb, 0, 500);
  EXPECT_FLOAT_EQ(carb->value, 1.0f) << "the knob stops at its end";
  // The heat switched off elsewhere brings the knob in.
  avionics_->ops->DeviceSetCarbHeat(d, 0);
  GaugesDraw(carb);
  // The knob is brought in by the draw, and fully in means 0.1, not 0.
  EXPECT_FLOAT_EQ(carb->value, 0.1f);
  // These two gauges were never linked, so each is freed on its own.
  GaugesFree(course);
  GaugesFree(carb);
}

TEST_F(Displays, EveryControlAndNavigationKindIsBuiltFromItsRecordAndDraws) {
  const uint32_t strip = MakeRef(kPictures, 0), small = MakeRef(kMore, 0);
  struct Case {
    int type;
    Record r;
  };
  auto rec = [](int type) {
    Record r;
    r.U8(type).U8(0);
    return r;
  };
  std::vector<Case> cases = {
      {11, rec(11).F(0.5f).F(0.5f).F(0.05f).F(0.04f).F(0.45f).F(0.4f).F(0.55f).F(0.4f).U32(small).U32(small)},
      {12, rec(12).F(0.5f).F(0.5f).F(0.05f).F(0.5f).F(0.4f).U32(strip).U32(strip).U32(strip).U32(strip)},
      {13, rec(13).F(0.5f).F(0.5f).F(0.03f).F(0.1f).U32(strip)},
      {17, rec(17).F(0.5f).F(0.5f).F(0.03f).U8(0).U8(0).F(180.0f).F(-180.0f).U32(strip)},
      {23, rec(23).F(0.4f).F(0.4f).F(0.025f).F(0.02f).F(0.0f).F(90.0f).U32(MakeRef(kMore, 4))},
      {25, rec(25).F(0.2f).F(0.2f).F(0.1f).F(0.03f).U8(0).U32(strip)},
      {26, rec(26).U32(strip).F(0.3f).F(0.3f).F(0.03f).F(0.04f).F(0.5f)},
      {27, rec(27).F(0.2f).F(0.2f).F(0.03f).F(0.1f).U8(1).U32(strip)},
      {29, rec(29).F(0.2f).F(0.2f).F(0.1f).F(0.03f).U8(0).U32(strip)},
      {30, rec(30).U32(strip).F(0.3f).F(0.3f).F(0.03f).F(0.04f).F(0.5f)},
      {35, rec(35).U32(strip).F(0.3f).F(0.3f).F(0.03f).F(0.04f).F(0.5f)},
      {36, rec(36).U32(strip).F(0.6f).F(0.6f).F(0.02f).F(0.04f).U8(1)},
      {38, rec(38).U32(strip).F(0.6f).F(0.6f).F(0.02f).F(0.04f).U8(1)},
      {44, rec(44).F(0.5f).F(0.5f).F(0.03f).U8(0).U8(0).F(180.0f).F(-180.0f).U32(strip)},
      {45, rec(45).F(0.5f).F(0.5f).F(0.02f).U32(strip)},
      {47, rec(47).F(0.7f).F(0.7f).F(0.1f).F(0.03f).U32(small)},
      {48, rec(48).F(0.5f).F(0.5f).F(0.03f).U8(0).U8(0).F(-45.0f).F(90.0f).U32(strip)},
  };
  for (Case& c : cases) {
    // Checks the layout written above against the size the gauge code expects, so a field too many
    // or too few is reported with its type before the gauge is built.
    ASSERT_EQ(c.r.b.size(), static_cast<size_t>(GaugeRecordSize(c.type))) << c.type;
    Gauge* g = GaugeCreate(c.r.b.data(), c.r.b.size(), &panel_, 0);
    ASSERT_NE(g, nullptr) << c.type;
    EXPECT_EQ(g->type, c.type);
    // Cleared for each type, so that any pixel that is not 0 afterwards was drawn by this gauge.
    std::fill(screen_.pixels.begin(), screen_.pixels.end(), uint8_t{0});
    GaugesDraw(g);
    EXPECT_NE(std::count(screen_.pixels.begin(), screen_.pixels.end(), uint8_t{0}),
              static_cast<long>(screen_.pixels.size()))
        << "type " << c.type << " drew nothing";
    GaugesFree(g);
  }
  // A flag picture without its second one (item + 3) skips the ILS.
  Record ils = cases[0].r;
  const uint32_t last = MakeRef(kMore, 2);
  // The first flag reference follows two bytes and eight floats, at offset 34. Item 2 exists, but
  // its partner would be item 5 and the resource ends at item 4; item 0 in the table above has its
  // partner in item 3.
  std::memcpy(ils.b.data() + 34, &last, 4);
  EXPECT_EQ(GaugeCreate(ils.b.data(), ils.b.size(), &panel_, 3), nullptr);
}

TEST_F(Displays, CompassShowsTheTapeAroundTheHeadingAndWrapsAtItsEnd) {
  // A window 16 pixels wide spanning 90 degrees: the 64-pixel tape is one turn.
  Record r;
  // The size is given as 15 / 640 because the window counts both its edge columns, which makes it
  // 16 pixels wide: a quarter of the tape for 90 degrees.
  r.U8(23).U8(0).F(0.0f).F(0.0f).F(15.0f / 640).F(7.0f / 480).F(0.0f).F(90.0f).U32(MakeRef(kMore, 4));
  Gauge* g = GaugeCreate(r.b.data(), r.b.size(), &panel_, 0);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->w, 16);
  GaugesDraw(g);
  // Heading north: the tape's column 0 under the lubber line, the tape's end left of it.
  EXPECT_EQ(screen_.at(7, 2), 64u);
  EXPECT_EQ(screen_.at(0, 2), 57u);
  EXPECT_EQ(screen_.at(9, 2), 2u);
  EXPECT_EQ(screen_.at(15, 2), 8u);
  GaugesFree(g);
}

}  // namespace
