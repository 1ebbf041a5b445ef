/*
 * Writes small model, face-list and name-list scripts plus a two-face mesh into a temporary
 * directory, loads them through ModelGet and TextureFind, and checks the records, page indices and
 * fatal messages. The texture-page functions are defined here over global maps: tests set page
 * addresses and counts in g_bases and g_pages, and see what the model code asked for in the
 * blocks. A model's script is read only when it is not cached, so files must be written before the
 * first ModelGet.
 */
#include "1model/1model.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "1model/1pbo_testing.h"

namespace fs = std::filesystem;

// Texture blocks, as the texture-page module keeps them: one per name pair,
// with pages only for the sets a test gives pages.
struct TexBlock {
  std::string key;
  int refs = 0;
  int32_t used = 0;  // the most pages a user said it indexes
};
namespace {
// Map nodes do not move when others are added, so block pointers stay valid until the map is
// cleared.
std::map<std::string, TexBlock> g_blocks;
std::map<std::string, uint8_t*> g_bases;
std::map<std::string, int32_t> g_pages;
bool g_listBuilt = false;
}  // namespace
TexBlock* TexFindOrAdd(const char* directory, const char* name) {
  std::string key = std::string(directory) + name;
  TexBlock& b = g_blocks[key];
  // A first reference, for a new block or one released to 0, makes the texture list stale.
  if (b.refs++ == 0) g_listBuilt = false;
  b.key = key;
  return &b;
}
// The block stays in the map at 0 references.
void TexUnref(TexBlock* block) { --block->refs; }
uint8_t* TexLookupBase(const char* directory, const char* name) {
  // find, unlike [], adds no entry for an unknown key.
  auto it = g_bases.find(std::string(directory) + name);
  return it == g_bases.end() ? nullptr : it->second;
}
void TexNeedPages(TexBlock* block, int32_t pages) { block->used = std::max(block->used, pages); }
int32_t TexLookupPages(const char* directory, const char* name) {
  auto it = g_pages.find(std::string(directory) + name);
  return it == g_pages.end() ? 0 : it->second;
}
bool TexListIsBuilt() { return g_listBuilt; }
void TexListSetBuilt(bool built) { g_listBuilt = built; }

namespace {

class Models : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zfk_model_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* d : {"PBT", "PBO", "FIXED", "S3"}) fs::create_directories(dir_ / d);
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    // TextureFind takes its scenario from here, while a model load uses the directory passed to
    // ModelGet.
    SetScenarioDir("S3\\");
    // Drops the records before the blocks they point to are cleared.
    ModelCacheReset();
    g_blocks.clear();
    g_bases.clear();
    g_pages.clear();
    g_listBuilt = false;
    Text("FIXED/TEXTURE.PBM", "CreatePBMList(\"CAMO\", \"METAL\", \"GLASS\", \"\");");
    // "tower" is in lower case on purpose; the TextureFind test relies on it.
    Text("S3/TEXTURE.PBM", "CreatePBMList(\"HANGAR\", \"tower\", \"BARN\", \"\");");
    std::vector<uint8_t> mesh = PboWrite(SmallMesh());
    std::ofstream(dir_ / "PBO" / "BOX.PBO", std::ios::binary)
        .write(reinterpret_cast<const char*>(mesh.data()), std::streamsize(mesh.size()));
    Text("PBO/BOX.PBI", "CreatePBIList(\"METAL\", \"NOMAP\", \"\");");
  }
  void TearDown() override {
    ModelCacheReset();
    SetScenarioDir("");
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void Text(const char* path, const std::string& text) { std::ofstream(dir_ / path) << text; }
  // Every level gets the same mesh and selector. Model("A", "FIXED") writes CreateModel(1, "",
  // "box", "FIXED", SORT, 100);
  void Model(const char* name, const char* selector, int levels = 1) {
    std::string s = "CreateModel(" + std::to_string(levels) + ", \"\"";
    for (int i = 0; i < levels; ++i) s += std::string(", \"box\", \"") + selector + "\", SORT, 100";
    Text((std::string("PBT/") + name + ".PBT").c_str(), s + ");");
  }
  // Returns the fatal message, or "accepted" when the load succeeds, so a missing error shows up
  // as a plain text mismatch.
  std::string FatalOf(const char* name) {
    FatalCatcher catcher;
    try {
      ModelGet("S3\\", name);
    } catch (const FatalCaught& e) {
      return e.message;
    }
    return "accepted";
  }
  fs::path dir_, old_;
};

TEST_F(Models, SharesByExactNameAndReleasesAtZero) {
  Model("T72A", "");
  Model("t72a", "");
  EXPECT_EQ(ModelGet("S3\\", ""), nullptr);
  ModelRelease(nullptr);
  ModelRecord* a = ModelGet("S3\\", "T72A");
  ModelRecord* b = ModelGet("S3\\", "T72A");
  ModelRecord* c = ModelGet("S3\\", "t72a");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refs, 2);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->mesh[0], c->mesh[0]);  // one mesh, shared
  // One reference from each of the two records; the second ModelGet of "T72A" added to the
  // record's count, not the mesh's.
  EXPECT_EQ(a->mesh[0]->refs, 2);
  EXPECT_EQ(a->threshold[0], 100);
  EXPECT_EQ(a->texSetKind, 0);
  EXPECT_EQ(a->texBlock[0], nullptr);
  ModelRelease(a);
  ModelRelease(b);
  // The record lies in the fixed table, so it can be read after its release.
  EXPECT_EQ(a->refs, 0);
  EXPECT_EQ(c->mesh[0]->refs, 1);
  ModelRelease(c);
}

TEST_F(Models, SelectorChoosesTheTextureSet) {
  struct Case {
    const char* name;
    const char* selector;
    const char* directory;
    int kind;
  };
  for (const Case& c : {Case{"A", "FIXED", "FIXED\\", 1}, Case{"B", "NOTFIXED", "FIXED\\", 1},
                        Case{"C", "fixed", "S3\\", 2}, Case{"D", "S", "S3\\", 2}}) {
    Model(c.name, c.selector);
    // GLASS and BARN are both third in their lists, so face 0 gets page 2 with either set.
    Text("PBO/BOX.PBI", c.kind == 1 ? "CreatePBIList(\"GLASS\", \"\");"
                                    : "CreatePBIList(\"BARN\", \"\");");
    ModelRecord* m = ModelGet("S3\\", c.name);
    EXPECT_EQ(m->texSetKind, c.kind) << c.name;
    ASSERT_NE(m->texBlock[0], nullptr);
    EXPECT_EQ(m->texBlock[0]->key, std::string(c.directory) + "TEXTURE") << c.name;
    EXPECT_EQ(m->mesh[0]->faces[0].page, 2) << c.name;
    EXPECT_EQ(m->mesh[0]->faces[1].page, 1) << c.name;  // not listed: the file's index
  }
  // Without a scenario directory no level is textured and no list is read.
  fs::remove(dir_ / "PBO" / "BOX.PBI");
  Model("E", "FIXED");
  ModelRecord* e = ModelGet("", "E");
  EXPECT_EQ(e->texBlock[0], nullptr);
  EXPECT_EQ(e->texSetKind, 0);
}

TEST_F(Models, NomapKeepsTheFilesIndex) {
  Model("A", "FIXED");
  ModelRecord* m = ModelGet("S3\\", "A");
  EXPECT_EQ(m->mesh[0]->faces[0].page, 1);  // METAL
  EXPECT_EQ(m->mesh[0]->faces[1].page, 1);  // NOMAP: as written
}

// The pages a model's faces index are asked of its set's block, so that a
// texture file that holds fewer is refused before a face draws from them.
TEST_F(Models, FacesTellTheirSetHowManyPagesTheyUse) {
  // The larger index comes first, so the count must come from the maximum and not from the last
  // face.
  Text("PBO/BOX.PBI", "CreatePBIList(\"GLASS\", \"CAMO\", \"\");");
  Model("A", "FIXED");
  ModelRecord* m = ModelGet("S3\\", "A");
  ASSERT_NE(m->texBlock[0], nullptr);
  EXPECT_EQ(m->texBlock[0]->key, "FIXED\\TEXTURE");
  EXPECT_EQ(m->texBlock[0]->used, 3);  // GLASS is the third page
  Text("PBO/BOX.PBI", "CreatePBIList(\"HANGAR\", \"\");");
  Model("B", "S3");
  // HANGAR gives face 0 page 0. The mesh is still cached from model A, so the unlisted face 1
  // keeps the 0 that CAMO gave it, and one page is enough.
  EXPECT_EQ(ModelGet("S3\\", "B")->texBlock[0]->used, 1);
}

TEST_F(Models, BadListsAreFatalNamingTheFile) {
  Model("A", "FIXED");
  Text("PBO/BOX.PBI", "CreatePBIList(\"METAL\", \"CAMO\", \"GLASS\", \"\");");
  EXPECT_NE(FatalOf("A").find("PBO\\BOX.PBI: more names than the mesh's 2 faces"),
            std::string::npos);
  // A failed load leaves its slot in use under the model's name, so without a reset the next
  // ModelGet would return that record instead of reading the changed files.
  ModelCacheReset();
  Text("PBO/BOX.PBI", "CreatePBIList(\"RUST\", \"\");");
  EXPECT_EQ(FatalOf("A"), "Texture \"RUST\" not found");
  ModelCacheReset();
  // Face 1 keeps index 1 (NOMAP); a set of one name has no page 1.
  Text("FIXED/TEXTURE.PBM", "CreatePBMList(\"METAL\", \"\");");
  Text("PBO/BOX.PBI", "CreatePBIList(\"METAL\", \"NOMAP\", \"\");");
  EXPECT_EQ(FatalOf("A"), "PBO\\BOX.PBI: face 1 uses texture 1 of 1 in FIXED\\TEXTURE.PBM");
  ModelCacheReset();
  std::string many = "CreatePBMList(";
  // T0 to T99 are 100 names; the load stops at T99, the first without room before the terminator.
  for (int i = 0; i < 100; ++i) many += "\"T" + std::to_string(i) + "\", ";
  Text("FIXED/TEXTURE.PBM", many + "\"\");");
  EXPECT_EQ(FatalOf("A"), "FIXED\\TEXTURE.PBM: more than 99 texture names");
  ModelCacheReset();
  Model("B", "", 6);
  // Messages passed through ScriptError are searched for the expected part, while FatalError texts
  // are compared whole.
  EXPECT_NE(FatalOf("B").find("PBT\\B.PBT: 6 levels of detail, 1 to 5"), std::string::npos);
}

TEST_F(Models, FullCacheIsFatal) {
  Model("M", "");
  for (int i = 0; i < kModelSlots; ++i) {
    std::string n = "M" + std::to_string(i);
    // Copies with different names, M0 to M149, take one slot each. "M" itself is not loaded, so
    // asking for it needs a 151st.
    fs::copy_file(dir_ / "PBT" / "M.PBT", dir_ / "PBT" / (n + ".PBT"));
    ASSERT_NE(ModelGet("S3\\", n.c_str()), nullptr);
  }
  EXPECT_EQ(FatalOf("M"), "PBT\\M.PBT: no room for model 151 (150 in use)");
}

TEST_F(Models, TextureFindUsesUpperCaseNamesAndPages) {
  // Only addresses are compared; no page is read.
  static uint8_t fixedPages[1];
  static uint8_t scenePages[1];
  g_bases["FIXED\\TEXTURE"] = fixedPages;
  g_pages["FIXED\\TEXTURE"] = 3;
  g_pages["S3\\TEXTURE"] = 3;
  // The first look-up builds the list. METAL has index 1, so its page starts 1 * 65536 bytes after
  // the base.
  EXPECT_EQ(TextureFind("metal"), fixedPages + 65536);
  EXPECT_EQ(TextureFind("GLASS"), fixedPages + 2 * 65536);
  // The scenario set has no pages yet: its names give nothing.
  EXPECT_EQ(TextureFind("BARN"), nullptr);
  // A new block makes the list stale; the next look-up rebuilds it.
  g_bases["S3\\TEXTURE"] = scenePages;
  // Setting the base alone would not be noticed: the rebuild comes from this first reference,
  // which clears the built flag.
  TexFindOrAdd("S3\\", "TEXTURE");
  EXPECT_EQ(TextureFind("barn"), scenePages + 2 * 65536);
  EXPECT_EQ(TextureFind("HANGAR"), scenePages);
  EXPECT_EQ(TextureFind("tower"), nullptr);  // stored in lower case: never found
  EXPECT_EQ(TextureFind("RUST"), nullptr);
  // A name past the pages its set's file holds has no page to give.
  g_pages["FIXED\\TEXTURE"] = 2;
  // Changing the page count does not clear the flag, so it is done by hand. With 2 pages, METAL at
  // index 1 keeps its address and GLASS at index 2 gets null.
  TexListSetBuilt(false);
  EXPECT_EQ(TextureFind("METAL"), fixedPages + 65536);
  EXPECT_EQ(TextureFind("GLASS"), nullptr);
}

}  // namespace
