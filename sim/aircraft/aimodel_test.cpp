/*
 * Checks the performance tables from raw file bytes to metric answers. Tables holds both tables in
 * memory and turns them into a file image, Entry packs one phase entry and Word builds the query
 * for it. The fixture makes a directory of its own the resource search path, so a test that loads
 * must call Write first; the loaded tables outlive the call and are freed in TearDown. The sample
 * fills model 2 alone.
 */
#include "aircraft/aimodel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "res/resacc.h"

namespace {

namespace fs = std::filesystem;

// Speed takes bits 0-9, power 10-16, turn 17-24, the flag bit 25 and pitch bits 26-31. Only the
// pitch is masked, so the other values must fit their fields: a speed of 1024 would spill into the
// power.
uint32_t Entry(uint32_t speed, uint32_t power, uint32_t turn, uint32_t flag, int32_t pitch) {
  // The mask keeps the low six bits of a negative pitch: -3 is stored as 61.
  return speed | power << 10 | turn << 17 | flag << 25 | (static_cast<uint32_t>(pitch) & 0x3Fu) << 26;
}

// Word(2, 7, 1) gives 0x217: model 2, climbing, phase 7.
uint32_t Word(uint32_t model, uint32_t phase, uint32_t vertical = 0) { return model << 8 | vertical << 4 | phase; }

struct Tables {
  float a[kAiModels][7] = {};
  uint32_t b[kAiModels][12] = {};
  // Table A takes 784 bytes and table B 1344, so the whole file has 2129. The image is built whole
  // and then cut to size, which is how the short files are made.
  std::vector<uint8_t> Bytes(size_t size = kAiModelFileSize) const {
    std::vector<uint8_t> out(kAiModelFileSize, 0xEE);  // the extra byte is read and ignored
    std::memcpy(out.data(), a, sizeof a);              // little-endian host
    std::memcpy(out.data() + sizeof a, b, sizeof b);
    out.resize(size);
    return out;
  }
};

struct AiModels : ::testing::Test {
  // Taken when the fixture is constructed, before SetUp changes the directory.
  fs::path old = fs::current_path();
  // The process id keeps test programs running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("aimodel_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir);
    fs::current_path(dir);
    ResSystemInit();
    ResAddSearchPath(dir.c_str());
  }
  void TearDown() override {
    AiModelFree();
    ResSystemTerm();
    // Until here dir is the working directory, so the old one is restored before dir is deleted.
    fs::current_path(old);
    fs::remove_all(dir);
  }
  void Write(const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / "aimodel.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static Tables Sample() {
    Tables t;
    // model 2: jet-wash 4, 100 lb, 3000 power, 300 minimum, 2000 ft/min, 3500 ft and 3000 ft
    const float a[7] = {4.0f, 100.0f, 3000.0f, 300.0f, 2000.0f, 3500.0f, 3000.0f};
    std::memcpy(t.a[2], a, sizeof a);
    t.b[2][0] = Entry(330, 80, 2, 0, 0);
    t.b[2][2] = Entry(250, 65, 2, 0, 0);
    t.b[2][6] = Entry(135, 40, 1, 1, -3);
    t.b[2][7] = Entry(180, 100, 1, 0, 10);
    t.b[2][8] = Entry(120, 100, 1, 1, 9);
    t.b[2][9] = Entry(125, 25, 1, 1, 4);
    return t;
  }
};

TEST_F(AiModels, LoadsBothTablesAndAnswersInMetricUnits) {
  Write(Sample().Bytes());
  ASSERT_TRUE(AiModelLoad());
  EXPECT_FLOAT_EQ(AiModelPerfFloat0(2), 4.0f);
  EXPECT_FLOAT_EQ(AiModelForce(2), 444.8f);
  EXPECT_FLOAT_EQ(AiModelMaxPower(2), 3000.0f);
  EXPECT_FLOAT_EQ(AiModelPerfFloat3(2), 300.0f);
  EXPECT_FLOAT_EQ(AiModelTakeoffDistance(2), 3500.0f * 0.3048f);
  EXPECT_FLOAT_EQ(AiModelLandingDistance(2), 3000.0f * 0.3048f);
  // One unit of entry speed is 100 ft/min, or 0.508 m/s, so 330 is 167.64 m/s.
  EXPECT_FLOAT_EQ(AiModelPhase0Speed(2), 330 * 0.508f);
  EXPECT_FLOAT_EQ(AiModelPhase9Speed(2), 125 * 0.508f);
  EXPECT_FLOAT_EQ(AiModelPhaseSpeed(Word(2, 2)), 250 * 0.508f);
  EXPECT_EQ(AiModelPhaseFlag(Word(2, 6)), 1);
  // climbing out: the best climb rate; its pitch adds the base angle
  EXPECT_FLOAT_EQ(AiModelVerticalRate(Word(2, 7, 1)), 2000.0f * 0.00508f);
  // 10.16 m/s of climb over 91.44 m/s of speed is 6.37 degrees; with the entry's 10 the pitch is
  // 16.37.
  EXPECT_NEAR(AiModelPitchAngle(Word(2, 7, 1), 0), 10.16f / (180 * 0.508f) * 57.29578f + 10.0f, 1e-4);
  // final, level word: one step down, a 3-degree path, base pitch -3
  EXPECT_NEAR(AiModelVerticalRate(Word(2, 6)), -135 * 0.508f * 0.052335956f, 1e-5);
  // The speed cancels out of rate over speed. The ratio is converted linearly, without an
  // arctangent, so the sum is -5.9986 and not -6.
  EXPECT_NEAR(AiModelPitchAngle(Word(2, 6), 0), -0.052335956f * 57.29578f - 3.0f, 1e-4);
  const float v8 = 120 * 0.508f, v9 = 125 * 0.508f;
  // The run is v squared over twice the distance with phase 8's speed, although the word names
  // phase 10: 60.96 m/s over 1066.8 m gives 1.742. The landing run takes phase 9's speed in the
  // same way.
  EXPECT_FLOAT_EQ(AiModelAcceleration(Word(2, 10)), v8 * v8 / (2 * 3500 * 0.3048f));
  EXPECT_FLOAT_EQ(AiModelDeceleration(Word(2, 11)), -v9 * v9 / (2 * 3000 * 0.3048f));
  // models outside the table answer nothing
  EXPECT_EQ(AiModelMaxPower(28), 0.0f);
  EXPECT_EQ(AiModelMaxPower(-1), 0.0f);
}

TEST_F(AiModels, PhasePowerFollowsTheDirectionWithinItsBounds) {
  Write(Sample().Bytes());
  ASSERT_TRUE(AiModelLoad());
  // climb-out: 100 % only when climbing, else the 0.6 % the table gives
  EXPECT_FLOAT_EQ(AiModelPhasePower(Word(2, 7, 1)), 3000.0f);
  EXPECT_FLOAT_EQ(AiModelPhasePower(Word(2, 7, 0)), 3000.0f * 0.006f);
  EXPECT_FLOAT_EQ(AiModelPhasePower(Word(2, 7, 2)), 3000.0f * 0.006f);
  // 65 % cruise: +40 climbing capped at 100, -40 descending
  EXPECT_FLOAT_EQ(AiModelPhasePower(Word(2, 2, 0)), 3000.0f * 0.65f);
  EXPECT_FLOAT_EQ(AiModelPhasePower(Word(2, 2, 1)), 3000.0f);
  EXPECT_FLOAT_EQ(AiModelPhasePower(Word(2, 2, 2)), 3000.0f * 0.25f);
  // 25 - 40 is raised to the minimum ratio (300 / 3000), taken as a percentage
  EXPECT_FLOAT_EQ(AiModelPhasePower(Word(2, 9, 2)), 3000.0f * 0.01f * 0.1f);
  // a phase without speed has neither speed nor pitch
  EXPECT_EQ(AiModelPhaseSpeed(Word(2, 4)), 0.0f);
  EXPECT_EQ(AiModelPitchAngle(Word(2, 4), 1), 0.0f);
}

TEST_F(AiModels, VerticalDirectionIsReplacedWhole) {
  // The word is 0x123405F7, with all four bits above the phase set. Direction -1 must give
  // 0x12340527, so the old bits are cleared rather than merged and the upper half survives.
  const uint32_t word = Word(5, 7) | 0xF0u | 0x12340000u;
  EXPECT_EQ(AiPhaseWordSetVertical(word, -1), (word & ~0xF0u) | 0x20u);
  EXPECT_EQ(AiPhaseWordSetVertical(word, 0), word & ~0xF0u);
  EXPECT_EQ(AiPhaseWordSetVertical(word, 1), (word & ~0xF0u) | 0x10u);
}

TEST_F(AiModels, FileOfTheTablesAloneLoads) {
  // 2128 bytes, exactly the two tables without the trailing byte.
  Write(Sample().Bytes(kAiModelFileSize - 1));
  EXPECT_TRUE(AiModelLoad());
  EXPECT_FLOAT_EQ(AiModelMaxPower(2), 3000.0f);
}

// A missing or short file leaves no model at all, not the previous region's
// numbers nor half a table.
TEST_F(AiModels, MissingOrShortFileZeroesEveryModel) {
  // Size 0 stands for a removed file, 2000 ends inside table B, and the last is one byte short of
  // the tables.
  for (size_t size : {size_t{0}, size_t{2000}, size_t{kAiModelFileSize - 2}}) {
    SCOPED_TRACE(size);
    Write(Sample().Bytes());
    // A good load in each round puts live numbers in the tables, so the zeros checked below prove
    // that the failed load cleared them.
    ASSERT_TRUE(AiModelLoad());
    if (size == 0) fs::remove(dir / "aimodel.dat");
    else Write(Sample().Bytes(size));
    EXPECT_FALSE(AiModelLoad());
    EXPECT_EQ(AiModelMaxPower(2), 0.0f);
    EXPECT_EQ(AiModelPhaseSpeed(Word(2, 2)), 0.0f);
    EXPECT_EQ(AiModelTakeoffDistance(2), 0.0f);
  }
}

}  // namespace
