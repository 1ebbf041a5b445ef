/*
 * Checks explosions by writing a FIREBALL.RAW of chosen bytes into a temporary directory, loading
 * it, and reading either the Fireball behind the created task or the pixels that a view pass
 * leaves. The fixture turns fatal errors into exceptions and supplies a creator task that has a
 * parent of its own. A test has to write the file before it calls FireballsLoad, because the load
 * looks under the current directory, which the fixture has moved to the temporary one.
 */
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
#include "3fxglide/3fxglide.h"
#include "3view/3view.h"

#include <set>

namespace fs = std::filesystem;

namespace {

// Thrown by the fatal hook, so that a fatal error unwinds into the test's catch block with its
// message.
struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Fireballs : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    SetFatalHook([](const std::string&, const std::string& m) { throw Fatal(m); });
    // The process id and the test's name keep runs side by side out of each other's directory.
    dir_ = fs::temp_directory_path() /
           ("zfk_fireball_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "FX");
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    parent_ = TaskCreate(nullptr, [](Task* t) { t->run = [](Task*) {}; }, 4000, 0);
    // An explosion becomes a child of its creator's parent, so the two must be different tasks for
    // the parent check to tell them apart.
    creator_ = TaskCreate(parent_, [](Task* t) { t->run = [](Task*) {}; }, 4000, 0);
  }
  void TearDown() override {
    SetFatalHook(nullptr);
    // Priority -1 marks a task that has already ended; skipping it avoids ending one twice.
    for (int i = 0; i < TaskLists.count; ++i)
      if (Task* t = TaskLists.list[0][i]; t && t->priority != -1) TaskEnd(t);
    TaskRunFrame();
    TaskPoolInit();
    // Steps out of the temporary directory before deleting it, since until here it is the current
    // one.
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
  // The huge sizes reach the limits, 399 for type 0 (one below kFireParticlesMax) and 99 for type
  // 2. The small ones show one particle per 10 units: 100 gives 10, 10 gives 1.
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
      // The bound is 375000 for type 0 and 750000 for type 2; the small margin allows for
      // rounding.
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
  // With z growing downward, a velocity of 0 or less means level or rising.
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

int32_t GroundFarBelow(int32_t, int32_t, int32_t) { return 1 << 30; }

TEST_F(Fireballs, StripedFireLeavesItsClearColumnsAndRepeatsDownTheSprite) {
  // Picture 1 (type 3's) in vertical stripes: every third column clear, the
  // others of a colour of their own; the same in every picture row.
  std::vector<char> b(kFireFileSize, 0);
  // Three bytes per palette entry from byte 32: the first rises with i, the third falls, the
  // second stays 0. Entry 10 is 20, 0, 245.
  for (int i = 0; i < 256; ++i) b[size_t(32 + 3 * i)] = char(2 * i), b[size_t(34 + 3 * i)] = char(255 - i);
  // Picture 1 starts at 800 + 4096 = 4896. Columns 0, 3, 6 and so on hold 0, which is not drawn;
  // column 1 holds 21 and column 62 holds 82.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) b[size_t(800 + 4096 + 64 * y + x)] = char(x % 3 == 0 ? 0 : 20 + x);
  std::ofstream(dir_ / "FX" / "FIREBALL.RAW", std::ios::binary).write(b.data(), std::streamsize(b.size()));
  FireballsLoad("FX\\");
  ViewSetHeightSource(&GroundFarBelow);
  constexpr int kW = 640, kH = 480;
  const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};
  std::vector<uint16_t> bg(size_t(kW) * kH);
  // Neighbouring background pixels get scattered values; what the sprite drew is found later by
  // comparing with this copy.
  for (size_t i = 0; i < bg.size(); ++i) bg[i] = uint16_t(i * 2654435761u >> 9);
  // One particle (size 10..19) 80 units ahead of a camera looking north; on
  // the second pass it straddles the window's left edge.
  for (double east : {0.0, -53.0})
    for (int translucent : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "east " << east << " translucent " << translucent);
      FireballSetTransparent(translucent);
      Task vt{};
      ViewTaskInit(&vt);
      auto* view = static_cast<ViewState*>(vt.data);
      // The rows are the camera's right, up and forward axes: right is +x, up is -z and forward is
      // +y, which puts a point with y 80 ahead.
      view->orientation.m[0][0] = 1, view->orientation.m[0][1] = 0, view->orientation.m[0][2] = 0;
      view->orientation.m[1][0] = 0, view->orientation.m[1][1] = 0, view->orientation.m[1][2] = -1;
      view->orientation.m[2][0] = 0, view->orientation.m[2][1] = 1, view->orientation.m[2][2] = 0;
      view->position = Vec{0, 0, -1000000};
      Task* t = FireballCreate(creator_, Vec{east, 80, -1000000}, 3, 19);
      ASSERT_TRUE(t);
      ASSERT_EQ(F(t)->count, 1);
      std::vector<uint16_t> px = bg;
      // No glow task runs here to reset the counts, so those of the pass before would add to this
      // one.
      FxCounts = FxFrameCounts{};
      ViewDrawFrame(view, ViewFrame{px.data(), kW, kW, kH, k565});
      EXPECT_EQ(FxCounts.particles, 1);
      // The changed pixels: the same columns in every changed row, and (drawn
      // opaque) the same colours; between them the background shows.
      std::set<int> rowsHit;
      std::vector<int> columns;
      std::vector<uint16_t> colours;
      for (int y = 0; y < kH; ++y) {
        std::vector<int> cols;
        std::vector<uint16_t> cs;
        for (int x = 0; x < kW; ++x)
          if (px[size_t(y) * kW + x] != bg[size_t(y) * kW + x]) cols.push_back(x), cs.push_back(px[size_t(y) * kW + x]);
        if (cols.empty()) continue;
        // The first changed row becomes the pattern that the later rows are held to.
        if (rowsHit.empty()) columns = cols, colours = cs;
        rowsHit.insert(y);
        EXPECT_EQ(cols, columns) << "row " << y;
        // Translucent colours mix with a background that differs from row to row, so only opaque
        // ones can be compared.
        if (!translucent) {
          EXPECT_EQ(cs, colours) << "row " << y;
        }
      }
      EXPECT_GT(rowsHit.size(), 20u);
      if (rowsHit.empty()) columns.push_back(-1);
      EXPECT_EQ(*rowsHit.rbegin() - *rowsHit.begin() + 1, int(rowsHit.size()));
      int gaps = 0;
      // Counts breaks in the run of columns: 5, 6, 8 has one, at the clear column 7.
      for (size_t i = 1; i < columns.size(); ++i) gaps += columns[i] != columns[i - 1] + 1;
      EXPECT_GE(gaps, 3);
      if (east != 0) {
        EXPECT_LT(columns.front(), 3);  // clipped at the left edge
      }
      // Ends the explosion before the next pass, whose particle count would otherwise include it.
      TaskEnd(t);
      TaskRunFrame();
      ViewTaskDestroy(&vt);
    }
  // Both settings are global and would carry over into later tests.
  FireballSetTransparent(0);
  ViewSetHeightSource(nullptr);
}

}  // namespace
