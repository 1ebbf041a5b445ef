/*
 * Checks rows of the two static tables, sensors and weapon types, against literal values. The
 * half-cone tangents are filled in by WeaponSensorsInit, so the sensor test calls it first; the
 * type rows are compiled in and can be read without it. Table values are compared exactly, the
 * computed nonzero tangents with a tolerance.
 */
#include "5weaptype/5weaptype.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(WeaponSensors, InitGivesTheHalfConeTangents) {
  WeaponSensorsInit();
  // No sensor and the all-round sensor keep 0.
  EXPECT_EQ(WeaponSensorGet(0).tanHalfCone, 0.0);
  EXPECT_EQ(WeaponSensorGet(2).tanHalfCone, 0.0);
  // A right-angle cone: tan 45 degrees.
  EXPECT_NEAR(WeaponSensorGet(3).tanHalfCone, 1.0, 1e-9);
  // This is tan 10 degrees, so the full cone of row 1 is 20 degrees.
  EXPECT_NEAR(WeaponSensorGet(1).tanHalfCone, 0.17632698, 1e-8);
  EXPECT_EQ(WeaponSensorGet(1).kind, 1);
  EXPECT_EQ(WeaponSensorGet(1).range, 10000000.0);
  EXPECT_EQ(WeaponSensorGet(2).kind, 3);
  EXPECT_EQ(WeaponSensorGet(14).kind, 2);
}

TEST(WeaponTypes, RowsHoldTheirSensorsAndFlightData) {
  struct Case {
    int index;
    const char* name;
    int weaponClass, guidance, sensor, trail, motorSound;
    double maxSpeed, maxRange;
  };
  const Case cases[] = {
      {1, "", 1, 0, 0, 0, 0, 0, 0},
      {4, "ALAMO", 2, 1, 4, 1, 1, 3240, 5000000},
      {7, "FAB500", 3, 2, 0, 0, 0, 0, 0},
      {8, "SA3", 2, 1, 7, 1, 1, 3240, 3000000},
      {15, "AIM9X", 2, 1, 14, 1, 1, 2500, 2000000},
      {19, "AGM88C", 3, 3, 0, 1, 1, 3055, 7400000},
      {21, "BLU108", 3, 3, 0, 2, 0, 277, 50000000},
      {27, "ROCKET", 3, 0, 0, 1, 2, 3703, 1000000},
  };
  // The row index is printed with each mismatch, since one loop checks all eight rows.
  for (const Case& c : cases) {
    const WeaponType& w = WeaponTypeGet(c.index);
    EXPECT_STREQ(w.name, c.name) << c.index;
    EXPECT_EQ(w.weaponClass, c.weaponClass) << c.index;
    EXPECT_EQ(w.guidance, c.guidance) << c.index;
    EXPECT_EQ(w.sensor, c.sensor) << c.index;
    EXPECT_EQ(w.trail, c.trail) << c.index;
    EXPECT_EQ(w.motorSound, c.motorSound) << c.index;
    EXPECT_EQ(w.maxSpeed, c.maxSpeed) << c.index;
    EXPECT_EQ(w.maxRange, c.maxRange) << c.index;
  }
  // Bombs fall with drag; the dispenser canister loads nothing.
  EXPECT_EQ(WeaponTypeGet(7).drag, 0.999);
  // With no rounds in its row, a loaded type 20 leaves a slot that counts 0.
  EXPECT_EQ(WeaponTypeGet(20).rounds, 0);
  EXPECT_EQ(WeaponTypeGet(20).weight, 0.0);
  EXPECT_EQ(WeaponTypeGet(26).rounds, 19);
}
