// The packer as a user runs it: pack two blocks, read them back by name
// through the simulator's slots, replace one in place, refuse a damaged file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qmalloc/qmalloc.h"
#include "shell/tagdirs.h"

namespace {

// Each test works in a temporary directory of its own. The packer runs as a separate process,
// while the blocks are read back inside the test process through the TagDir calls, so the two meet
// only in the files.
class TagPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tagpack_test_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    TagDirReset();
  }
  void TearDown() override {
    TagDirReset();
    std::filesystem::remove_all(dir_);
  }
  // Returns the tool's exit code, or -1 if the shell did not exit normally. The arguments pass
  // through the shell unquoted, and each run overwrites out.txt and err.txt, so their text must be
  // checked before the next run.
  int Run(const std::string& args) {
    std::string cmd = std::string(TAGPACK_PATH) + " " + args + " >" + dir_ + "/out.txt 2>" + dir_ + "/err.txt";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A file that cannot be opened reads as an empty string.
  std::string Text(const char* name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const char* name, const std::string& text) { std::ofstream(dir_ + "/" + name, std::ios::binary) << text; }
  // The string is built from the returned size, so zero bytes inside a block survive the
  // comparison.
  std::string Block(int slot, const char* name) {
    void* buffer = nullptr;
    int32_t size = 0;
    void* got = TagDirRead(slot, name, &buffer, &size, 0);
    if (!got) return "<absent>";
    std::string s(static_cast<char*>(got), static_cast<size_t>(size));
    MemFree(got);
    return s;
  }
  std::string dir_;
};

TEST_F(TagPackTest, PackListReplaceAndReadBack) {
  Put("a.bin", "first block");
  // The explicit length keeps the embedded zero: 6 + 1 + 5 = 12 bytes, where a plain literal would
  // stop after 6.
  Put("b.bin", std::string("second\0block", 12));
  std::string tag = dir_ + "/demo.tag";
  ASSERT_EQ(Run("pack " + tag + " Tile01=" + dir_ + "/a.bin model=" + dir_ + "/b.bin"), 0) << Text("err.txt");
  ASSERT_EQ(Run("list " + tag), 0);
  // Names are listed in lower case and in name order, although Tile01 was packed first; the last
  // column is the block's length.
  EXPECT_EQ(Text("out.txt"),
            "model                        317         12\n"
            "tile01                       272         11\n");

  int slot = TagDirOpen(tag.c_str());
  ASSERT_GE(slot, 0);
  EXPECT_EQ(Block(slot, "TILE01"), "first block");
  EXPECT_EQ(Block(slot, "model"), std::string("second\0block", 12));
  TagDirClose(slot);

  // At 32 bytes against 11 the new block outgrows the old one, and its neighbour must still read
  // back unchanged.
  Put("c.bin", "replaced, and longer than before");
  ASSERT_EQ(Run("replace " + tag + " tile01 " + dir_ + "/c.bin"), 0) << Text("err.txt");
  slot = TagDirOpen(tag.c_str());
  EXPECT_EQ(Block(slot, "tile01"), "replaced, and longer than before");
  EXPECT_EQ(Block(slot, "model"), std::string("second\0block", 12));
  TagDirClose(slot);

  ASSERT_EQ(Run("extract " + tag + " MODEL " + dir_ + "/x.bin"), 0);
  EXPECT_EQ(Text("x.bin"), std::string("second\0block", 12));
  EXPECT_EQ(Run("extract " + tag + " nothere " + dir_ + "/x.bin"), 1);
}

TEST_F(TagPackTest, DamagedOrForeignFilesAndBadArgumentsAreRefused) {
  Put("a.bin", "data");
  std::string tag = dir_ + "/demo.tag";
  ASSERT_EQ(Run("pack " + tag + " a=" + dir_ + "/a.bin"), 0);
  std::string good = Text("demo.tag");
  Put("cut.tag", good.substr(0, good.size() - 5));
  EXPECT_EQ(Run("list " + dir_ + "/cut.tag"), 1);
  EXPECT_NE(Text("err.txt").find("not a readable tag directory"), std::string::npos);
  Put("foreign.tag", std::string(400, 'z'));
  EXPECT_EQ(Run("replace " + dir_ + "/foreign.tag a " + dir_ + "/a.bin"), 1);
  EXPECT_EQ(Text("foreign.tag"), std::string(400, 'z')) << "left as it was";
  EXPECT_EQ(Run("pack " + tag + " a_name_longer_than_21_chars=" + dir_ + "/a.bin"), 1);
  // Names differing only in case count as duplicates.
  EXPECT_EQ(Run("pack " + tag + " a=" + dir_ + "/a.bin A=" + dir_ + "/a.bin"), 1);
  EXPECT_EQ(Run("pack " + tag + " a=" + dir_ + "/missing.bin"), 1);
  EXPECT_EQ(Text("demo.tag"), good) << "a failed pack leaves the old file";
  // An unknown command exits with 2, unlike the 1 of a failed operation.
  EXPECT_EQ(Run("frobnicate"), 2);
}

}  // namespace
