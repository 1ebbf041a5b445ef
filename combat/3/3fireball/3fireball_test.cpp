#include "3fireball/3fireball.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0task/0task.h"
#include "2world/2world.h"
#include "3view/3view.h"

namespace fs = std::filesystem;

namespace {

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Fireballs : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    SetFatalHook([](const std::string&, const std::string& m) { throw Fatal(m); });
    dir_ = fs::temp_directory_path() /
           ("zfk_fireball_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "FX");
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    parent_ = TaskCreate(nullptr, [](Task* t) { t->run = [](Task*) {}; }, 4000, 0);
    creator_ = TaskCreate(parent_, [](Task* t) { t->run = [](Task*) {}; }, 4000, 0);
  }
  void TearDown() override {
    SetFatalHook(nullptr);
    for (int i = 0; i < TaskLists.count; ++i)
      if (Task* t = TaskLists.list[0][i]; t && t->priority != -1) TaskEnd(t);
    TaskRunFrame();
    TaskPoolInit();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void WriteFile(size_t size) {
    std::vector<char> bytes(size, char(200));
    std::ofstream(dir_ / "FX" / "FIREBALL.RAW", std::ios::binary).write(bytes.data(), std::streamsize(size));
  }
  static Fireball* F(Task* t) { return static_cast<Fireball*>(t->data); }
  fs::path dir_, old_;
  Task* parent_ = nullptr;
  Task* creator_ = nullptr;
};

TEST_F(Fireballs, ShortOrMissingFileIsTheFileLayersFatalError) {
  WriteFile(kFireFileSize - 1);
  try {
    FireballsLoad("FX\\");
    FAIL() << "a short file was taken";
  } catch (const Fatal& e) {
    EXPECT_NE(std::string(e.what()).find("FIREBALL.RAW"), std::string::npos) << e.what();
  }
}

TEST_F(Fireballs, SizesAndCounts) {
  WriteFile(kFireFileSize);
  FireballsLoad("FX\\");
  // Far above the ground: no low burst.
  const Vec high{0, 0, WorldHeightAt(0, 0, 0) - 1000000.0};
  EXPECT_EQ(FireballCreate(creator_, high, 0, 9.99), nullptr);
  struct Case {
    int32_t type;
    double size;
    int32_t count;
  } cases[] = {{0, 100000, 399}, {2, 100000, 99}, {4, 100, 10}, {5, 10, 1}};
  for (const Case& c : cases) {
    Task* t = FireballCreate(creator_, high, c.type, c.size);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->parent, parent_);
    EXPECT_EQ(t->radius, 10000.0);
    EXPECT_EQ(F(t)->count, c.count) << c.type;
    EXPECT_EQ(F(t)->lowBurst, 0);
    if (c.size > 5000) {
      // Speeds and sprites take the size limited to 5000.
      const double base = 5000 * 75 / (c.type == 2 ? 0.5 : 1.0);
      for (int32_t i = 0; i < F(t)->count; ++i) EXPECT_LE(F(t)->particles[i].size, base + 1e-6);
    }
  }
  try {
    FireballCreate(creator_, high, 6, 100);
    FAIL() << "type 6 was made";
  } catch (const Fatal& e) {
    EXPECT_STREQ(e.what(), "Illegal fireball type");
  }
}

TEST_F(Fireballs, ALowBurstRisesLosesAQuarterAndDiesBelowItsCentre) {
  WriteFile(kFireFileSize);
  FireballsLoad("FX\\");
  // 2000 units above the ground (z grows downward).
  const double ground = WorldHeightAt(0, 0, 0);
  Task* t = FireballCreate(creator_, Vec{0, 0, ground - 2000}, 1, 1000);
  ASSERT_TRUE(t);
  EXPECT_EQ(F(t)->lowBurst, 1);
  EXPECT_EQ(F(t)->count, int32_t(100 * 0.75));
  for (int32_t i = 0; i < F(t)->count; ++i) EXPECT_LE(F(t)->particles[i].velocity.z, 0.0) << i;
  // A particle pushed below the centre dies at the next tick.
  const int32_t before = F(t)->count;
  F(t)->particles[0].offset.z = 1e6;
  FireballRun(t);
  EXPECT_LT(F(t)->count, before);
  for (int32_t i = 0; i < F(t)->count; ++i) EXPECT_LE(F(t)->particles[i].offset.z, 0.0) << i;
  // Run to the end: the task ends itself with its last particle.
  for (int i = 0; i < 100000 && t->priority != -1; ++i) FireballRun(t);
  EXPECT_EQ(t->priority, -1);
}

}  // namespace
