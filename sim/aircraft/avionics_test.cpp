/*
 * Drives the avionics through their operation table and free functions, with the clock held at
 * zero. The fixture builds a world object with a static position and then the avionics, which put
 * themselves in their slot; the tests move the object, step ObjCompUpdate by hand and read the
 * results. A radio exists only after its first Get call, so tests of failure or repair ask for
 * their radios first. Saved state is checked by encoding it, passing it through a temporary file
 * and comparing the bytes.
 */
#include "aircraft/avionics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "world/objpos.h"

namespace {

double g_now = 0.0;
double Now() { return g_now; }

// An object with a position component and the avionics in slot 10.
struct Flying : ::testing::Test {
  WorldObject object{};
  ObjPosStatic* pos = nullptr;
  Avionics* a = nullptr;
  ObjComponent* d = nullptr;
  // The position is put in its slot by hand, so the object already has one when the avionics are
  // created.
  void SetUp() override {
    g_now = 0.0;
    AvionicsSetClockSource(Now);
    pos = ObjPositionStaticCreate(&object);
    object.components[kObjSlotPosition] = &pos->base;
    d = AvionicsCreate(&object);
    // Avionics begins with the table pointer and the owner, as ObjComponent does, so one address
    // serves as both types. Keep those two fields first.
    a = reinterpret_cast<Avionics*>(d);
  }
  // Each component is freed through its own table. The clock source is shared by all avionics, so
  // it is cleared here to keep Now from reaching other tests.
  void TearDown() override {
    a->ops->base.ObjCompDestroy(d);
    pos->base.ops->ObjCompDestroy(&pos->base);
    AvionicsSetClockSource(nullptr);
  }
  // Only the altitude varies; x and y stay fixed so that nothing else about the place changes
  // between calls.
  void At(float z) {
    const float w[3] = {100.0f, 200.0f, z};
    ObjPosOpsOf(pos)->ObjPosSetWorld(pos, w);
  }
};

TEST_F(Flying, SitsInTheAvionicsSlotAndRadiosExistOnceAskedFor) {
  EXPECT_EQ(object.components[kObjSlotAvionics], d);
  EXPECT_EQ(AvionicsOf(&object), a);
  EXPECT_EQ(a->com[0].present, 0);
  ComRadio* com = a->ops->DeviceGetComRadio(d, 0);
  ASSERT_NE(com, nullptr);
  EXPECT_EQ(com->present, 1);
  EXPECT_EQ(com->on, 1);
  EXPECT_FLOAT_EQ(com->frequency, 122.8f);
  EXPECT_FLOAT_EQ(a->ops->DeviceGetNavRadio(d, 1)->frequency, 111.7f);
  EXPECT_FLOAT_EQ(a->ops->DeviceGetVorRadio(d, 0)->frequency, 115.8f);
  EXPECT_FLOAT_EQ(a->ops->DeviceGetTransponder(d, 0)->code, 1200.0f);
  // There are two of each device, so 2 and -1 are just outside the range; both give null instead
  // of a neighbouring record.
  EXPECT_EQ(a->ops->DeviceGetComRadio(d, 2), nullptr);
  EXPECT_EQ(a->ops->DeviceGetClock(d, -1), nullptr);
  // Asked again, the same record with what was set on it.
  com->frequency = 121.5f;
  EXPECT_FLOAT_EQ(a->ops->DeviceGetComRadio(d, 0)->frequency, 121.5f);
}

TEST_F(Flying, VerticalSpeedFollowsTheLaggedAltitude) {
  At(0.0f);
  AvionicsReset(a);
  At(100.0f);
  // The reset at altitude 0 sets the lagged altitude to 0. After the jump to 100 the gap is 100,
  // and the reading is a tenth of it.
  EXPECT_FLOAT_EQ(a->ops->DeviceGetVerticalSpeed(d), 10.0f);
  float last = 10.0f;
  for (int i = 0; i < 20; ++i) {
    // Each one-second step closes only part of the gap, so the reading must keep falling without
    // reaching zero or changing sign.
    a->ops->base.ObjCompUpdate(d, 1.0);
    const float v = a->ops->DeviceGetVerticalSpeed(d);
    EXPECT_LT(v, last);
    EXPECT_GT(v, 0.0f);
    last = v;
  }
  // A step larger than the gap lands on the altitude.
  a->ops->base.ObjCompUpdate(d, 100.0);
  EXPECT_FLOAT_EQ(a->ops->DeviceGetVerticalSpeed(d), 0.0f);
}

TEST_F(Flying, ElectricalFailureFiresOnceAndARetuneRepairsIt) {
  ComRadio* com = a->ops->DeviceGetComRadio(d, 0);
  NavRadio* nav = a->ops->DeviceGetNavRadio(d, 0);
  Transponder* x = a->ops->DeviceGetTransponder(d, 0);
  EXPECT_TRUE(AvionicsFailElectrical(a, 0.0));
  EXPECT_FALSE(AvionicsFailElectrical(a, 5.0)) << "a second failure while armed is refused";
  EXPECT_TRUE(AvionicsElectricalFailed(a)) << "armed with 0 s: failed at once";
  EXPECT_FLOAT_EQ(com->frequency, 122.8f) << "the power failure itself comes with the next update";
  a->ops->base.ObjCompUpdate(d, 0.1);
  EXPECT_FLOAT_EQ(com->frequency, -1.0f);
  EXPECT_FLOAT_EQ(x->code, -1.0f);
  EXPECT_FLOAT_EQ(nav->frequency, 0.0f);
  EXPECT_FALSE(a->vor[0].present) << "radios that were never asked for stay absent";
  // The reset clears the failure and writes the default frequencies back into the existing
  // records, so pointers taken earlier stay valid. It also raises the changed flag.
  AvionicsReset(a);
  EXPECT_FALSE(AvionicsElectricalFailed(a));
  EXPECT_FLOAT_EQ(com->frequency, 122.8f);
  EXPECT_FLOAT_EQ(x->code, 1200.0f);
  EXPECT_FLOAT_EQ(nav->frequency, 111.7f);
  EXPECT_EQ(com->changed, 1);
}

TEST_F(Flying, FailureWaitsForItsCountdown) {
  a->ops->DeviceGetComRadio(d, 0);
  ASSERT_TRUE(AvionicsFailElectrical(a, 2.0));
  // 1.5 s of the 2 s countdown leaves 0.5 s, so nothing fails yet. The next step of 1 s passes
  // zero, and that same update both reports the failure and cuts the radios.
  a->ops->base.ObjCompUpdate(d, 1.5);
  EXPECT_FALSE(AvionicsElectricalFailed(a));
  EXPECT_FLOAT_EQ(a->com[0].frequency, 122.8f);
  a->ops->base.ObjCompUpdate(d, 1.0);
  EXPECT_TRUE(AvionicsElectricalFailed(a));
  EXPECT_FLOAT_EQ(a->com[0].frequency, -1.0f);
}

TEST_F(Flying, HeadingIsNorthAngleMinusYawWithinATurn) {
  // Angles are 16-bit fractions of a turn, so 16384 of 65536 is a quarter turn, here in the third
  // angle, the yaw. Zero minus a quarter turn wraps to three quarters, 4.712389 radians.
  const int16_t quarter[3] = {0, 0, 16384};
  ObjPosOpsOf(pos)->ObjPosSetAngles(pos, quarter);
  const float h = a->ops->DeviceGetHeading(d);
  EXPECT_GE(h, 0.0f);
  EXPECT_LE(h, 6.2832f);
  // Outside every region the north angle is 0: a quarter turn of yaw reads 270 degrees.
  EXPECT_NEAR(h, 4.712389f, 1e-3f);
}

TEST_F(Flying, StateBlockRoundTripsEveryRadioSwitchAndTimer) {
  a->slip = 0.05f, a->laggedAltitude = 321.5f, a->turnRate = -0.25f;
  // The two records of each pair get different values, so a codec that mixed up the indexes would
  // be caught. The shown values are -1 and 6, covering both the redraw mark and an ordinary count.
  for (int i = 0; i < 2; ++i) {
    a->ops->DeviceGetComRadio(d, i)->frequency = 118.25f + i;
    a->com[i].on = static_cast<uint8_t>(i);
    NavRadio* n = a->ops->DeviceGetNavRadio(d, i);
    n->localizerNeedle = 0.01f * (i + 1), n->glideSlopeNeedle = -0.002f, n->markerPhase1 = 0.25f;
    n->markerTone2 = 1, n->markerPhase2 = -0.5f;
    VorRadio* v = a->ops->DeviceGetVorRadio(d, i);
    v->course = 1.25f + i, v->dmeSpeed = static_cast<uint8_t>(1 - i);
    PanelClock* c = a->ops->DeviceGetClock(d, i);
    c->start = 1234.5678901234 + i, c->shown = -1 + 7 * i;
    a->ops->DeviceGetTransponder(d, i)->code = 7700.0f - i;
  }
  a->panelSwitch = 1, a->carbHeat = 1;
  ASSERT_TRUE(AvionicsFailElectrical(a, 42.5));
  const std::vector<uint8_t> block = AvionicsStateEncode(a);
  ASSERT_EQ(block.size(), kAvionicsStateSize);
  // The clocks' start times sit unaligned, little-endian, where the layout puts them.
  double start;
  // The fields are packed without padding: 12 bytes of floats, then 14 for the com pair, 48 for
  // nav and 22 for vor make 96. One more byte skips the clock's present flag. The copy is needed
  // because offset 97 is not aligned for a double.
  std::memcpy(&start, block.data() + 96 + 1, 8);
  EXPECT_EQ(start, 1234.5678901234);
  EXPECT_EQ(block[138], 4);

  WorldObject other{};
  // The receiver has no radios yet, so its present flags must come from the block too.
  auto* b = reinterpret_cast<Avionics*>(AvionicsCreate(&other));
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(AvionicsStateWrite(f, a));
  std::rewind(f);
  ASSERT_TRUE(AvionicsStateRead(f, b));
  std::fclose(f);
  // Encoding the receiver again compares every stored field at once.
  EXPECT_EQ(AvionicsStateEncode(b), block);
  EXPECT_FLOAT_EQ(b->failure.countdown, 42.5f);
  EXPECT_EQ(b->clock[1].start, 1235.5678901234);
  EXPECT_EQ(b->owner, &other) << "the pointers are not part of the block";
  b->ops->base.ObjCompDestroy(reinterpret_cast<ObjComponent*>(b));
}

TEST_F(Flying, ShortStateBlockChangesNothing) {
  a->ops->DeviceGetComRadio(d, 0);
  std::vector<uint8_t> block = AvionicsStateEncode(a);
  // The block holds 122.8 and the live radio now holds 130, so even a partial decode would show.
  a->com[0].frequency = 130.0f;
  EXPECT_FALSE(AvionicsStateDecode(block.data(), block.size() - 1, a));
  EXPECT_FLOAT_EQ(a->com[0].frequency, 130.0f);
  std::FILE* f = std::tmpfile();
  // The com records end well before byte 100, so a reader that filled fields as it went would
  // already have overwritten com[0].
  std::fwrite(block.data(), 1, 100, f);
  std::rewind(f);
  EXPECT_FALSE(AvionicsStateRead(f, a));
  std::fclose(f);
  EXPECT_FLOAT_EQ(a->com[0].frequency, 130.0f);
}

TEST(Device, DefaultsOfADeviceThatOverridesNothing) {
  // The owner is null, so the defaults called here have to answer without an object.
  ObjComponent c{&kDeviceDefaultOps.base, nullptr};
  EXPECT_EQ(kDeviceDefaultOps.base.ObjCompUpdate(&c, 0.1), -1.0);
  EXPECT_EQ(kDeviceDefaultOps.DeviceGetAirspeed(&c), 0.0f);
  EXPECT_FLOAT_EQ(kDeviceDefaultOps.DeviceGetOilTemperature(&c, 0), 0.6f);
  EXPECT_FLOAT_EQ(kDeviceDefaultOps.DeviceGetFuelFraction(&c, 0), 0.75f);
  EXPECT_FLOAT_EQ(kDeviceDefaultOps.DeviceGetLoadFactor(&c), 1.0f);
  EXPECT_EQ(kDeviceDefaultOps.DeviceGetComRadio(&c, 0), nullptr);
  EXPECT_EQ(kDeviceDefaultOps.DeviceGetPanelSwitch(&c), 1);
  EXPECT_EQ(kDeviceDefaultOps.DeviceGetCarbHeat(&c), 1);
}

}  // namespace

namespace {

TEST_F(Flying, AdventureBlockRoundTripsAndAnAircraftWithoutAvionicsKeepsTheLayout) {
  a->ops->DeviceGetComRadio(d, 0)->frequency = 121.5f;
  a->ops->DeviceGetTransponder(d, 0)->on = 0;
  a->panelSwitch = 1;
  ASSERT_TRUE(AvionicsFailElectrical(a, 7.25));
  const std::vector<uint8_t> block = AvionicsStateEncode(a);
  WorldObject bare{};  // no avionics in its slot
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(AvionicsBlockSave(f, &object));
  // The bare object still writes a full block, which keeps whatever follows at the same offset;
  // two blocks make 294 bytes.
  ASSERT_TRUE(AvionicsBlockSave(f, &bare));
  EXPECT_EQ(std::ftell(f), static_cast<long>(2 * kAvionicsStateSize));
  std::rewind(f);
  // Values saved above are changed here, so the comparison after loading can pass only if the load
  // restored them.
  a->com[0].frequency = 130.0f, a->xpdr[0].on = 1, a->panelSwitch = 0;
  a->failure = AcFailure{};
  ASSERT_TRUE(AvionicsBlockLoad(f, &object));
  EXPECT_EQ(AvionicsStateEncode(a), block);
  EXPECT_FLOAT_EQ(a->failure.countdown, 7.25f);
  ASSERT_TRUE(AvionicsBlockLoad(f, &bare)) << "the block of an aircraft without avionics is read past";
  EXPECT_EQ(std::ftell(f), static_cast<long>(2 * kAvionicsStateSize));
  EXPECT_FALSE(AvionicsBlockLoad(f, &object)) << "no block left";
  EXPECT_EQ(AvionicsStateEncode(a), block) << "a failed read changes nothing";
  std::fclose(f);
}

}  // namespace
