#include "5windsock/5windsock.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "5explode/5ground_testing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class WindSock : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    WindSockTaskTypesInstall();
    Defs("DefineTaskDef(\"WIND\", \"TASKTYPE_WIND\", \"\", \"\", 0, \"\");");
    sock_ = Make("WIND", {0, 0, 0});
    SchedGameTicks = 0;
    TurbulenceInit();
  }
  // The wind with this tick's gusts where the sock reads it.
  static Vec Gusty() {
    Vec w;
    TurbulenceGet(w, 0, 500.0);
    return w;
  }
  static double Speed(const Vec& w) { return std::sqrt(w.x * w.x + w.y * w.y); }
  WindTaskData* D() { return static_cast<WindTaskData*>(sock_->data); }
  void Run(int n = 1) {
    for (int i = 0; i < n; ++i) WindTaskRun(sock_);
  }
  Task* sock_ = nullptr;
};

TEST_F(WindSock, SnapsOnItsFirstTickThenTurnsAtARateOfTheWindSpeed) {
  WindSet({15 * 0.9259259259259259, 0, 0});  // 15 km/h from the west
  const Vec w = Gusty();
  Run();
  const double wanted = 5 * kPi / 2 - std::atan2(w.y, w.x) - 2 * kPi;  // delta wrapped once
  EXPECT_NEAR(D()->heading, wanted, 1e-12);
  EXPECT_EQ(D()->firstTick, 0);
  EXPECT_NEAR(D()->levels[0], 0.024 * Speed(w), 1e-12);
  Run(5);
  EXPECT_NEAR(D()->heading, wanted, 1e-9);  // holds the wind

  struct Case {
    double speed, rate;  // rate: the part of delta turned per tick
  } cases[] = {{0.3, 0.0}, {0.4, 0.0}, {0.9, 0.5 * 0.00625}, {1.4, 0.00625}, {30, 0.00625}};
  for (const Case& c : cases) {
    D()->heading = 1.0;
    WindSet({0, -c.speed, 0});  // delta about 5 pi / 2 + pi / 2 - 1, wrapped once
    const Vec g = Gusty();
    const double delta = 5 * kPi / 2 - std::atan2(g.y, g.x) - 1.0 - 2 * kPi;
    // The gusts move the speed by up to a third; the rate follows it.
    const double rate = std::clamp(Speed(g) - 0.4, 0.0, 1.0) * 0.00625;
    if (c.rate == 0.0) {
      EXPECT_EQ(rate, 0.0) << c.speed;
    }
    Run();
    EXPECT_NEAR(D()->heading, 1.0 + rate * delta, 1e-12) << c.speed;
  }
}

TEST_F(WindSock, LevelsFillWithStrengthAndDecayWithoutWind) {
  WindSet({60, 0, 0});  // full strength also in this tick's lull
  Run(200);
  EXPECT_EQ(D()->levels[0], 1.0);
  for (double l : D()->levels) EXPECT_GT(l, 0.9);
  const double heading = D()->heading;
  // A calm is kept as a wind of one unit along x: the sock barely fills.
  WindSet({0, 0, 0});
  const double before = D()->levels[1];
  Run();
  const double calm = 0.024 * Speed(Gusty());
  EXPECT_DOUBLE_EQ(D()->levels[0], calm);
  EXPECT_LT(calm, 0.04);
  EXPECT_NEAR(D()->levels[1], before * 0.75 + calm * 0.25, 0.01 * calm + 1e-12);
  (void)heading;
  // The session's no-wind option stills the sock too.
  WindSet({60, 0, 0});  // full strength also in this tick's lull
  session_->isNoWind = 1;
  Run();
  EXPECT_EQ(D()->levels[0], 0.0);
}

}  // namespace
