/*
 * Checks the parser, the part modifiers and the mesh cache on bytes that PboWrite makes from
 * SmallMesh. Parser cases damage the description or the bytes and expect a particular message.
 * Modifier tests pose a parsed mesh, check a moved vertex, and restore it. Cache tests put files
 * in a temporary directory and load them through PboCacheGet, resetting the process-wide cache
 * before and after each test.
 */
#include "1model/1pbo.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "1model/1pbo_testing.h"

namespace fs = std::filesystem;

namespace {

TEST(PboParse, ReadsWhatTheWriterWrote) {
  PboDescription d = SmallMesh();
  std::vector<uint8_t> bytes = PboWrite(d);
  std::string error;
  auto m = PboParse(bytes.data(), bytes.size(), &error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->vertexCount, 4);
  EXPECT_EQ(m->normalCount, 5);
  EXPECT_EQ(m->faceCount, 2);
  // The node and part counts are not stored in the header, so these two also test how the parser
  // divides the room between offsets.
  EXPECT_EQ(m->nodeCount, 1);
  EXPECT_EQ(m->partCount, 2);
  EXPECT_EQ(m->movingCount, 2);
  EXPECT_EQ(m->scaleShift, 2);
  EXPECT_EQ(m->vertices[1].x, 400);
  EXPECT_EQ(m->faces[1].corner[2].vertex, 3);
  EXPECT_DOUBLE_EQ(m->parts[1].matrix[4], 1.0);
  EXPECT_EQ(m->parts[1].animated, 1);
  EXPECT_DOUBLE_EQ(m->refPoint[2], -7.5);
  // The arrays are read in the block, the offsets as in the file.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(m->vertices), m->block.get() + m->offset[0]);
  EXPECT_EQ(m->offset[0], kPboHeaderBytes);
}

// Each damaged mesh is refused with a message that names the fault.
TEST(PboParse, RefusesDamagedMeshes) {
  // `damage` gets both the description and the bytes already written from it. It either patches
  // the bytes or edits the description and writes them again. `message` need only be part of the
  // error text.
  struct Case {
    const char* what;
    void (*damage)(PboDescription&, std::vector<uint8_t>&);
    const char* message;
  };
  const Case cases[] = {
      {"truncated header", [](PboDescription&, std::vector<uint8_t>& b) { b.resize(100); },
       "truncated: 100 bytes"},
      {"truncated array", [](PboDescription&, std::vector<uint8_t>& b) { b.resize(b.size() - 20); },
       "pass the end"},
      {"vertex out of range",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         d.faces[1].corner[0].vertex = 300;
         b = PboWrite(d);
       },
       "face 1 uses vertex 300 of 4"},
      {"normal out of range",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         // Index 5 is the first one past the mesh's five normals.
         d.faces[0].corner[2].light = 5;
         b = PboWrite(d);
       },
       "face 0 uses normal 5 of 5"},
      {"fewer normals than vertices",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         // The corner lights are set to 0 so that the short normal array is the only fault left.
         d.normals.resize(3);
         for (auto& f : d.faces)
           for (auto& c : f.corner) c.light = 0;
         b = PboWrite(d);
       },
       "3 normals for 4 vertices"},
      {"too many vertices",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         // One more than kPboMaxVertices. The normals grow too, so the mesh does not also have
         // fewer normals than vertices.
         d.vertices.resize(4097);
         d.normals.resize(4097);
         b = PboWrite(d);
       },
       "4097 vertices"},
      {"scale shift", [](PboDescription& d, std::vector<uint8_t>& b) {
         d.scaleShift = 16;
         b = PboWrite(d);
       }, "scale shift 16"},
      {"negative count",
       [](PboDescription&, std::vector<uint8_t>& b) { b[12] = 0xFF, b[13] = 0xFF, b[14] = 0xFF, b[15] = 0xFF; },
       "negative count"},
      {"bsp cycle",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         // Count 0 turns this side into a link, and index 0 points it at the root, which is marked
         // as reached before the walk begins.
         d.nodes[0].count[1] = 0;
         d.nodes[0].index[1] = 0;
         b = PboWrite(d);
       },
       "node 0: child 0 is reached twice"},
      {"child out of range",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         // With a single node, 0 is the only index in range, so 7 must be refused before it is
         // looked up.
         d.nodes[0].count[0] = 0;
         d.nodes[0].index[0] = 7;
         b = PboWrite(d);
       },
       "node 0: child 7 of 1"},
      {"face run out of range",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         // The run starts at face 1, so two faces would need face 2, and the mesh ends at face 1.
         d.nodes[0].count[1] = 2;
         b = PboWrite(d);
       },
       "node 0: faces 1..2 of 2"},
      {"plane not a number",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         d.nodes[0].normal[1] = std::numeric_limits<double>::quiet_NaN();
         b = PboWrite(d);
       },
       "node 0: plane is not a number"},
      {"part not a number",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         // Infinity is refused like a NaN, since the parser asks for finite values.
         d.parts[1].origin[0] = std::numeric_limits<double>::infinity();
         b = PboWrite(d);
       },
       "part 1: origin"},
      {"moving vertex part",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         d.moving[1].part = 2;
         b = PboWrite(d);
       },
       "moving vertex 1 uses part 2 of 2"},
      {"moving vertex index",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         d.moving[0].vertex = -1;
         b = PboWrite(d);
       },
       "moving vertex 0 uses vertex -1 of 4"},
      {"offset outside",
       [](PboDescription&, std::vector<uint8_t>& b) { b[64] = 10; },
       "vertex array at 10"},
      {"arrays overlap",
       [](PboDescription&, std::vector<uint8_t>& b) { b[68] = b[64]; },
       "vertex and normal arrays overlap"},
      {"no node",
       [](PboDescription& d, std::vector<uint8_t>& b) {
         // Parts and moving vertices go as well, because the node count comes from the room after
         // the node offset. Parts left there would be counted as nodes and reported as an overlap.
         d.nodes.clear();
         d.parts.clear();
         d.moving.clear();
         b = PboWrite(d);
       },
       "no partition node"},
  };
  for (const Case& c : cases) {
    // A fresh mesh for each case, so one damage cannot hide or cause the next failure.
    PboDescription d = SmallMesh();
    std::vector<uint8_t> bytes = PboWrite(d);
    c.damage(d, bytes);
    std::string error;
    EXPECT_FALSE(PboParse(bytes.data(), bytes.size(), &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(PboModifiers, ScaleKeepsTheShiftAndRestoreIsExact) {
  // This and the other modifier tests keep the input bytes to compare with the block after the
  // restore.
  std::vector<uint8_t> bytes = PboWrite(SmallMesh());
  auto m = PboParse(bytes.data(), bytes.size(), nullptr);
  ASSERT_TRUE(m);
  ModelModifier mods[35] = {};
  mods[1].kind = 3;
  mods[1].a = 0.5;
  // 35 parts asked for, 2 in the mesh: the others are skipped.
  ModelModifierApply(m.get(), mods, 0, 35);
  // At shift 2 the stored 400 is 100 units; half of that is 50, stored as 200. y goes from 160 to
  // 80 in the same way, and z is not scaled by kind 3.
  EXPECT_EQ(m->vertices[1].x, 200);
  EXPECT_EQ(m->vertices[1].y, 80);
  EXPECT_EQ(m->vertices[1].z, 28);
  ModelModifierRestore(m.get());
  // Compares the whole block, so a stray write outside the vertex array would show as well.
  std::vector<uint8_t> after(m->block.get(), m->block.get() + m->size);
  EXPECT_EQ(after, bytes);
}

TEST(PboModifiers, HingeTurnsAboutThePartAxisAndRestores) {
  std::vector<uint8_t> bytes = PboWrite(SmallMesh());
  auto m = PboParse(bytes.data(), bytes.size(), nullptr);
  ASSERT_TRUE(m);
  ModelModifier mods[2] = {};
  mods[1].kind = 2;
  mods[1].a = std::acos(-1.0) / 2;  // a quarter turn: (100, 40) about the origin to (40, -100)
  ModelModifierApply(m.get(), mods, 0, 2);
  // The turned point (40, -100) is stored times 4.
  EXPECT_EQ(m->vertices[1].x, 160);
  EXPECT_EQ(m->vertices[1].y, -400);
  EXPECT_EQ(m->vertices[1].z, 28);
  EXPECT_EQ(m->vertices[0].x, SmallMesh().vertices[0].x);  // not a moving vertex
  ModelModifierRestore(m.get());
  EXPECT_EQ(std::vector<uint8_t>(m->block.get(), m->block.get() + m->size), bytes);
}

TEST(PboModifiers, CurveTableIsReadInsideItsLength) {
  std::vector<uint8_t> bytes = PboWrite(SmallMesh());
  auto m = PboParse(bytes.data(), bytes.size(), nullptr);
  ASSERT_TRUE(m);
  // With equal entries, interpolation gives 1 at any position, so a changed result would point to
  // a read outside the table.
  const double table[3] = {1.0, 1.0, 1.0};
  ModelModifier mods[2] = {};
  mods[1].kind = 7;
  mods[1].table = table;
  mods[1].tableLength = 3;
  // h = 1 everywhere gives no rotation, for a position far before or past the table.
  for (double b : {-1000.0, 1000.0, 0.001}) {
    // The position is -x times b. With x at 100, b = -1000 lands at 100000, far past the end,
    // while 1000 and 0.001 give -100000 and -0.1, both before the start.
    mods[1].b = b;
    ModelModifierApply(m.get(), mods, 0, 2);
    EXPECT_EQ(m->vertices[1].x, 400) << b;
    EXPECT_EQ(m->vertices[1].y, 160) << b;
    ModelModifierRestore(m.get());
  }
  // h below 0.3 is raised to 0.3: a turn of -0.35 pi.
  const double low[2] = {0.0, 0.0};
  mods[1].table = low;
  // Two entries are the fewest for which the table is used at all.
  mods[1].tableLength = 2;
  mods[1].b = 0.0;
  ModelModifierApply(m.get(), mods, 0, 2);
  const double angle = (0.3 - 1.0) * 3.1415926536 * 0.5;
  const double x = std::cos(angle) * 100 + std::sin(angle) * 40;
  // Follows the order in Reshift, truncating first and then scaling: x is about 9.76, so 9 and
  // then 36.
  EXPECT_EQ(m->vertices[1].x, int16_t(int32_t(x) * 4));
  ModelModifierRestore(m.get());
}

// Gives each cache test an empty directory as its working directory, because the cache opens
// "PBO\" paths relative to it.
class PboCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("zfk_pbo_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "PBO");
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    // The cache is static and outlives a test, so meshes left by an earlier one are dropped here.
    PboCacheReset();
  }
  void TearDown() override {
    PboCacheReset();
    // Leaves the directory before it is deleted.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a test loads it.
    std::ofstream(dir_ / "PBO" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  fs::path dir_, old_;
};

TEST_F(PboCache, SharesMeshesByNameAndFreesWithTheLastRelease) {
  Write("BOX.PBO", PboWrite(SmallMesh()));
  char a[32] = "box", b[32] = "Box";
  PboMesh* first = PboCacheGet(a);
  EXPECT_STREQ(a, "BOX");  // the caller's buffer is upper-cased
  PboMesh* second = PboCacheGet(b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->refs, 2);
  EXPECT_STREQ(first->name, "BOX");
  PboCacheRelease(first);
  EXPECT_EQ(second->refs, 1);
  PboCacheRelease(second);
  // A new scene empties the slots; the next get reads the file again.
  PboMesh* third = PboCacheGet(a);
  // `third` is still held here, so both meshes are alive when compared and cannot share an
  // address. Each needs its own release.
  PboCacheInit();
  PboMesh* fourth = PboCacheGet(a);
  EXPECT_NE(third, fourth);
  PboCacheRelease(third);
  PboCacheRelease(fourth);
}

TEST_F(PboCache, DamagedMeshIsFatalNamingFileAndFault) {
  PboDescription d = SmallMesh();
  d.faces[1].corner[0].vertex = 300;
  Write("T72A.PBO", PboWrite(d));
  // While this object is in scope, a fatal error arrives as a FatalCaught exception that the test
  // can inspect.
  FatalCatcher catcher;
  char name[32] = "T72A";
  try {
    PboCacheGet(name);
    // Reached only if the damaged mesh was returned.
    FAIL() << "accepted";
  } catch (const FatalCaught& e) {
    EXPECT_EQ(e.message, "PBO\\T72A.PBO: face 1 uses vertex 300 of 4");
  }
}

TEST_F(PboCache, FullCacheIsFatal) {
  std::vector<uint8_t> bytes = PboWrite(SmallMesh());
  std::vector<PboMesh*> held;
  // Runs one past the slot count, so the mesh that will not fit has a file too and its absence
  // cannot be the cause of the error.
  for (int i = 0; i <= kPboCacheSlots; ++i) {
    std::string n = "M" + std::to_string(i);
    Write((n + ".PBO").c_str(), bytes);
  }
  for (int i = 0; i < kPboCacheSlots; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "M%d", i);
    // The names differ and nothing is released, so each get takes a slot and keeps it. TearDown
    // frees the meshes through PboCacheReset.
    held.push_back(PboCacheGet(n));
  }
  FatalCatcher catcher;
  char last[32];
  // Counting from M0, M350 is the 351st name, which is the number the message reports.
  std::snprintf(last, sizeof last, "M%d", kPboCacheSlots);
  try {
    PboCacheGet(last);
    FAIL() << "accepted";
  } catch (const FatalCaught& e) {
    EXPECT_EQ(e.message, "PBO\\M350.PBO: no room for mesh 351 (350 in use)");
  }
}

}  // namespace
