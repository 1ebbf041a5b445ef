/*
 * Drives the model and texture loader over a temporary directory that holds two small models
 * naming one shared texture. The fixture writes the files, a test may damage or replace them, and
 * Start then opens a loader session on the directory. Models are taken and released by name, and
 * the result is read from the returned Model, from the cache state calls or from the name caches
 * themselves. Files and settings have to be in place before Start, and a test that needs a second
 * session ends the first with ModelsTerm. The MipParse test needs no session and works on bytes
 * alone.
 */
#include "scenery/models.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "m3d/p3d_model_build.h"
#include "res/datapath.h"
#include "shell/tagdirs.h"
#include "terrain/namecache.h"
#include "terrain/tlights.h"

namespace {

namespace fs = std::filesystem;

// Two materials, one triangle each: slot 0 is textured and slot 1 a plain colour. The tests count
// on this order, with textures[0] set and textures[1] null, and on the material count of 2 in the
// budget sums.
const char* kBox = R"(
texcoord 0 0
texcoord 1 0
texcoord 1 1
material texture 0 1
material colour 1 15
sub body
vertex 0 0 0
vertex 4 0 0
vertex 4 0 3
poly texture slot 0 v 0 1 2 uv 0 1 2
poly fill table 1 v 2 1 0
)";

// A model block whose texture material names `texture` (empty: none).
std::vector<uint8_t> ModelBytes(const std::string& texture) {
  p3d_build_model desc;
  std::string why;
  EXPECT_TRUE(p3d_parse_model_text(kBox, "box.txt", &desc, &why)) << why;
  std::vector<uint8_t> out;
  EXPECT_TRUE(p3d_build(desc, &out, &why)) << why;
  // Bytes 74 to 77 are the little-endian offset of the first material, whose first 16 bytes are
  // the texture name. They are cleared and at most 15 are copied, so a zero always ends the name;
  // "brick.mip" fills 9 and leaves 7 zeros.
  const uint32_t at = out[74] | out[75] << 8 | out[76] << 16 | uint32_t(out[77]) << 24;
  std::memset(&out[at], 0, 16);
  std::memcpy(&out[at], texture.c_str(), std::min<size_t>(texture.size(), 15));
  return out;
}

std::vector<uint8_t> MipBytes(int w, int h) {
  std::vector<uint8_t> pixels(size_t(w * h), 7);
  return MipFileBytes(pixels.data(), w, h);
}

void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The process id in the directory name keeps test processes that run side by side out of each
// other's files.
class ModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    dir_ = fs::temp_directory_path() / ("models_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    Write(dir_ / "hangar0.bin", ModelBytes("brick.mip"));
    Write(dir_ / "shed0.bin", ModelBytes("brick.mip"));
    Write(dir_ / "brick.mip", MipBytes(8, 4));
  }
  void TearDown() override {
    // Runs before the directory is removed. Tests that end their last session themselves make this
    // a second ModelsTerm in a row, so it has to tolerate that.
    ModelsTerm();
    config_term();
    fs::remove_all(dir_);
  }
  void Start() {
    Datapath path{};
    DatapathAddDir(&path, dir_.string().c_str());
    ModelsInit(&path, 1 << 20);
    // The path is freed as soon as ModelsInit returns, so every later load by name has to work
    // without the caller's copy.
    DatapathFree(&path);
  }
  fs::path dir_;
};

TEST_F(ModelsTest, ReferencesAgeIntoTheSharedCache) {
  Start();
  ASSERT_NE(ModelsGetByName("hangar0", true), nullptr);
  // The second take raises the use count to 2, so the two releases below bring it to 1 and then to
  // 0.
  ASSERT_NE(ModelsGetByName("hangar0", true), nullptr);
  EXPECT_EQ(ModelsReleaseByName("hangar0", true), 1);
  EXPECT_EQ(ModelsModelState("hangar0").useCount, 1);  // still in use
  EXPECT_EQ(ModelsReleaseByName("hangar0", true), 1);
  EXPECT_EQ(ModelsModelState("hangar0").useCount, 0);  // idle
  // One ageing is not enough to hand an idle model to the shared cache; the second one does it.
  ModelsAge();
  EXPECT_FALSE(ModelsModelState("hangar0").shared);
  ModelsAge();
  EXPECT_TRUE(ModelsModelState("hangar0").shared);
  EXPECT_EQ(ModelsReleaseByName("nothere", true), 0);
}

TEST_F(ModelsTest, ModelsShareTexturesByName) {
  Start();
  Model* a = ModelsGetByName("hangar0", true);
  Model* b = ModelsGetByName("shed0", true);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->textures.size(), 2u);
  EXPECT_EQ(a->textures[0], b->textures[0]);
  EXPECT_EQ(a->textures[1], nullptr);  // the colour material
  // Shares count loaded models, not takes: two models refer to the texture, so 2.
  EXPECT_EQ(a->textures[0]->shares, 2);
  ASSERT_NE(a->textures[0]->chain, nullptr);
  EXPECT_EQ(a->textures[0]->chain[0].w, 8);
  // One model goes for good: the texture stays for the other.
  ModelsReleaseByName("hangar0", true);
  NameCache *models = nullptr, *textures = nullptr;
  ModelsCaches(&models, &textures);
  // A release alone leaves the idle model cached. Dropping the entry destroys it, which takes the
  // texture's shares from 2 to 1; dropping the second model below takes the texture along.
  NameCacheDropNamed(models, "hangar0");
  EXPECT_FALSE(ModelsModelState("hangar0").cached);
  EXPECT_TRUE(ModelsTextureState("brick").cached);
  EXPECT_EQ(b->textures[0]->shares, 1);
  ModelsReleaseByName("shed0", true);
  NameCacheDropNamed(models, "shed0");
  EXPECT_FALSE(ModelsTextureState("brick").cached);
}

TEST_F(ModelsTest, ReleasedChainIsReloadedOnTheNextTake) {
  Start();
  Model* a = ModelsGetByName("hangar0", true);
  ASSERT_TRUE(a);
  ModelsReleaseByName("hangar0", true);
  ModelsAge();
  ModelsAge();
  // The shared cache takes the texture's memory while the model still shares it.
  NameCache *models = nullptr, *textures = nullptr;
  ModelsCaches(&models, &textures);
  NameCacheLookupResult found;
  ASSERT_TRUE(NameCacheLookup(textures, "brick", &found));
  // Only the texture's bytes go. Its entry stays cached because the model still points to it, and
  // the next take must return the same Model with a chain in place again.
  EXPECT_EQ(NameCacheReleaseEntry(found.entry), 2);
  EXPECT_FALSE(ModelsTextureState("brick").dataPresent);
  ASSERT_EQ(ModelsGetByName("hangar0", true), a);
  ASSERT_NE(a->textures[0]->chain, nullptr);
  EXPECT_TRUE(ModelsTextureState("brick").dataPresent);
  EXPECT_EQ(a->textures[0]->chain[0].w, 8);
  ModelsReleaseByName("hangar0", true);
}

TEST_F(ModelsTest, LooseFilesWhenTheTagFileIsIgnored) {
  // A tag file whose model differs from the loose one.
  {
    TagFile* tag = TagFileOpen((dir_ / "modelmip.tag").string().c_str(), 1);
    ASSERT_NE(tag, nullptr);
    std::vector<uint8_t> other = ModelBytes("");
    // The marker works because the loose model has another value in this byte, which the last
    // check of the test confirms.
    other[16] = 0x42;  // marks the tagged copy
    ASSERT_EQ(tag->OpenBlock("hangar0.bin", nullptr), 0);
    tag->Write(other.data(), int32_t(other.size()));
    tag->CloseBlock();
    tag->Release();
  }
  Start();
  Model* tagged = ModelsGetByName("hangar0", false);
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->data[16], 0x42);
  ModelsReleaseByName("hangar0", false);
  ModelsTerm();
  // Set between the two sessions, so the second Start runs with the switch on and the loose file
  // wins over the tag file that is still there.
  config_set_text("ignore_model_tagfile", "1", kConfigLevelSwitch);
  Start();
  Model* loose = ModelsGetByName("hangar0", false);
  ASSERT_TRUE(loose);
  EXPECT_NE(loose->data[16], 0x42);
}

TEST_F(ModelsTest, PackedAndLooseModelsBothCountTheirBytesInTheBudget) {
  // The packed copy is larger than the loose one, so the sizes tell them apart.
  std::vector<uint8_t> packed = ModelBytes("brick.mip");
  // The extra zeros lie behind the model and do not stop it from loading, but they count: the
  // packed charge is 1000 above the loose one.
  packed.resize(packed.size() + 1000, 0);
  {
    TagFile* tag = TagFileOpen((dir_ / "modelmip.tag").string().c_str(), 1);
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(tag->OpenBlock("hangar0.bin", nullptr), 0);
    tag->Write(packed.data(), int32_t(packed.size()));
    tag->CloseBlock();
    tag->Release();
  }
  const int32_t loose = int32_t(ModelBytes("brick.mip").size());
  auto charged = [] {
    NameCache* models = nullptr;
    NameCache* textures = nullptr;
    ModelsCaches(&models, &textures);
    NameCacheLookupResult found;
    EXPECT_TRUE(NameCacheLookup(models, "hangar0", &found));
    // The -1 for a missing entry cannot equal an expected charge, so a failed lookup also fails
    // the comparison.
    return found.entry ? found.entry->size : -1;
  };
  Start();
  ASSERT_TRUE(ModelsGetByName("hangar0", false));
  // 2 materials: 4 bytes each and 4 more, then the bytes read.
  EXPECT_EQ(charged(), 4 * 2 + 4 + int32_t(packed.size()));
  ModelsReleaseByName("hangar0", false);
  ModelsTerm();
  config_set_text("ignore_model_tagfile", "1", kConfigLevelSwitch);
  Start();
  ASSERT_TRUE(ModelsGetByName("hangar0", false));
  EXPECT_EQ(charged(), 4 * 2 + 4 + loose);
  ModelsReleaseByName("hangar0", false);
}

TEST_F(ModelsTest, DamagedModelIsRefusedByName) {
  const std::vector<uint8_t> good = ModelBytes("brick.mip");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* fault;
  };
  std::vector<uint8_t> lights = good;
  lights[kModelLightCount] = 3;  // three lights past the end of the block
  // The list starts inside the block, 8 bytes before its end, but three lights of 16 bytes need
  // 48. A check of the offset alone would let this pass; the count has to be part of it.
  const uint32_t end = uint32_t(lights.size()) - 8;
  std::memcpy(&lights[kModelLightList], &end, 4);
  const Case cases[] = {
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 60), "hangar0.bin"},
      {"lights outside", lights, "hangar0.bin: the light list lies outside the model"},
  };
  for (const Case& c : cases) {
    Write(dir_ / "hangar0.bin", c.bytes);
    Start();
    // The load runs in a child process, so its exit leaves this process and its session alive for
    // the ModelsTerm below.
    EXPECT_EXIT(ModelsGetByName("hangar0", false), ::testing::ExitedWithCode(1), c.fault) << c.what;
    ModelsTerm();
  }
}

TEST_F(ModelsTest, MissingModelIsFatal) {
  Start();
  EXPECT_EXIT(ModelsGetByName("tower0", true), ::testing::ExitedWithCode(1), "Cannot find model tower0");
}

TEST_F(ModelsTest, DamagedMipIsRefusedByName) {
  std::vector<uint8_t> mip = MipBytes(8, 4);
  mip[0] = 0xFF;
  mip[1] = 0xFF;  // level 0's pixels far past the end
  Write(dir_ / "brick.mip", mip);
  Start();
  // Textures are asked for here because the ".mip" is read only when they are resolved; the model
  // itself is sound.
  EXPECT_EXIT(ModelsGetByName("hangar0", true), ::testing::ExitedWithCode(1), "brick.mip: the pixels of level 0");
}

TEST(MipParse, ChecksTheChain) {
  const std::vector<uint8_t> good = MipBytes(8, 4);
  std::vector<gr_bitmap> chain;
  std::string why;
  ASSERT_TRUE(MipParse(good, &chain, &why)) << why;
  ASSERT_EQ(chain.size(), 4u);  // 8x4, 4x2, 2x1, 1x1
  EXPECT_EQ(chain[3].w, 1);
  EXPECT_EQ(chain[3].h, 1);
  // Level 1 follows level 0 directly: 8 x 4 pixels at one byte each are 32 bytes.
  EXPECT_EQ(chain[1].bits - good.data(), chain[0].bits - good.data() + 32);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    const char* fault;
  } cases[] = {
      {"wrong level size", 16 + 8, 5, "wrong size"},
      {"pixels outside", 16 * 2 + 2, 1, "outside the file"},
      {"not 8-bit", 4, 0x7F, "not an 8-bit"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(MipParse(bad, &chain, &why)) << c.what;
    EXPECT_NE(why.find(c.fault), std::string::npos) << c.what << ": " << why;
  }
  // Forty bytes end in the middle of the third level header, which spans bytes 32 to 47.
  EXPECT_FALSE(MipParse(std::vector<uint8_t>(good.begin(), good.begin() + 40), &chain, &why));
}

}  // namespace

namespace {

// A texture with one lamp texel between the sampled ones: in a lights-on
// phase the loader keeps it lit in the next level; by day it is sampled away.
TEST_F(ModelsTest, LoadHookKeepsLampTexelsInEverySmallerLevel) {
  std::vector<uint8_t> pixels(8 * 4, 7);
  // Column 5 of row 2. The value 245 is above the 242 that the check below takes as lit, while the
  // background 7 is far under it.
  pixels[2 * 8 + 5] = 245;
  Write(dir_ / "brick.mip", MipFileBytes(pixels.data(), 8, 4));
  struct Case {
    int phase;
    bool lit;
  } cases[] = {{5, true}, {2, false}};
  for (const Case& c : cases) {
    Start();
    // Phase, light set-up and hook all come before the first take, since the hook acts while the
    // texture loads. Each pass ends its session so that the next one loads the texture afresh.
    LightsSetPhase(c.phase);
    ModelLightsSetup();
    ModelSetLoadHook(ModelTextureLightsHook);
    Model* m = ModelsGetByName("hangar0", true);
    ASSERT_NE(m, nullptr);
    ASSERT_FALSE(m->textures.empty());
    const ModelTexture* t = m->textures[0];
    ASSERT_NE(t, nullptr);
    const gr_bitmap& half = t->chain[1];
    ASSERT_EQ(half.w, 4);
    ASSERT_EQ(half.h, 2);
    // Level 1 is 4 x 2, so its 8 bytes are the whole level.
    EXPECT_EQ(std::any_of(half.bits, half.bits + 8, [](uint8_t v) { return v >= 242; }), c.lit) << "phase " << c.phase;
    ModelsReleaseByName("hangar0", true);
    ModelSetLoadHook(nullptr);
    ModelsTerm();
  }
  // The phase is global and would carry over into later tests.
  LightsSetPhase(2);
}

}  // namespace
