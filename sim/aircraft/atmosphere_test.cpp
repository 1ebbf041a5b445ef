#include "aircraft/atmosphere.h"

#include <gtest/gtest.h>

namespace {

struct LayerCase {
  float height;
  double temperatureRatio, pressureRatio, densityRatio;
};

class AtmosphereTest : public ::testing::Test {
 protected:
  void TearDown() override { AtmosphereSetWeatherSource(nullptr); }
};

TEST_F(AtmosphereTest, LayersAtAndAroundTheirBoundaries) {
  // Ratios worked out by hand from the layer formulas.
  const LayerCase cases[] = {
      {0.0f, 1.0, 1.0, 1.0},
      {5000.0f, 0.887212, 0.533137, 0.600913},
      {10999.0f, 0.751889, 0.223398, 0.297116},
      {11000.0f, 0.751865, 0.223361, 0.297076},  // isothermal layer starts exactly here
      {15000.0f, 0.751865, 0.118871, 0.158102},
      {20000.0f, 0.751865, 0.054033, 0.071864},  // upper layer starts exactly here
      {-500.0f, 1.011279, 1.060720, 1.048890},   // below the reference: ratios above 1
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.height);
    Atmosphere air{};
    const m3_vector p{123.0f, -45.0f, c.height};
    AtmosphereRatios(&air, &p, 0.0f);
    EXPECT_NEAR(air.temperature / 288.0, c.temperatureRatio, 2e-6);
    EXPECT_NEAR(air.pressure / 101327.27, c.pressureRatio, 2e-5);
    EXPECT_NEAR(air.density / 1.225, c.densityRatio, 2e-5);
    EXPECT_EQ(air.dewPoint, 276.0f);
  }
}

TEST_F(AtmosphereTest, TheUpperLayerJoinsTheIsothermalOne) {
  Atmosphere below{}, at{};
  const m3_vector p0{0, 0, 19999.9f}, p1{0, 0, 20000.0f};
  AtmosphereRatios(&below, &p0, 0.0f);
  AtmosphereRatios(&at, &p1, 0.0f);
  EXPECT_NEAR(at.temperature, below.temperature, 0.01);
  EXPECT_NEAR(at.pressure / below.pressure, 1.0, 1e-3);
}

TEST_F(AtmosphereTest, AirportWeatherSetsTheReferenceLevel) {
  Atmosphere base{};
  EXPECT_EQ(AtmosphereBase(&base), 0.0f);
  EXPECT_EQ(base.temperature, 288.0f);
  AtmosphereSetWeatherSource([](AtmosphereAirportWeather* w) {
    *w = AtmosphereAirportWeather{15.0f, -3.0f, 1500.0f};
    return true;
  });
  EXPECT_EQ(AtmosphereBase(&base), 1500.0f);
  EXPECT_EQ(base.temperature, 288.0f);
  EXPECT_EQ(base.dewPoint, 270.0f);
  EXPECT_EQ(base.pressure, 101327.27f);
  // At the airport's elevation the base values hold.
  Atmosphere air{};
  const m3_vector p{0, 0, 1500.0f};
  AtmosphereRatios(&air, &p, 0.0f);
  EXPECT_FLOAT_EQ(air.pressure, 101327.27f);
  EXPECT_FLOAT_EQ(air.density, 1.225f);
  EXPECT_EQ(air.dewPoint, 270.0f);
  // An airport without a broadcast leaves the fixed values.
  AtmosphereSetWeatherSource([](AtmosphereAirportWeather*) { return false; });
  EXPECT_EQ(AtmosphereBase(&base), 0.0f);
  EXPECT_EQ(base.dewPoint, 276.0f);
}

TEST_F(AtmosphereTest, CellsFarFromTheAircraftArePrunedAndTheRestReset) {
  Atmosphere air{};
  AtmosphereCellList* list = AtmosphereCellsAttach(&air, 4);
  AtmosphereCell* near = AtmosphereCellAdd(list, 50, 50, 50);     // the aircraft's own cell
  AtmosphereCell* far = AtmosphereCellAdd(list, 53, 50, 50);      // distance 3 -> 6, removed
  AtmosphereCell* edge = AtmosphereCellAdd(list, 52, 48, 51);     // distance 2 -> 4, kept
  AtmosphereCell* farZ = AtmosphereCellAdd(list, 50, 50, 47);     // removed
  list->cursor = far;
  EXPECT_EQ(AtmosphereCellDistance(edge, 50, 50, 50), 4);
  EXPECT_EQ(AtmosphereCellDistance(farZ, 50, 50, 50), 6);
  near->saved[0] = 1.5f;
  near->working[0] = 9.0f;
  const m3_vector p{101.9f, 100.2f, 101.0f};  // truncates and halves to (50, 50, 50)
  AtmosphereRatios(&air, &p, 0.0f);
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(list->head, near);
  EXPECT_EQ(list->tail, edge);
  EXPECT_EQ(edge->next, nullptr);
  EXPECT_EQ(list->cursor, edge);  // moved on past the removed cell
  EXPECT_EQ(near->next, edge);
  EXPECT_EQ(edge->prev, near);
  int inBuckets = 0;
  for (int i = 0; i < list->bucketCount; ++i)
    for (AtmosphereCell* c = list->buckets[i]; c; c = c->bucketNext) ++inBuckets;
  EXPECT_EQ(inBuckets, 2);
  AtmosphereCellsReset(&air);
  EXPECT_EQ(near->working[0], 1.5f);
  // A removed cell comes back from the pool.
  EXPECT_EQ(AtmosphereCellAdd(list, 0, 0, 0), farZ);
  AtmosphereCellsFree(&air);
  EXPECT_EQ(air.cells, nullptr);
  AtmosphereCellsFree(&air);  // nothing attached: nothing to do
}

}  // namespace
