#include "5windsock/5windsock.h"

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
  }
  WindTaskData* D() { return static_cast<WindTaskData*>(sock_->data); }
  void Run(int n = 1) {
    for (int i = 0; i < n; ++i) WindTaskRun(sock_);
  }
  Task* sock_ = nullptr;
};

TEST_F(WindSock, SnapsOnItsFirstTickThenTurnsAtARateOfTheWindSpeed) {
  WindSet({15 * 0.9259259259259259, 0, 0});  // 15 km/h from the west
  Run();
  const double wanted = 5 * kPi / 2 - std::atan2(0.0, 1.0) - 2 * kPi;  // delta wrapped once
  EXPECT_NEAR(D()->heading, wanted, 1e-12);
  EXPECT_EQ(D()->firstTick, 0);
  EXPECT_NEAR(D()->levels[0], 0.024 * 15 * 0.9259259259259259, 1e-12);
  Run(5);
  EXPECT_NEAR(D()->heading, wanted, 1e-9);  // holds the wind

  struct Case {
    double speed, rate;  // rate: the part of delta turned per tick
  } cases[] = {{0.3, 0.0}, {0.4, 0.0}, {0.9, 0.5 * 0.00625}, {1.4, 0.00625}, {30, 0.00625}};
  for (const Case& c : cases) {
    D()->heading = 1.0;
    WindSet({0, -c.speed, 0});  // delta = 5 pi / 2 + pi / 2 - 1, wrapped once
    const double delta = 5 * kPi / 2 + kPi / 2 - 1.0 - 2 * kPi;
    Run();
    EXPECT_NEAR(D()->heading, 1.0 + c.rate * delta, 1e-12) << c.speed;
  }
}

TEST_F(WindSock, LevelsFillWithStrengthAndDecayWithoutWind) {
  WindSet({41.67, 0, 0});
  Run(200);
  EXPECT_EQ(D()->levels[0], 1.0);
  for (double l : D()->levels) EXPECT_GT(l, 0.9);
  const double heading = D()->heading;
  WindSet({0, 0, 0});
  const double before = D()->levels[1];
  Run();
  EXPECT_EQ(D()->levels[0], 0.0);
  EXPECT_DOUBLE_EQ(D()->levels[1], before * 0.75);  // a quarter of the difference, no flutter
  EXPECT_EQ(D()->heading, heading);
  // The session's no-wind option stills the sock too.
  WindSet({41.67, 0, 0});
  session_->isNoWind = 1;
  Run();
  EXPECT_EQ(D()->levels[0], 0.0);
}

}  // namespace
