// Tag directories: the exact bytes written, reading blocks back by name, the
// version rule, the four slots, and files that are truncated or corrupted.
#include "shell/tagdirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qmalloc/qmalloc.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const Bytes& b) {
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be opened straight after.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Decodes by hand rather than through the reader, so the layout test does not lean on the code it
// checks.
uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void SetU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Gives each test a scratch directory and an empty slot table.
class TagDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into the pattern, so it has to be a writable array.
    char pattern[] = "/tmp/tagdirs_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The slots and the expected version are globals; without this, a slot left open elsewhere
    // would shift the numbers the tests expect.
    TagDirReset();
  }
  void TearDown() override {
    // Closes the readers before their files are removed.
    TagDirReset();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const char* name) { return dir_ + "/" + name; }

  // Two blocks: "tile01" (20 bytes 0..19) and "model" (5 bytes "abcde", version {0, 1}).
  std::string PackTwo(const char* name = "two.tag") {
    TagFile* w = TagFileOpen(Path(name).c_str(), 1);
    EXPECT_NE(w, nullptr);
    EXPECT_TRUE(w->IsWritable());
    EXPECT_EQ(w->OpenBlock("tile01", nullptr), 0);
    uint8_t data[20];
    for (int i = 0; i < 20; ++i) data[i] = uint8_t(i);
    EXPECT_EQ(w->Write(data, 20), 20);
    EXPECT_EQ(w->CloseBlock(), 0);
    TagVersion v{0, 1};
    EXPECT_EQ(w->OpenBlock("model", &v), 0);
    // On a writer Transfer only reads from the buffer, which is why casting away const is harmless
    // here.
    EXPECT_EQ(w->Transfer(const_cast<char*>("abcde"), 5), 5);
    // "model" is still open at this point, so the release also has to finish a block that was
    // never closed.
    w->Release();  // writes the directory and the header
    return Path(name);
  }

  std::string dir_;
};

TEST_F(TagDirTest, WriterLaysOutHeaderBlocksAndDirectoryExactly) {
  Bytes f = ReadAll(PackTwo());
  // Comes to 365, each block counting its 34-byte header and its data; with the count and two
  // entries the file is 429 bytes long.
  const uint32_t dirAt = 272 + 34 + 20 + 34 + 5;
  ASSERT_EQ(f.size(), dirAt + 4 + 2 * 30);
  EXPECT_EQ(U32(f, 0), dirAt);
  EXPECT_EQ(U32(f, 4), 0u);
  EXPECT_EQ(U32(f, 8), 1u);
  EXPECT_TRUE(std::all_of(f.begin() + 12, f.begin() + 268, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(Bytes(f.begin() + 268, f.begin() + 272), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  // The first block header: name padded to 22, version {0, 0}, reserved 0.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[272])), "tile01");
  // Covers all of the block header after the 6 letters of the name: padding, version and reserved
  // word.
  EXPECT_TRUE(std::all_of(f.begin() + 272 + 6, f.begin() + 272 + 34, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(f[272 + 34 + 19], 19);
  const size_t second = 272 + 34 + 20;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[second])), "model");
  EXPECT_EQ(U32(f, second + 22), 0u);
  EXPECT_EQ(U32(f, second + 26), 1u);
  EXPECT_EQ(U32(f, second + 30), 0u);
  EXPECT_EQ(U32(f, dirAt), 2u);
  // Entries {name, header offset, data size}, in whatever order the set keeps.
  for (int i = 0; i < 2; ++i) {
    size_t e = dirAt + 4 + 30 * i;
    std::string name(reinterpret_cast<char*>(&f[e]));
    if (name == "tile01") {
      EXPECT_EQ(U32(f, e + 22), 272u);
      EXPECT_EQ(U32(f, e + 26), 20u);
    } else {
      EXPECT_EQ(name, "model");
      EXPECT_EQ(U32(f, e + 22), second);
      EXPECT_EQ(U32(f, e + 26), 5u);
    }
  }
}

// Slot reads ignore the case of the name asked for. The test also separates the two failures: size
// 0 for an offset past the end, and -1 for a block that is not there.
TEST_F(TagDirTest, BlocksReadBackByLowerCasedName) {
  int slot = TagDirOpen(PackTwo().c_str());
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(TagDirSize(slot, "TILE01"), 20);
  // Whole block into a new buffer.
  void* buffer = nullptr;
  int32_t size = 0;
  void* got = TagDirRead(slot, "Tile01", &buffer, &size, 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got, buffer);
  EXPECT_EQ(size, 20);
  EXPECT_EQ(static_cast<uint8_t*>(got)[19], 19);
  // The buffer came from MemAlloc inside TagDirRead, and the caller has to free it.
  MemFree(buffer);
  // Ten bytes from the fifth into the caller's buffer.
  uint8_t mine[10] = {};
  buffer = mine;
  size = 10;
  // Starts at offset 4 and takes 10 bytes, so the values run from 4 to 13.
  EXPECT_EQ(TagDirRead(slot, "tile01", &buffer, &size, 4), mine);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(mine[0], 4);
  EXPECT_EQ(mine[9], 13);
  // An offset past the block reads nothing.
  size = 0;
  // The block has 20 bytes, so offset 20 would still be accepted and 21 is the first one refused.
  EXPECT_EQ(TagDirRead(slot, "tile01", &buffer, &size, 21), nullptr);
  EXPECT_EQ(size, 0);
  // Absent blocks.
  size = 0;
  EXPECT_EQ(TagDirRead(slot, "nothere", &buffer, &size, 0), nullptr);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(TagDirSize(slot, "nothere"), -1);
  EXPECT_EQ(TagDirSize(slot, "a_name_longer_than_21_chars"), -1);
  EXPECT_EQ(TagDirClose(slot), 0);
  EXPECT_EQ(TagDirClose(slot), -1);
  EXPECT_EQ(TagDirClose(-1), -1);
}

// The slots ask with {0, 0}, so "model" at {0, 1} looks absent to them. A reader opened directly
// can name a later version and get it.
TEST_F(TagDirTest, NewerBlockVersionIsNotReadWithTheExpectedPair) {
  std::string path = PackTwo();
  int slot = TagDirOpen(path.c_str());
  int32_t size = 0;
  void* buffer = nullptr;
  EXPECT_EQ(TagDirRead(slot, "model", &buffer, &size, 0), nullptr) << "{0, 1} is newer than {0, 0}";
  EXPECT_EQ(size, -1);
  EXPECT_EQ(TagDirSize(slot, "model"), -1);

  TagFile* r = TagFileOpen(path.c_str(), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->IsWritable());
  TagVersion v{0, 0};
  EXPECT_EQ(r->OpenBlock("model", &v), E_FAIL);
  // A failed open leaves no block current, not even one that was open before.
  EXPECT_EQ(r->CurrentBlock(), nullptr);
  v = {0, 5};
  EXPECT_EQ(r->OpenBlock("model", &v), 0);
  EXPECT_EQ(v.word1, 1u) << "the block's version comes back";
  char text[8] = {};
  // The 5 bytes fit the 8-byte array although 100 were asked for, and the zeros left over close
  // the string.
  EXPECT_EQ(r->Read(text, 100), 5) << "no more than the block holds";
  EXPECT_STREQ(text, "abcde");
  EXPECT_EQ(r->Remaining(), 0);
  EXPECT_EQ(r->Seek(-1, 0), E_FAIL);
  EXPECT_EQ(r->Seek(1, 2), E_FAIL) << "a reader cannot pass the end";
  // Two back from the end of 5 bytes gives position 3.
  EXPECT_EQ(r->Seek(-2, 2), 0);
  EXPECT_EQ(r->Tell(), 3);
  EXPECT_EQ(r->Write("x", 1), -1);
  EXPECT_EQ(r->BlockSize("tile01"), 20u);
  EXPECT_EQ(r->BlockSize("none"), 0u);
  EXPECT_EQ(r->CloseBlock(), 0);
  EXPECT_EQ(r->CloseBlock(), E_FAIL);
  EXPECT_EQ(TagFileList(r).size(), 2u);
  r->Release();
  EXPECT_EQ(TagVersionCompare({1, 0}, {0, 9}), 1);
  EXPECT_EQ(TagVersionCompare({0, 1}, {0, 1}), 0);
}

// The same file can sit in several slots at once, each with its own reader. Closing slot 2 makes
// it the next one handed out, although it is not the last.
TEST_F(TagDirTest, FourSlotsAtMost) {
  std::string path = PackTwo();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TagDirOpen(path.c_str()), i);
  EXPECT_EQ(TagDirOpen(path.c_str()), -1);
  TagDirClose(2);
  EXPECT_EQ(TagDirOpen(path.c_str()), 2);
  EXPECT_EQ(TagDirOpen(Path("missing.tag").c_str()), -1);
}

// Walks one writer through its refusals and then through the ways a block can grow, and reads the
// file back to see what really reached the disk.
TEST_F(TagDirTest, WriterRules) {
  TagFile* w = TagFileOpen(Path("w.tag").c_str(), 1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Write("x", 1), -1) << "no block";
  EXPECT_EQ(w->CloseBlock(), E_FAIL);
  EXPECT_EQ(w->OpenBlock("a_name_longer_than_21_chars", nullptr), E_FAIL);
  ASSERT_EQ(w->OpenBlock("grow", nullptr), 0);
  EXPECT_EQ(w->OpenBlock("other", nullptr), E_FAIL) << "one block at a time";
  EXPECT_EQ(w->Read(nullptr, 1), -1);
  EXPECT_EQ(w->Write("ab", 2), 2);
  // Seeking past the end and writing there extends the block.
  EXPECT_EQ(w->Seek(6, 0), 0);
  EXPECT_EQ(w->Remaining(), 0);
  EXPECT_EQ(w->CurrentBlock()->size, 6u);
  EXPECT_EQ(w->Write("z", 1), 1);
  EXPECT_EQ(w->CurrentBlock()->size, 7u);
  // A seek alone also grows it; the gap is filled with zeros at close.
  EXPECT_EQ(w->Seek(3, 2), 0);
  EXPECT_EQ(w->CloseBlock(), 0);
  EXPECT_EQ(w->OpenBlock("grow", nullptr), E_FAIL) << "names are unique";
  // Opened after a block that was grown only by a seek; its header must land after the padding and
  // not inside "grow".
  ASSERT_EQ(w->OpenBlock("next", nullptr), 0);
  EXPECT_EQ(w->Write("N", 1), 1);
  w->Release();

  int slot = TagDirOpen(Path("w.tag").c_str());
  ASSERT_GE(slot, 0);
  uint8_t buf[16];
  void* b = buf;
  int32_t size = 0;
  ASSERT_NE(TagDirRead(slot, "grow", &b, &size, 0), nullptr);
  // Zeros fill both the gap before 'z' and the three bytes added by the last seek.
  EXPECT_EQ(Bytes(buf, buf + size), (Bytes{'a', 'b', 0, 0, 0, 0, 'z', 0, 0, 0}));
  size = 0;
  ASSERT_NE(TagDirRead(slot, "next", &b, &size, 0), nullptr);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(buf[0], 'N');
  EXPECT_EQ(TagFileOpen(Path("x.tag").c_str(), 2), nullptr) << "only modes 0 and 1";
}

// Every damaged form is refused, none crashes.
TEST_F(TagDirTest, TruncatedAndCorruptedFilesAreRefused) {
  // Each case damages a copy of one good file, so the damage is the only reason it can be refused.
  const Bytes good = ReadAll(PackTwo());
  const uint32_t dirAt = U32(good, 0);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change) {
    Bytes b = good;
    change(b);
    cases.push_back({what, b});
  };
  with("magic in the other byte order", [](Bytes& b) { b[268] = 0xEF, b[269] = 0xBE, b[270] = 0xAD, b[271] = 0xDE; });
  with("newer file version", [](Bytes& b) { SetU32(b, 8, 2); });
  with("directory inside the header", [](Bytes& b) { SetU32(b, 0, 100); });
  // The offset equals the file size, which leaves no room for the 4-byte count.
  with("directory past the end", [&](Bytes& b) { SetU32(b, 0, uint32_t(b.size())); });
  with("count larger than the directory", [&](Bytes& b) { SetU32(b, dirAt, 3); });
  with("huge count", [&](Bytes& b) { SetU32(b, dirAt, 0xFFFFFFFF); });
  with("entry offset inside the header", [&](Bytes& b) { SetU32(b, dirAt + 4 + 22, 10); });
  // In 32 bits this size would wrap: 272 + 34 + 0xFFFFFFF0 comes to 290, which lies before the
  // directory at 365. Only a wider sum catches it.
  with("entry size past the directory", [&](Bytes& b) { SetU32(b, dirAt + 4 + 26, 0xFFFFFFF0); });
  with("entry name without its NUL", [&](Bytes& b) { std::memset(&b[dirAt + 4], 'n', 22); });
  // The cuts fall in the header, just after it, before the count, inside the count, inside the
  // first entry and one byte short of the end.
  for (size_t len : {size_t(0), size_t(100), size_t(271), size_t(272), size_t(dirAt), size_t(dirAt + 3),
                     size_t(dirAt + 4 + 29), good.size() - 1})
    cases.push_back({"truncated", Bytes(good.begin(), good.begin() + long(len))});

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A name of its own per case: each file is named once.
    const std::string bad = Path(("bad" + std::to_string(n++) + ".tag").c_str());
    WriteAll(bad, c.bytes);
    std::string why;
    EXPECT_EQ(TagFileOpen(bad.c_str(), 0, &why), nullptr);
    EXPECT_FALSE(why.empty());
    testing::internal::CaptureStderr();
    EXPECT_EQ(TagDirOpen(bad.c_str()), -1);
    // The second try must fail as well but add nothing to stderr; the comparison below expects the
    // message exactly once.
    EXPECT_EQ(TagDirOpen(bad.c_str()), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "\"" + bad + "\" is unreadable: " + why + "; its blocks are not read\n");
  }
  // A missing file is the loose files' case: nothing to say.
  testing::internal::CaptureStderr();
  EXPECT_EQ(TagDirOpen(Path("absent.tag").c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Every shorter prefix loses part of the directory.
  for (size_t len = 0; len < good.size(); ++len) {
    WriteAll(Path("cut.tag"), Bytes(good.begin(), good.begin() + long(len)));
    // Uses the file object directly, so the once-per-name report of the slots plays no part in
    // reusing "cut.tag".
    TagFile* f = TagFileOpen(Path("cut.tag").c_str(), 0);
    EXPECT_EQ(f, nullptr) << len;
    if (f) f->Release();
  }
}

}  // namespace
