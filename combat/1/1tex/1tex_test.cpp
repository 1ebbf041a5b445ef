/*
 * Exercises the texture page pool with small files written to a temporary directory that belongs
 * to one test. The fixture makes that directory current, answers disc prompts with Cancel and
 * calls TexInit, because the slots and the pool are globals shared by all tests in the process.
 * Fault cases run through Fatal, which turns a fatal error into its message for comparison. A
 * caught fault leaves its slots registered, so tests call TexInit again before an unrelated case.
 */
#include "1tex/1tex.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// Global because the prompt hook is a plain function pointer and can carry no state of its own;
// SetUp sets it back to 0.
int g_prompts = 0;
platform::MsgBoxResult Cancel(const char*, const char*) {
  ++g_prompts;
  return platform::MsgBoxResult::Cancel;
}

class Tex : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // files.
    root = fs::temp_directory_path() /
           ("zfk_tex_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    oldCwd = platform::CurrentDirectory();
    platform::SetCurrentDirectory(root.string());
    unsetenv("ZFK_DISC");
    SetSearchPath("");
    g_prompts = 0;
    FileSetPromptHook(&Cancel);
    TexInit();
  }
  void TearDown() override {
    FileSetPromptHook(nullptr);
    // Leaves the directory before it is deleted.
    platform::SetCurrentDirectory(oldCwd);
    fs::remove_all(root);
  }
  // A texture file whose byte i is (i / 65536 + seed + i) & 255.
  void WriteTexture(const std::string& rel, size_t bytes, int seed) {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) data[i] = char((i / 65536 + seed + i) & 255);
    std::ofstream(p, std::ios::binary) << data;
  }
  // Takes a plain function pointer, so a lambda passed here can capture nothing. An empty result
  // means that fn returned without a fatal error.
  std::string Fatal(void (*fn)()) {
    FatalCatcher catcher;
    try {
      fn();
    } catch (const FatalCaught& f) {
      return f.message;
    }
    return "";
  }
  fs::path root;
  std::string oldCwd;
};

TEST_F(Tex, PoolIsAlignedAndPagesAreFoundFirstFit) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(TexPoolBase()) % 65536, 0u);
  // TexAllocPages only searches and reserves nothing, so the 99-page block below still starts at
  // page 0.
  EXPECT_EQ(TexAllocPages(100), 0);
  TexBlock* a = TexAllocManual(99);
  EXPECT_EQ(a->firstPage, 0);
  EXPECT_EQ(a->lastPage, 98);
  EXPECT_EQ(a->pageBase, TexPoolBase());
  EXPECT_STREQ(a->directory, "*MANUAL*");
  EXPECT_STREQ(a->name, "*MANUAL*");
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(TexAllocPages(1), 99);
  TexBlock* b = TexAllocManual(1);
  EXPECT_EQ(b->pageBase, TexPoolBase() + 99 * 65536);
  EXPECT_EQ(Fatal([] { TexAllocPages(1); }), "Unable to allocate 1 texture pages");
  // A released block's pages are free again, though its fields stay.
  TexUnref(a);
  // FindRun skips slots with a reference count of 0, so pages 0 to 98 count as free while the
  // other block still holds page 99.
  EXPECT_EQ(TexAllocPages(50), 0);
  EXPECT_EQ(a->firstPage, 0);
}

TEST_F(Tex, SlotsAreTakenFromTheTopAndNamesMatchUpperCased) {
  std::string dir = "s3\\", name = "scene";
  TexListSetBuilt(true);
  TexBlock* a = TexFindOrAdd("S3\\", "SCENE");
  EXPECT_EQ(a, &TexSlots()[9]);
  EXPECT_FALSE(TexListIsBuilt());  // a new block makes the model texture list stale
  EXPECT_EQ(a->firstPage, -1);
  EXPECT_EQ(a->pageBase, nullptr);
  TexListSetBuilt(true);
  TexBlock* again = TexFindOrAdd(dir.c_str(), name.c_str());
  EXPECT_EQ(again, a);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_TRUE(TexListIsBuilt());
  EXPECT_EQ(dir, "s3\\");  // the caller's text is not changed
  EXPECT_EQ(name, "scene");
  // TexLookup compares the names exactly as given, and the slot stores them upper-cased.
  EXPECT_EQ(TexLookup("s3\\", "scene"), nullptr);
  EXPECT_EQ(TexLookup("S3\\", "SCENE"), a);
  EXPECT_EQ(TexFindOrAdd("FIXED\\", "texture"), &TexSlots()[8]);
  // Two registrations gave two references, so the slot is free only after the second drop.
  TexUnref(a);
  TexUnref(a);
  EXPECT_EQ(TexLookup("S3\\", "SCENE"), nullptr);
  EXPECT_EQ(TexFindOrAdd("S3\\", "TEXTURE"), &TexSlots()[9]);
}

TEST_F(Tex, AllocateAllLoadsEveryBlockInSlotOrder) {
  WriteTexture("S3/SCENE.7", 65537, 1);
  WriteTexture("FIXED/TEXTURE.7", 65536, 2);
  TexBlock* scene = TexFindOrAdd("S3\\", "SCENE");       // slot 9
  TexBlock* fixed = TexFindOrAdd("FIXED\\", "TEXTURE");  // slot 8
  TexAllocateAll();
  EXPECT_EQ(fixed->firstPage, 0);  // slot 8 comes first
  EXPECT_EQ(fixed->lastPage, 0);
  EXPECT_EQ(scene->firstPage, 1);  // 65,537 bytes take two pages
  EXPECT_EQ(scene->lastPage, 2);
  EXPECT_EQ(scene->pageBase, TexPoolBase() + 65536);
  EXPECT_EQ(TexLookupBase("S3\\", "SCENE"), scene->pageBase);
  EXPECT_EQ(scene->pageBase[0], 1);
  EXPECT_EQ(scene->pageBase[65535], uint8_t(65535 + 1));
  // Byte 65536 is the first of the second page: 65536 / 65536 + 1 + 65536 = 65538, whose low byte
  // is 2. It shows that the file runs on across the page boundary.
  EXPECT_EQ(scene->pageBase[65536], uint8_t(1 + 1 + 65536));
  EXPECT_EQ(fixed->pageBase[7], 9);
}

TEST_F(Tex, ABlockReleasedAndRegisteredAgainIsLoadedAgain) {
  WriteTexture("S3/SCENE.7", 65536, 1);
  TexBlock* scene = TexFindOrAdd("S3\\", "SCENE");
  TexAllocateAll();
  EXPECT_EQ(scene->pageBase[0], 1);
  // The count must reach 0 here: a block in use that still has a page base would make the second
  // TexAllocateAll fatal.
  TexUnref(scene);
  // The new length and seed tell a fresh load from leftover pool contents: two pages now, and a
  // first byte of 5 where it was 1.
  WriteTexture("S3/SCENE.7", 2 * 65536, 5);
  TexBlock* again = TexFindOrAdd("s3\\", "scene");
  EXPECT_EQ(again, scene);
  EXPECT_EQ(again->firstPage, -1);
  EXPECT_EQ(again->lastPage, -1);
  EXPECT_EQ(again->pageBase, nullptr);
  TexAllocateAll();
  EXPECT_EQ(again->lastPage - again->firstPage, 1);
  EXPECT_EQ(again->pageBase[0], 5);
}

TEST_F(Tex, FaultsAreFatalAndNameTheirCause) {
  EXPECT_EQ(Fatal([] {
              TexFindOrAdd("S3\\", "SCENE");
              // The manual block has its page base at once, which trips the check before any file
              // is opened; SCENE.7 need not exist.
              TexAllocManual(2);
              TexAllocateAll();
            }),
            "Textures already allocated");
  TexInit();
  EXPECT_EQ(Fatal([] { TexFindOrAdd("S3\\", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD"); }),
            "Texture name \"S3\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD\" is too long (at most "
            "31 characters)");
  EXPECT_EQ(Fatal([] {
              // Names "0" to "9" fill slots 9 down to 0, so the eleventh name, "10", finds none.
              for (int i = 0; i < 11; ++i) TexFindOrAdd("S3\\", std::to_string(i).c_str());
            }),
            "Unable to add texture block \"S3\\10\": all 10 blocks are in use");
  TexInit();
  // A missing file asks for the disc; Cancel ends with the file named.
  std::string missing = Fatal([] {
    TexFindOrAdd("S3\\", "SCENE");
    TexAllocateAll();
  });
  EXPECT_NE(missing.find("S3\\SCENE.7"), std::string::npos) << missing;
  EXPECT_EQ(g_prompts, 1);
  TexInit();
  fs::create_directories(root / "BIG");
  std::ofstream(root / "BIG" / "HUGE.7").close();
  // Sets the size without writing 101 pages of data. The page count is checked before the read, so
  // the contents don't matter.
  fs::resize_file(root / "BIG" / "HUGE.7", size_t(101) * 65536);
  EXPECT_EQ(Fatal([] {
              TexFindOrAdd("BIG\\", "HUGE");
              TexAllocateAll();
            }),
            "Texture file \"BIG\\HUGE.7\" needs 101 pages; the pool has 100");
}

// A texture file must hold the pages its block's users index: an empty one,
// or one shorter than that, is refused naming the file, and so is a pool
// without room for it; a file that holds them (its last page partly filled)
// loads.
TEST_F(Tex, FilesShortOfTheirUsersPagesAreRefusedByName) {
  // One file size and one declared use, with the message expected; an empty message means that the
  // file must load.
  struct Case {
    size_t bytes;
    int32_t used;
    bool early;  // the use is declared before the pages are loaded
    const char* fault;
  };
  const Case cases[] = {
      {0, 0, true, "Texture file \"S3\\SCENE.7\" is empty"},
      {1000, 2, true, "Texture file \"S3\\SCENE.7\" holds 1 pages; its textures use 2"},
      {1000, 2, false, "Texture file \"S3\\SCENE.7\" holds 1 pages; its textures use 2"},
      {65537, 2, true, ""},
      {65537, 2, false, ""},
      {1000, 1, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.used) + " used");
    TexInit();
    WriteTexture("S3/SCENE.7", c.bytes, 3);
    // Static so that the captureless lambda below can reach the case of this round.
    static const Case* current;
    current = &c;
    std::string fault = Fatal([] {
      TexBlock* b = TexFindOrAdd("S3\\", "SCENE");
      if (current->early) TexNeedPages(b, current->used);
      TexAllocateAll();
      // Declared after loading, the use is checked by TexNeedPages itself against the pages the
      // block already holds.
      if (!current->early) TexNeedPages(b, current->used);
    });
    EXPECT_EQ(fault, c.fault);
    const TexBlock* b = TexLookup("S3\\", "SCENE");
    ASSERT_NE(b, nullptr);
    if (!*c.fault) {
      EXPECT_EQ(TexBlockPages(b), int32_t((c.bytes + 65535) / 65536));
    } else if (c.early) {
      // An early refusal comes before pages are assigned. In the late case the file is already
      // loaded, so the base is set and is not tested here.
      EXPECT_EQ(b->pageBase, nullptr);
    }
    TexUnref(const_cast<TexBlock*>(b));
  }
  // A manual block is its owner's memory: no file to check.
  TexInit();
  TexBlock* manual = TexAllocManual(2);
  // The use rises to 5 without a fault, since the check leaves out blocks whose directory is
  // "*MANUAL*".
  TexNeedPages(manual, 5);
  EXPECT_EQ(TexBlockPages(manual), 2);
  // A pool without room names the file that does not fit: the block of
  // slot 8 is loaded first and leaves one page.
  TexInit();
  WriteTexture("S3/SCENE.7", 2 * 65536, 1);
  fs::create_directories(root / "BIG");
  std::ofstream(root / "BIG" / "HUGE.7").close();
  fs::resize_file(root / "BIG" / "HUGE.7", size_t(99) * 65536);
  EXPECT_EQ(Fatal([] {
              TexFindOrAdd("S3\\", "SCENE");
              // Registered second, HUGE gets slot 8 and is loaded before SCENE in slot 9. It takes
              // pages 0 to 98, and SCENE needs two where only page 99 is left.
              TexFindOrAdd("BIG\\", "HUGE");
              TexAllocateAll();
            }),
            "Unable to allocate 2 texture pages for \"S3\\SCENE.7\"");
  EXPECT_EQ(TexLookupPages("S3\\", "SCENE"), 0);
  EXPECT_EQ(TexLookupPages("BIG\\", "HUGE"), 99);
}

}  // namespace
