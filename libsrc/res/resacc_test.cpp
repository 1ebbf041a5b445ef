/*
 * Tests of a resource library that packs items into one file and hands them out by numeric id,
 * through locks, item references and direct extraction. A fixture starts the library before a test
 * and ends it afterwards, while its helpers build a file with the library's own writer, save it
 * and note it for removal. The tests open such files and compare what comes back with patterned
 * bytes that can be generated again at will. Others write or damage the bytes by hand, record hook
 * calls, purge the shared cache, or expect the process to exit on a bad file. The last test goes
 * without the fixture, since a registry starts and ends the library there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "res/resacc.h"
#include "res/rescache.h"
#include "res/rescomp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes depend on length and seed alone, so a test can rebuild them for comparison. The base
// value steps every 7 bytes and i % 3 is added on top: seed 1 gives 31, 32, 33, 31, 32, 33, 31,
// then (7 / 7 + 1) * 31 + 1 = 63. The cast keeps the low 8 bits, and length 0 gives an empty
// vector.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i / 7 + seed) * 31 + (i % 3));
  return b;
}

// The second item is empty so that zero length is tested inside a compound. Packed, the five need
// a count and six offsets, 2 + 4 * 6 = 26 bytes, so the offsets are 26, 126, 126, 3126, 3167 and
// 3944. Two equal neighbours mark the empty item.
std::vector<Bytes> Parts() { return {Pattern(100, 1), Pattern(0, 2), Pattern(3000, 3), Pattern(41, 4), Pattern(777, 5)}; }

// Runs each test between a fresh start and an end of the resource system. Paths noted in files_
// are deleted at the end, so a test that makes a file without the helpers must add its path
// itself.
class ResFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir();
    MemOverCapPurgeReset();
    ResSystemInit();
  }
  void TearDown() override {
    // The system ends before the files are removed, because several tests leave their slots open
    // and some platforms refuse to delete an open file.
    ResSystemTerm();
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  std::string Write(const std::string& name, const std::vector<ResWriteItem>& items) {
    Bytes file;
    std::string error;
    // A failed build is reported but does not stop the test, so the file is written anyway and
    // later checks may fail as a consequence.
    EXPECT_TRUE(ResBuildFile(items, "test file", &file, &error)) << error;
    return WriteBytes(name, file);
  }
  std::string WriteBytes(const std::string& name, const Bytes& bytes) {
    std::string path = dir_ + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed to a reader. Writing the same name again replaces the file; the second
    // removal in TearDown then fails without effect.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    files_.push_back(path);
    return path;
  }
  // Copies the data out under a lock and gives the lock back, so the lock count is unchanged
  // afterwards. A failed lock returns an empty vector, which shows up as a mismatch against a
  // non-empty pattern.
  Bytes Locked(uint32_t id) {
    auto* p = static_cast<uint8_t*>(ResLock(id));
    if (!p) return {};
    Bytes b(p, p + ResSize(id));
    ResUnlockById(id);
    return b;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(ResFiles, LoadsPlainCompressedAndCompoundItems) {
  Bytes compound = ResBuildCompound(Parts());
  std::string path = Write("mixed.res", {{100, 0, 0, Pattern(5000, 9)},
                                         {101, kResFlagLzw, 0, Pattern(9000, 8)},
                                         {102, kResFlagImplode, 0, Pattern(7000, 7)},
                                         {103, kResFlagCompound, 2, compound},
                                         {104, kResFlagCompound | kResFlagLzw, 0, compound},
                                         {105, kResFlagCompound | kResFlagImplode, 0, compound}});
  int slot = ResOpenResFile(path.c_str(), 0, false);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(Locked(100), Pattern(5000, 9));
  EXPECT_EQ(Locked(101), Pattern(9000, 8));
  EXPECT_EQ(Locked(102), Pattern(7000, 7));
  // The same compound is stored plain, LZW packed and imploded; the three must look identical once
  // loaded.
  for (uint32_t id : {103u, 104u, 105u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Locked(id), compound);
    // This second lock keeps the block in place while RefGet, which is handed only a reference,
    // returns pointers into it.
    auto* data = static_cast<uint8_t*>(ResLock(id));
    ASSERT_NE(data, nullptr);
    auto* item = static_cast<uint8_t*>(RefGet(MakeRef(static_cast<uint16_t>(id), 3)));
    ASSERT_NE(item, nullptr);
    // The offset of item 3 sits at byte 2 + 4 * 3 = 14 of the block and holds 26 + 100 + 0 + 3000
    // = 3126.
    EXPECT_EQ(item, data + ResLe32(data + 2 + 4 * 3));  // inside the locked data
    EXPECT_EQ(Bytes(item, item + RefSize(MakeRef(static_cast<uint16_t>(id), 3))), Parts()[3]);
    // Index 5 does have an offset in the table, the end mark 3944, so the limit has to come from
    // the item count and not from the table's length.
    EXPECT_EQ(RefGet(MakeRef(static_cast<uint16_t>(id), 5)), nullptr);  // past the last item
    ResUnlockById(id);
  }
  EXPECT_EQ(RefGet(MakeRef(100, 0)), nullptr);  // not compound
  ResCloseFile(slot);
  EXPECT_EQ(ResLock(100), nullptr);
}

TEST_F(ResFiles, ExtractsItemsStraightFromTheFile) {
  Bytes compound = ResBuildCompound(Parts());
  std::string path = Write("items.res", {{200, kResFlagCompound, 0, compound},
                                         {201, kResFlagCompound | kResFlagLzw, 0, compound},
                                         {202, kResFlagCompound | kResFlagImplode, 0, compound},
                                         {203, kResFlagLzw, 0, Pattern(300, 1)},
                                         {204, 0, 0, Pattern(300, 1)}});
  ResOpenResFile(path.c_str(), 0, false);
  for (uint32_t id : {200u, 201u, 202u}) {
    // The 4000 byte buffer exceeds the largest item, 3000 bytes. Item 1 is empty, yet its
    // extraction must still return a non-null pointer, which tells it apart from a failure.
    for (uint16_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(testing::Message() << id << " item " << i);
      Bytes buffer(4000, 0xEE);
      ASSERT_NE(ResExtractItem(MakeRef(static_cast<uint16_t>(id), i), buffer.data(), buffer.size()), nullptr);
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(Parts()[i].size())), Parts()[i]);
      // Extraction must leave no loaded copy behind, for the packed resources too.
      EXPECT_FALSE(ResIsLoaded(id));
    }
    // Two different refusals: item 2 needs 3000 bytes and the buffer has 50, while item 5 does not
    // exist, whatever the buffer size.
    Bytes small(50);
    EXPECT_EQ(ResExtractItem(MakeRef(static_cast<uint16_t>(id), 2), small.data(), small.size()), nullptr);
    EXPECT_EQ(ResExtractItem(MakeRef(static_cast<uint16_t>(id), 5), small.data(), small.size()), nullptr);
  }
  // ResSize has to give the unpacked size here, since the buffer is allocated from it and compared
  // with the whole compound.
  Bytes whole(ResSize(201));
  EXPECT_EQ(ResExtract(201, whole.data()), whole.data());
  EXPECT_EQ(whole, compound);
  Bytes part(10);
  EXPECT_EQ(ResExtractPart(203, part.data(), 0, 10), nullptr);  // compressed
  EXPECT_EQ(ResExtractPart(200, part.data(), 0, 10), nullptr);  // compound
  // The resource has 300 bytes, so 291 + 10 = 301 is one too many, while 290 + 10 = 300 just fits
  // and succeeds below.
  EXPECT_EQ(ResExtractPart(204, part.data(), 291, 10), nullptr);  // past the end
  ASSERT_EQ(ResExtractPart(204, part.data(), 290, 10), part.data());
  Bytes full = Pattern(300, 1);
  EXPECT_EQ(part, Bytes(full.begin() + 290, full.end()));
}

TEST_F(ResFiles, ALaterFileOverridesAndClosingForgets) {
  std::string first = Write("first.res", {{1500, 0, 0, Pattern(10, 1)}, {1501, 0, 0, Pattern(10, 3)}});
  std::string second = Write("second.res", {{1500, 0, 0, Pattern(20, 2)}, {1024, 0, 0, Pattern(4, 4)}});
  int a = ResOpenResFile(first.c_str(), 0, false);
  // The table starts with 1024 ids, and the highest id in this file is 1501, so opening it has to
  // grow the table to 2048.
  EXPECT_EQ(ResIdTableSize(), 2048u);
  EXPECT_EQ(Locked(1500), Pattern(10, 1));
  int b = ResOpenResFile(second.c_str(), 0, false);
  EXPECT_NE(a, b);
  EXPECT_EQ(Locked(1500), Pattern(20, 2));
  EXPECT_EQ(Locked(1024), Pattern(4, 4));
  ResCloseFile(b);
  // The second file took over id 1500, and closing it clears the id altogether, although the first
  // file is still open and contains one.
  EXPECT_EQ(ResLock(1500), nullptr);  // no fall back to the first file
  // Id 1501 appears only in the first file, so closing the second one must not touch it.
  EXPECT_EQ(Locked(1501), Pattern(10, 3));
}

TEST_F(ResFiles, OverriddenDataStaysWithItsHoldersUntilTheLastUnlock) {
  std::string first = Write("held1.res", {{1600, 0, 0, Pattern(64, 1)}});
  std::string second = Write("held2.res", {{1600, 0, 0, Pattern(32, 2)}});
  const Bytes oldBytes = Pattern(64, 1), newBytes = Pattern(32, 2);
  // The holder locks, a later file overrides, the holder unlocks: no leak
  // (AddressSanitizer), no complaint, and the holder's bytes never change.
  int a = ResOpenResFile(first.c_str(), 0, false);
  auto* held = static_cast<uint8_t*>(ResLock(1600));
  ASSERT_NE(held, nullptr);
  int b = ResOpenResFile(second.c_str(), 0, false);
  EXPECT_EQ(Bytes(held, held + 64), oldBytes);
  // A new holder gets the new data; whoever unlocks first, neither block goes
  // while a lock remains.
  auto* fresh = static_cast<uint8_t*>(ResLock(1600));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Bytes(fresh, fresh + 32), newBytes);
  // The count belongs to the id, not to a block: one lock on the old data plus one on the new data
  // makes 2.
  EXPECT_EQ(ResLockCount(1600), 2u);
  // An unlock names only the id and so cannot say which block its caller held. Both blocks
  // therefore have to outlive this call and may go only when the count reaches 0.
  ResUnlockById(1600);
  EXPECT_EQ(Bytes(held, held + 64), oldBytes);
  EXPECT_EQ(Bytes(fresh, fresh + 32), newBytes);
  ResUnlockById(1600);
  EXPECT_EQ(ResLockCount(1600), 0u);
  EXPECT_EQ(Locked(1600), newBytes);
  ResCloseFile(b);
  ResCloseFile(a);

  // The overriding file closes while the old holder still holds: the data
  // stays until that holder unlocks.
  a = ResOpenResFile(first.c_str(), 0, false);
  held = static_cast<uint8_t*>(ResLock(1600));
  b = ResOpenResFile(second.c_str(), 0, false);
  ResCloseFile(b);
  EXPECT_EQ(Bytes(held, held + 64), oldBytes);
  // By now the file that overrode the id is closed and the id has no current data, but this unlock
  // must still reach the old block and release it.
  ResUnlockById(1600);
  ResCloseFile(a);
}

// The file really contains ids 1 and 2, so the refusals below come from the id rule and not from
// missing entries.
TEST_F(ResFiles, IdsBelowThreeAreNeverValid) {
  std::string path = Write("low.res", {{1, 0, 0, Pattern(8, 1)}, {2, 0, 0, Pattern(8, 2)}, {3, 0, 0, Pattern(8, 3)}});
  ResOpenResFile(path.c_str(), 0, false);
  struct Case {
    uint32_t id;
    bool valid;
  };
  // ResCheckId tests the range, not the presence: 1023 passes although the file lacks it. 1024
  // fails because the highest id here is 3 and the table keeps its starting size of 1024.
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}, Case{1023, true},
                        Case{1024, false}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ResCheckId(c.id), c.valid);
  }
  EXPECT_EQ(ResLock(1), nullptr);
  EXPECT_EQ(ResGet(2), nullptr);
  EXPECT_EQ(Locked(3), Pattern(8, 3));
}

TEST_F(ResFiles, LocksCountPastTheOldEightBitsAndUnlockedDataIsCached) {
  std::string path = Write("locks.res", {{300, 0, 0, Pattern(64, 1)}});
  ResOpenResFile(path.c_str(), 0, false);
  void* first = ResLock(300);
  // The loop starts at 1 because the lock above is the first of the 300. A count kept in eight
  // bits would wrap and show 300 - 256 = 44.
  for (int i = 1; i < 300; ++i) EXPECT_EQ(ResLock(300), first);
  EXPECT_EQ(ResLockCount(300), 300u);
  for (int i = 0; i < 300; ++i) ResUnlockById(300);
  EXPECT_EQ(ResLockCount(300), 0u);
  ResUnlockById(300);  // one too many: only noted
  EXPECT_EQ(ResLockCount(300), 0u);
  EXPECT_TRUE(ResIsLoaded(300));  // kept in the cache
  SharedCacheStats stats{};
  SharedCacheInstance()->GetStats(&stats);
  EXPECT_GE(stats.bytes, 64u);
  // Half of the largest size_t is more than the cache can hold, so the purge goes on until nothing
  // is left to offer.
  EXPECT_GE(SharedCacheInstance()->Purge(static_cast<size_t>(-1) / 2), 64u);
  EXPECT_FALSE(ResIsLoaded(300));
  EXPECT_EQ(Locked(300), Pattern(64, 1));  // read again on demand
  // A locked resource is not in the cache: a purge leaves it alone.
  ResLock(300);
  SharedCacheInstance()->Purge(static_cast<size_t>(-1) / 2);
  EXPECT_TRUE(ResIsLoaded(300));
  ResUnlockById(300);
}

TEST_F(ResFiles, DroppedDataLockedAgainSurvivesAPurge) {
  std::string path = Write("dropped.res", {{310, 0, 0, Pattern(64, 1)}});
  ResOpenResFile(path.c_str(), 0, false);
  EXPECT_EQ(Locked(310), Pattern(64, 1));  // unlocked: now cached
  EXPECT_EQ(ResDropData(310), 1);  // the data goes, the cache is not told
  // The data is read anew while the cache may still list id 310 from the first unlock. If that old
  // entry survived the lock, the purge below would offer it and the block held here could be
  // freed.
  auto* data = static_cast<uint8_t*>(ResLock(310));
  ASSERT_NE(data, nullptr);
  SharedCacheInstance()->Purge(static_cast<size_t>(-1) / 2);
  EXPECT_TRUE(ResIsLoaded(310));
  EXPECT_EQ(Bytes(data, data + 64), Pattern(64, 1));
  ResUnlockById(310);
}

// A file made byte by byte: what the reader takes and what the writer makes.
TEST_F(ResFiles, TheFileLayoutByteForByte) {
  // The header takes 128 bytes: a 16 byte signature, the comment ended by 0x1A, zeros, and the
  // directory offset in the last four bytes, at 124.
  Bytes file(128, 0);
  std::memcpy(file.data(), "QM Res File v2\r\n", 16);
  std::memcpy(file.data() + 16, "demo", 4);
  file[20] = 0x1A;
  auto append = [&](std::initializer_list<uint8_t> bytes) { file.insert(file.end(), bytes); };
  // Directory entries carry no offsets, so an item's place follows from the stored sizes before
  // it, each rounded up to 4: 128 + 8 = 136, 136 + 4 = 140, 140 + 20 = 160, 160 + 4 = 164.
  append({'h', 'e', 'l', 'l', 'o', 0, 0, 0});                     // 1000 at 128, padded to 4
  append({'x', 'y', 'z', 0});                                     // deleted entry at 136
  append({2, 0, 14, 0, 0, 0, 16, 0, 0, 0, 19, 0, 0, 0,            // 1001 at 140: table {2; 14, 16, 19}
          'a', 'b', 'c', 'd', 'e', 0});                           // then its items, padded
  append({0x00, 0x07, 0xFF, 0xF0});                               // 1002 at 160: LZW of the byte 01
  ResPut32(file.data() + 124, static_cast<uint32_t>(file.size()));  // the directory at 164
  // The directory header is a 16 bit count, 4, and the 32 bit offset of the first item, 128.
  append({4, 0, 128, 0, 0, 0});
  // Id 1000 is 0x03E8, low byte first. The top byte of the first size holds the flags, 0x08 for
  // preload, and the top byte of the second holds the type, 7.
  append({0xE8, 0x03, 5, 0, 0, 0x08, 5, 0, 0, 0x07});             // id, size | flags << 24, stored | type << 24
  // Id 0 marks a deleted entry. It must stay in the directory, because its 3 stored bytes, padded
  // to 4, count towards the position of the items after it.
  append({0, 0, 3, 0, 0, 0, 3, 0, 0, 0});
  append({0xE9, 0x03, 19, 0, 0, 0x02, 19, 0, 0, 0});
  // The first size is the unpacked one, 1 byte, and the second is the size in the file, 4 bytes;
  // the two differ only for packed items.
  append({0xEA, 0x03, 1, 0, 0, 0x01, 4, 0, 0, 0});

  Bytes written;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{1000, kResFlagPreload, 7, Bytes{'h', 'e', 'l', 'l', 'o'}},
                            {0, 0, 0, Bytes{'x', 'y', 'z'}},
                            {1001, kResFlagCompound, 0, ResBuildCompound({{'a', 'b'}, {'c', 'd', 'e'}})},
                            {1002, kResFlagLzw, 0, Bytes{1}}},
                           "demo", &written, &error))
      << error;
  EXPECT_EQ(written, file);

  // The hand-made bytes are opened here, not the writer's output, so an error shared by writer and
  // reader could not hide.
  ResOpenResFile(WriteBytes("layout.res", file).c_str(), 0, false);
  EXPECT_TRUE(ResIsLoaded(1000));  // flag 0x08
  EXPECT_EQ(Locked(1000), Bytes({'h', 'e', 'l', 'l', 'o'}));
  auto* item = static_cast<uint8_t*>(RefGet(MakeRef(1001, 1)));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Bytes(item, item + RefSize(MakeRef(1001, 1))), Bytes({'c', 'd', 'e'}));
  EXPECT_EQ(Locked(1002), Bytes({1}));
}

TEST_F(ResFiles, PreloadedItemsWaitUnlockedInTheCache) {
  std::string path = Write("pre.res", {{400, kResFlagPreload | kResFlagLzw, 0, Pattern(500, 1)}, {401, 0, 0, Pattern(5, 1)}});
  ResOpenResFile(path.c_str(), 0, false);
  // Opening alone must load id 400, unpacked, and without a lock held; id 401 lacks the flag and
  // waits until it is asked for.
  EXPECT_TRUE(ResIsLoaded(400));
  EXPECT_FALSE(ResIsLoaded(401));
  EXPECT_EQ(ResLockCount(400), 0u);
  auto* data = static_cast<uint8_t*>(ResGet(400));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Bytes(data, data + 500), Pattern(500, 1));
}

std::vector<uint32_t> g_dropped;
// Packs both arguments into one number: id 500 with user value 1 is recorded as 500 * 10 + 1 =
// 5001.
void RecordDrop(void*, uint32_t user, uint32_t id) { g_dropped.push_back(id * 10 + user); }
std::vector<uint32_t> g_typed;
void RecordType(void*, uint32_t size) { g_typed.push_back(size); }

TEST_F(ResFiles, HooksSeeLoadsAndDrops) {
  std::string path = Write("hooks.res", {{500, 0, 2, Pattern(9, 1)},
                                         {501, kResFlagCompound, 2, ResBuildCompound({Pattern(3, 1), Pattern(4, 2)})}});
  ResOpenResFile(path.c_str(), 0, false);
  g_dropped.clear();
  g_typed.clear();
  ResSetDropHook(RecordDrop);
  ResSetTypeHook(2, RecordType);
  // The user value 1 has bit 0 set, which asks for the drop hook; the plain lock of 501 below
  // leaves it unset.
  ResLockWithData(500, 1);
  ResLock(501);
  // The type hook sees a plain resource as one block of 9 bytes, but a compound item by item, so
  // 501 adds 3 and 4 and not its total size.
  EXPECT_EQ(g_typed, std::vector<uint32_t>({9, 3, 4}));
  EXPECT_EQ(ResDropData(500), 1);
  // The data is already gone, so a second drop returns 0 and must not call the hook again.
  EXPECT_EQ(ResDropData(500), 0);
  EXPECT_EQ(ResDropData(501), 1);  // user value without bit 0: no hook
  EXPECT_EQ(g_dropped, std::vector<uint32_t>({5001}));
  // The hooks are taken off so that nothing dropped after this point is recorded.
  ResSetDropHook(nullptr);
  ResSetTypeHook(2, nullptr);
}

std::vector<std::pair<uint32_t, uint32_t>> g_reads;  // {size, id}
std::vector<uint32_t> g_locked;
void RecordRead(uint32_t size, uint32_t id) { g_reads.emplace_back(size, id); }
void RecordLock(uint32_t id) { g_locked.push_back(id); }

TEST_F(ResFiles, ReadHookFollowsItsDirectoryAndLockHookEveryLock) {
  std::string sub = dir_ + "hooked_dir";
  std::filesystem::create_directories(sub);
  Bytes compound = ResBuildCompound({Pattern(5, 1), Pattern(6, 2)});
  std::string hooked = Write("hooked_dir/inside.res", {{700, kResFlagLzw, 0, Pattern(40, 1)},
                                                      {701, kResFlagCompound, 0, compound}});
  std::string plain = Write("outside.res", {{702, 0, 0, Pattern(30, 2)}});
  Bytes before;
  {
    std::ifstream in(hooked, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  g_reads.clear();
  g_locked.clear();
  ResAddSearchPath(sub.c_str());
  // Trailing separators and case do not matter in the hook's directory.
  std::string hookDir = sub + "/";
  // The hook has to be set before the files are opened: whether a file is hooked is settled at
  // opening, as the end of this test shows.
  ResSetReadHook(RecordRead, hookDir.c_str());
  ResSetLockHook(RecordLock);

  // Mode 1 opens for editing, which makes ResCloseFile write the directory back.
  int inside = ResOpenResFile("inside.res", 1, false);  // found through the path
  // This file lies in the parent of the hooked directory, so reading id 702 must leave no entry in
  // g_reads.
  ResOpenResFile(plain.c_str(), 0, false);                // found by its own name
  Locked(700);
  Locked(700);  // still cached: no second read
  RefLock(MakeRef(701, 1));
  ResUnlockById(701);
  Locked(702);
  Bytes buffer(40);
  // Without this drop the extract would copy the cached data and the third read expected below
  // would not happen.
  ResDrop(700);  // an extract of loaded data is a copy, not a read
  ASSERT_NE(ResExtract(700, buffer.data()), nullptr);
  // The lock fails, since id 2 is below the valid range, but the lock hook must still report it.
  EXPECT_EQ(ResLock(2), nullptr);
  using Read = std::pair<uint32_t, uint32_t>;
  // The sizes are unpacked ones: 40 for the LZW item 700 and 2 + 4 * 3 + 5 + 6 = 25 for the
  // compound 701, which is read whole although one item was asked for.
  EXPECT_EQ(g_reads, (std::vector<Read>{{40, 700}, {static_cast<uint32_t>(compound.size()), 701}, {40, 700}}));
  EXPECT_EQ(g_locked, (std::vector<uint32_t>{700, 700, 701, 702, 2}));

  // The flag is the reader's own: the edit record writes back what was read.
  ResCloseFile(inside);
  {
    std::ifstream in(hooked, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), before);
  }
  // Files opened once the hook is gone are not hooked.
  ResSetReadHook(nullptr, nullptr);
  ResSetLockHook(nullptr);
  g_reads.clear();
  // Opened while no hook is set. Setting the hook afterwards must not affect this file, even
  // though it lies in the right directory.
  ResOpenResFile("inside.res", 0, false);
  ResSetReadHook(RecordRead, sub.c_str());
  Locked(700);
  EXPECT_TRUE(g_reads.empty());
  ResSetReadHook(nullptr, nullptr);
}

TEST_F(ResFiles, DamagedStreamsGiveNoData) {
  Bytes text = Pattern(6000, 1);
  Bytes file;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{600, kResFlagLzw, 0, text}, {601, kResFlagImplode, 0, text}, {602, kResFlagCompound, 0,
                              ResBuildCompound(Parts())}}, "", &file, &error));
  // Cut each stored stream short by claiming a smaller stored size: the
  // file stays valid, the items do not.
  uint32_t dir = ResLe32(file.data() + kResDirOffsetField);
  for (int i = 0; i < 2; ++i) {
    uint8_t* e = file.data() + dir + kResDirHeaderSize + i * kResDirEntrySize;
    ResDirEntry entry = ResParseDirEntry(e);
    // Stored sizes also place the items that follow, so halving the first one shifts where 601 is
    // looked for as well. The unpacked size stays, and the stream can no longer yield it.
    entry.storedSize /= 2;
    ResPutDirEntry(e, entry);
  }
  std::string path = WriteBytes("damaged.res", file);
  ResOpenResFile(path.c_str(), 0, false);
  EXPECT_EQ(ResLock(600), nullptr);
  EXPECT_EQ(ResLock(601), nullptr);
  // The same failure must come out as null by way of a plain get and of an item reference too, not
  // just a lock.
  EXPECT_EQ(ResGet(600), nullptr);
  EXPECT_EQ(RefLock(MakeRef(600, 0)), nullptr);
}

TEST_F(ResFiles, BrokenCompoundTablesGiveNoData) {
  Bytes compound = ResBuildCompound(Parts());
  // Replaces the offset at byte 10, the start of item 2, by 16777215, while the compound ends at
  // 3944.
  ResPut32(compound.data() + 2 + 4 * 2, 0xFFFFFF);  // an offset past the end
  std::string path = Write("table.res", {{700, kResFlagCompound, 0, compound}});
  ResOpenResFile(path.c_str(), 0, false);
  EXPECT_EQ(ResLock(700), nullptr);
  // Item 0 has intact offsets, 26 and 126, and is refused all the same: one bad offset rejects the
  // whole resource. The count of 0 below shows that the failed calls left no lock.
  EXPECT_EQ(RefLock(MakeRef(700, 0)), nullptr);
  EXPECT_EQ(ResLockCount(700), 0u);
}

TEST_F(ResFiles, EditModesWriteTheDirectoryBack) {
  std::string created = dir_ + "created.res";
  // The library creates this file, not the Write helper, so its path is noted by hand for removal.
  files_.push_back(created);
  int slot = ResOpenResFile(created.c_str(), 3, false);
  ASSERT_GE(slot, 0);
  ResCloseFile(slot);
  {
    // The signature, an empty comment, and an empty directory at 128.
    Bytes expected(128, 0);
    std::memcpy(expected.data(), "QM Res File v2\r\n", 16);
    // With an empty comment the 0x1A follows the 16 signature bytes directly. The directory adds a
    // count of 0 and the data start 128, so the file is 128 + 6 = 134 bytes long.
    expected[16] = 0x1A;
    expected[124] = 128;
    expected.insert(expected.end(), {0, 0, 128, 0, 0, 0});
    std::ifstream in(created, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), expected);
  }
  slot = ResOpenResFile(created.c_str(), 0, false);  // valid and empty
  ResCloseFile(slot);
  // The deleted item in the middle must survive the rewrite of the directory, or id 801 would be
  // looked for 16 bytes too early.
  std::string path = Write("edit.res", {{800, kResFlagLzw, 0, Pattern(900, 1)}, {0, 0, 0, Pattern(16, 0)},
                                        {801, 0, 0, Pattern(33, 2)}});
  slot = ResOpenResFile(path.c_str(), 1, false);
  EXPECT_EQ(Locked(801), Pattern(33, 2));
  ResCloseFile(slot);
  ResOpenResFile(path.c_str(), 0, true);
  EXPECT_EQ(Locked(800), Pattern(900, 1));
  EXPECT_EQ(Locked(801), Pattern(33, 2));
}

TEST_F(ResFiles, RefLockHoldsTheResourceUntilUnlocked) {
  std::string path = Write("ref.res", {{900, kResFlagCompound | kResFlagLzw, 0, ResBuildCompound(Parts())}});
  ResOpenResFile(path.c_str(), 0, false);
  auto* item = static_cast<uint8_t*>(RefLock(MakeRef(900, 4)));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Bytes(item, item + 777), Parts()[4]);
  EXPECT_EQ(ResLockCount(900), 1u);
  // Index 9 is past the five items, so RefLock has to give back the lock it needed for looking at
  // the table.
  EXPECT_EQ(RefLock(MakeRef(900, 9)), nullptr);
  EXPECT_EQ(ResLockCount(900), 1u);  // the failed one keeps no lock
  ResUnlockById(900);
  EXPECT_EQ(ResLockCount(900), 0u);
}

TEST_F(ResFiles, OverCapPurgeFreesCacheAndRaisesTheCap) {
  // The cap is shared by the whole process, so it is saved here and put back at the end of the
  // test.
  MemCapStats saved;
  MemGetCapStats(&saved);
  std::string path = Write("purge.res", {{950, 0, 0, Pattern(20000, 1)}});
  ResOpenResFile(path.c_str(), 0, false);
  // ResGet leaves no lock, so the data can be purged.
  ResGet(950);
  // Small requests are let through in batches of 32 KB.
  MemCapStats stats{0x200000, 0x100000, 0x100000};
  // A result of 1 with id 950 still loaded means that the request was let through and nothing was
  // freed.
  EXPECT_EQ(MemOverCapPurge(100, &stats), 1u);
  EXPECT_TRUE(ResIsLoaded(950));
  // One byte is asked for and 20000 come back, since the cache gives up whole items.
  EXPECT_EQ(MemOverCapPurge(1, &stats), 20000u);  // one byte is never batched
  EXPECT_FALSE(ResIsLoaded(950));
  MemSetCap(0x100000);
  MemCapStats now;
  MemGetCapStats(&now);
  // Nothing left to free: the cap rises by the shortfall plus a sixteenth of
  // the base, rounded up to 16 KB, never beyond one and a half times the base.
  stats = {0x200000, 0x100000, 0x100000};
  EXPECT_EQ(MemOverCapPurge(50000, &stats), 0u);
  MemGetCapStats(&now);
  // The sum is 50000 + 1048576 + 65536 = 1164112. It lies 848 above a multiple of 16384, so 15536
  // is added and the cap becomes 1179648, or 0x120000.
  size_t expected = 50000 + 0x100000 + 0x10000;
  expected += 16384 - expected % 16384;
  EXPECT_EQ(now.cap, expected);
  EXPECT_EQ(now.baseCap, 0x100000u);
  // Ten million bytes would lift the cap far past the limit, so it stops at one and a half times
  // 0x100000, which is 0x180000.
  EXPECT_EQ(MemOverCapPurge(10000000, &stats), 0u);
  MemGetCapStats(&now);
  EXPECT_EQ(now.cap, 0x180000u);
  // The base comes first, then the cap is raised to its saved value, which may have stood above
  // the base.
  MemSetCap(saved.baseCap);
  MemRaiseCap(saved.cap);
}

using ResFilesDeathTest = ResFiles;

// Each opening runs in a child process of EXPECT_EXIT, so the exit does not end the test run.
// googletest runs suites whose names end in DeathTest ahead of the others.
TEST_F(ResFilesDeathTest, FilesThatAreNotResourceFilesAreRefused) {
  Bytes good;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{100, 0, 0, Pattern(40, 1)}, {101, kResFlagLzw, 0, Pattern(400, 1)}}, "", &good, &error));
  uint32_t dir = ResLe32(good.data() + kResDirOffsetField);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Covers the first letter, one in the middle, and the closing carriage return and line feed.
  // Flipping 0x20 turns Q into q and F into f, so the signature must be compared with regard to
  // case.
  for (size_t at : {0u, 7u, 14u, 15u}) {
    Bytes b = good;
    b[at] ^= 0x20;
    cases.push_back({"signature", b});
  }
  cases.push_back({"short header", Bytes(good.begin(), good.begin() + 60)});
  // Ends the file 3 bytes into the 6 byte directory header.
  cases.push_back({"no directory", Bytes(good.begin(), good.begin() + dir + 3)});
  cases.push_back({"cut entries", Bytes(good.begin(), good.end() - 4)});
  Bytes far = good;
  ResPut32(far.data() + kResDirOffsetField, 0xFFFFFF00);
  cases.push_back({"directory past the end", far});
  Bytes count = good;
  // 5000 entries of 10 bytes would need 50000 bytes, far more than follow the directory header.
  ResPut16(count.data() + dir, 5000);
  cases.push_back({"count past the end", count});
  Bytes stored = good;
  // Skips the header and the first entry to reach the second entry's stored size, at byte 6 of the
  // entry. The top byte stays 0, so the type is unchanged and only the size becomes absurd.
  ResPut32(stored.data() + dir + kResDirHeaderSize + kResDirEntrySize + 6, 0x00FFFFFF);
  cases.push_back({"item past the end", stored});
  Bytes sizes = good;
  // The first item is not packed, so both of its sizes must agree; here the unpacked size says
  // 4000 and the stored size 40.
  ResPut32(sizes.data() + dir + kResDirHeaderSize + 2, 4000);
  cases.push_back({"plain item sizes disagree", sizes});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = WriteBytes("bad.res", c.bytes);
    EXPECT_EXIT(ResOpenResFile(path.c_str(), 0, false), ::testing::ExitedWithCode(1),
                "ResOpenResFile: .*bad.res is not valid resource file");
  }
  std::string missing = dir_ + "missing.res";
  EXPECT_EXIT(ResOpenResFile(missing.c_str(), 0, false), ::testing::ExitedWithCode(1),
              "ResOpenResFile: can't open file: .*missing.res");
}

TEST_F(ResFilesDeathTest, ThirtyThreeFilesAreTooMany) {
  std::string path = Write("one.res", {{100, 0, 0, Pattern(4, 1)}});
  // The same file may be opened again and again, and slots are handed out in order from 0, so the
  // loop fills them all before the refused attempt.
  for (int i = 0; i < kResMaxFiles; ++i) ASSERT_EQ(ResOpenResFile(path.c_str(), 0, false), i);
  EXPECT_EXIT(ResOpenResFile(path.c_str(), 0, false), ::testing::ExitedWithCode(1),
              "ResOpenResFile: no free filenum for: .*one.res");
}

}  // namespace

namespace {

// Not a fixture test: the resource system must be down at the start, so that the table size shows
// when the registry starts and stops it.
TEST(ResRegistry, TheRegistryStartsAndEndsTheResourcesAndPublishesTheCache) {
  IAggregate* registry = AggregateCreate("Application Aggregate", 1);
  EXPECT_EQ(SharedCacheCreate(), SharedCacheInstance());  // one singleton
  ASSERT_TRUE(SharedCacheAttach(registry));
  ASSERT_TRUE(ResRegister(registry));
  void* found = nullptr;
  ASSERT_EQ(registry->QueryInterface(&IID_ISharedCache, &found), S_OK);
  EXPECT_EQ(found, static_cast<void*>(SharedCacheInstance()));
  // A successful QueryInterface adds a reference, and this gives it back.
  static_cast<ISharedCache*>(found)->Release();
  // Registering alone must not start anything; the table appears with Init and is gone after End.
  EXPECT_EQ(ResIdTableSize(), 0u);
  registry->Init();
  EXPECT_EQ(ResIdTableSize(), 1024u);  // "Res" started
  registry->End();
  EXPECT_EQ(ResIdTableSize(), 0u);
  registry->Destroy();
  // The cache answers for itself again once the registry is gone.
  ISharedCacheClient* none = nullptr;
  // With the system ended, its client has left the cache, so the lookup finds none and reports
  // S_FALSE.
  EXPECT_EQ(SharedCacheInstance()->FindClient(&IID_IRes, &none), S_FALSE);
}

}  // namespace
