/*
 * Packs named blocks into one file and reads them back, either through a TagFile object or through
 * a small table of open readers. A reader checks the whole directory when it is opened, then
 * serves blocks from the entries it holds in memory. A writer puts block headers and data into the
 * file as they come, and adds the directory and the real header only when it is destroyed, so its
 * last Release must happen before the file can be read. TagDirRead and TagDirSize lower-case the
 * name, open the block, use it and close it again, all with one shared expected version.
 */
#include "shell/tagdirs.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "cpptools/hashset.h"
#include "cpptools/pearson.h"
#include "platform/files.h"
#include "qm/dbglog.h"
#include "qm/message.h"
#include "qmalloc/qmalloc.h"

const GUID IID_ITagFile = QmGuid(0x38);

namespace {

constexpr uint8_t kMagic[4] = {0xDE, 0xAD, 0xBE, 0xEF};

// Builds the value byte by byte, so neither alignment nor the host's byte order matters: 10 01 00
// 00 in hex gives 272. The top byte is widened before its shift to keep it out of the sign bit of
// an int.
uint32_t GetU32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// strnlen stops after 22 bytes, so a field with no NUL can be tested too. A name of 21 characters
// fits and one of 22 does not.
bool NameFits(const char* name) { return name && strnlen(name, kTagNameSize) < kTagNameSize; }

// The entries by name; the set owns them.
class TagEntrySet final : public HashSet {
 public:
  TagEntrySet() { HashSetInit(this, 101); }
  ~TagEntrySet() override {
    HashSetIter it;
    for (void* e = HashSetIterFirst(this, &it); e; e = HashSetIterNext(this, &it))
      delete static_cast<TagFileEntry*>(e);
  }
  // Nonzero means equal, the reverse of strcmp's own result.
  int IsEqual(const void* a, const void* b) override {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
  }
  // The key points into the entry itself, so an entry's name must not change while it is in the
  // set.
  const void* GetKey(void* item) override { return static_cast<TagFileEntry*>(item)->name; }
  unsigned Hash(const void* key) override {
    return static_cast<unsigned>(HashPearsonString(static_cast<const char*>(key)));
  }
  // Names that do not fit are turned away before hashing, which relies on the closing NUL.
  TagFileEntry* Find(const char* name) {
    return NameFits(name) ? static_cast<TagFileEntry*>(HashSetSearch(this, name)) : nullptr;
  }
  // False when the name is taken (or memory ran out).
  bool Add(const TagFileEntry& entry) {
    TagFileEntry* copy = new (std::nothrow) TagFileEntry(entry);
    if (!copy) return false;
    // Any other pointer coming back means the set did not take the copy, which still belongs to
    // this function and is freed here.
    if (HashSetInsert(this, copy) != copy) {
      delete copy;
      return false;
    }
    return true;
  }
};

// Holds what reader and writer share: the reference count, the file, the entries and the position
// in the current block. An object starts with one reference, owned by whoever created it. current_
// points at the set's own entry, so a change of size through it is seen by later lookups.
class TagFileBase : public TagFile {
 public:
  explicit TagFileBase(std::FILE* file) : file_(file) {}
  // Runs after the derived destructor, so the file is still open while TagWriter writes its
  // directory.
  ~TagFileBase() override {
    if (file_) std::fclose(file_);
  }

  HRESULT QueryInterface(const GUID* iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, &IID_ITagFile) && !IsEqualGUID(iid, &IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<TagFile*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  TagVersion GetVersion() override { return kTagFileVersion; }
  HRESULT CloseBlock() override {
    if (!current_) return E_FAIL;
    current_ = nullptr;
    return 0;
  }
  const TagFileEntry* CurrentBlock() override { return current_; }
  // The name is matched exactly as given, and an empty block gives 0 just as an absent one does.
  uint32_t BlockSize(const char* name) override {
    TagFileEntry* e = entries_.Find(name);
    return e ? e->size : 0;
  }
  // An unknown origin becomes base -1, which cannot be mistaken for a real one since position and
  // size are never negative. A failed seek leaves position and size alone.
  HRESULT Seek(int64_t offset, int origin) override {
    if (!current_) return E_FAIL;
    int64_t base = origin == 0 ? 0 : origin == 1 ? pos_ : origin == 2 ? int64_t(current_->size) : -1;
    if (base < 0) return E_FAIL;
    int64_t target = base + offset;
    if (target < 0) return E_FAIL;
    if (target > int64_t(current_->size)) {
      // A writer grows its block; a block's data cannot pass 4 GB.
      if (!IsWritable() || int64_t(DataStart()) + target > int64_t(UINT32_MAX)) return E_FAIL;
      // Only the recorded size moves here. With 2 bytes written, Seek(6, 0) makes the size 6 and
      // leaves nothing remaining; the missing bytes are supplied by a later Write or by
      // FinishBlock.
      current_->size = static_cast<uint32_t>(target);
    }
    pos_ = target;
    return 0;
  }
  int64_t Tell() override { return current_ ? pos_ : 0; }
  int64_t Remaining() override { return current_ ? int64_t(current_->size) - pos_ : 0; }
  int32_t Transfer(void* buffer, int32_t count) override {
    return IsWritable() ? Write(buffer, count) : Read(buffer, count);
  }

  std::vector<TagFileEntry> List() { return order_; }

 protected:
  // Needs a current block. The sum is made in 64 bits so that an offset near 4 GB does not wrap; a
  // block at 272 has its data at 306.
  uint64_t DataStart() const { return uint64_t(current_->offset) + kTagBlockHeaderSize; }

  std::atomic<ULONG> refs_{1};
  std::FILE* file_;
  TagEntrySet entries_;
  // These are copies separate from those in entries_, so a size changed through current_ has to be
  // carried over, as FinishBlock does.
  std::vector<TagFileEntry> order_;  // as read or written
  TagFileEntry* current_ = nullptr;
  int64_t pos_ = 0;                  // within the current block's data
};

class TagReader final : public TagFileBase {
 public:
  explicit TagReader(std::FILE* file) : TagFileBase(file) {}

  // Reads and checks the header and the directory; false for anything that
  // is not a whole tag file, with the fault in `why`.
  bool Load(std::string* why) {
    auto fail = [&](const char* what) {
      if (why) *why = what;
      return false;
    };
    if (std::fseek(file_, 0, SEEK_END) != 0) return fail("cannot seek");
    long end = std::ftell(file_);
    if (end < 0) return fail("cannot seek");
    const uint64_t fileSize = static_cast<uint64_t>(end);
    uint8_t header[kTagHeaderSize];
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fread(header, 1, sizeof header, file_) != sizeof header)
      return fail("shorter than its header");
    // The magic fills the last 4 of the 272 header bytes, after three words and 256 reserved
    // bytes.
    if (std::memcmp(header + 268, kMagic, 4) != 0) return fail("not a tag directory (no DE AD BE EF)");
    TagVersion version{GetU32(header + 4), GetU32(header + 8)};
    // Only a newer version is refused; {0, 2} fails while {0, 1} and older pass.
    if (TagVersionCompare(version, kTagFileVersion) > 0) return fail("a newer version than this program reads");
    const uint64_t dir = GetU32(header);
    // The directory must leave room for at least its 4-byte count. That also keeps the subtraction
    // in the count check from going below zero.
    if (dir < kTagHeaderSize || dir + 4 > fileSize) return fail("its directory lies past the end (truncated)");
    uint8_t word[4];
    if (std::fseek(file_, static_cast<long>(dir), SEEK_SET) != 0 || std::fread(word, 1, 4, file_) != 4)
      return fail("its directory cannot be read");
    const uint64_t count = GetU32(word);
    // Dividing the space left avoids multiplying an unchecked count. In a 429-byte file with its
    // directory at 365, (429 - 365 - 4) / 30 allows 2 entries, so a count of 3 is refused. The
    // reserve below depends on this limit.
    if (count > (fileSize - dir - 4) / kTagEntrySize) return fail("its directory is cut short (truncated)");
    order_.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
      uint8_t raw[kTagEntrySize];
      if (std::fread(raw, 1, sizeof raw, file_) != sizeof raw) return fail("its directory cannot be read");
      TagFileEntry e;
      std::memcpy(e.name, raw, kTagNameSize);
      e.offset = GetU32(raw + 22);
      e.size = GetU32(raw + 26);
      // Every name ends within its field; every block lies between the header and the directory.
      if (!NameFits(e.name)) return fail("a block name without its end");
      // A block may end exactly where the directory starts: offset 326 with 34 header bytes and 5
      // data bytes reaches 365. The 64-bit sum keeps a huge size from wrapping round to a small
      // one.
      if (e.offset < kTagHeaderSize || uint64_t(e.offset) + kTagBlockHeaderSize + e.size > dir)
        return fail("a block lies outside the file's blocks");
      if (entries_.Add(e)) order_.push_back(e);  // a repeated name keeps the first block
    }
    return true;
  }

  bool IsWritable() override { return false; }

  // The old block is dropped first, so after any failure no block is current. The version goes
  // both ways: asking with {0, 5} for a {0, 1} block succeeds and leaves {0, 1} in the caller's
  // variable. A null version asks with {0, 0}.
  HRESULT OpenBlock(const char* name, TagVersion* version) override {
    current_ = nullptr;
    TagFileEntry* e = entries_.Find(name);
    if (!e) return E_FAIL;
    uint8_t raw[kTagBlockHeaderSize];
    if (std::fseek(file_, static_cast<long>(e->offset), SEEK_SET) != 0 ||
        std::fread(raw, 1, sizeof raw, file_) != sizeof raw)
      return E_FAIL;
    TagVersion block{GetU32(raw + 22), GetU32(raw + 26)};
    TagVersion asked = version ? *version : TagVersion{};
    if (TagVersionCompare(asked, block) < 0) return E_FAIL;
    if (version) *version = block;
    current_ = e;
    pos_ = 0;
    return 0;
  }

  // Gives at most what is left in the block, and 0 at its end or on bad arguments. Each call seeks
  // for itself, so it does not depend on where the last file operation stopped.
  int32_t Read(void* buffer, int32_t count) override {
    if (!current_ || count <= 0 || !buffer) return 0;
    int64_t n = std::min<int64_t>(count, Remaining());
    if (n <= 0) return 0;
    if (std::fseek(file_, static_cast<long>(DataStart() + pos_), SEEK_SET) != 0) return 0;
    size_t got = std::fread(buffer, 1, static_cast<size_t>(n), file_);
    // Moves on by what was really read, so a short read leaves the position correct.
    pos_ += static_cast<int64_t>(got);
    return static_cast<int32_t>(got);
  }
  int32_t Write(const void*, int32_t) override { return -1; }
};

// Blocks are appended one after another, so only one can be open at a time and its name must be
// new. Names are stored in the case given, while the slot functions look up lower-cased names.
class TagWriter final : public TagFileBase {
 public:
  explicit TagWriter(std::FILE* file) : TagFileBase(file) {}

  // Reserves the header's place with zeros. Without the magic, a reader refuses the file until the
  // destructor has filled the header in.
  bool Begin() {
    uint8_t zeros[kTagHeaderSize] = {};
    return std::fwrite(zeros, 1, sizeof zeros, file_) == sizeof zeros;
  }

  ~TagWriter() override {
    if (!file_) return;
    // Must come first: it settles the size of a block still open and pads the file, so the
    // directory lands after the block's last byte.
    FinishBlock();
    bool ok = std::fseek(file_, 0, SEEK_END) == 0;
    long dir = std::ftell(file_);
    ok = ok && dir >= 0 && uint64_t(dir) <= UINT32_MAX;
    uint8_t word[4];
    // Count and entries both come from the set, so the directory follows the set's order and not
    // the order of writing.
    PutU32(word, entries_.count);
    ok = ok && std::fwrite(word, 1, 4, file_) == 4;
    HashSetIter it;
    for (void* p = HashSetIterFirst(&entries_, &it); ok && p; p = HashSetIterNext(&entries_, &it)) {
      const TagFileEntry* e = static_cast<const TagFileEntry*>(p);
      uint8_t raw[kTagEntrySize] = {};
      std::memcpy(raw, e->name, kTagNameSize);
      PutU32(raw + 22, e->offset);
      PutU32(raw + 26, e->size);
      ok = std::fwrite(raw, 1, sizeof raw, file_) == sizeof raw;
    }
    uint8_t header[kTagHeaderSize] = {};
    PutU32(header, static_cast<uint32_t>(dir));
    PutU32(header + 4, kTagFileVersion.word0);
    PutU32(header + 8, kTagFileVersion.word1);
    std::memcpy(header + 268, kMagic, 4);
    // The header is written last, and only if everything before it succeeded, over the zeros that
    // Begin left.
    ok = ok && std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file_) == sizeof header;
    // Without its header the file stays unreadable as a tag file, which is the point.
    if (!ok) CriticalMsg("cannot write the tag directory", "tagdirs", 300);
  }

  bool IsWritable() override { return true; }

  HRESULT OpenBlock(const char* name, TagVersion* version) override {
    if (current_ || !NameFits(name) || entries_.Find(name)) return E_FAIL;
    if (std::fseek(file_, 0, SEEK_END) != 0) return E_FAIL;
    long at = std::ftell(file_);
    if (at < 0 || uint64_t(at) + kTagBlockHeaderSize > UINT32_MAX) return E_FAIL;
    TagVersion v = version ? *version : TagVersion{};
    uint8_t raw[kTagBlockHeaderSize] = {};
    // The buffer is zeroed and at most 21 characters are copied, so the name is always closed and
    // padded with zeros.
    std::strncpy(reinterpret_cast<char*>(raw), name, kTagNameSize - 1);
    PutU32(raw + 22, v.word0);
    PutU32(raw + 26, v.word1);
    if (std::fwrite(raw, 1, sizeof raw, file_) != sizeof raw) return E_FAIL;
    TagFileEntry e{};
    std::memcpy(e.name, raw, kTagNameSize);
    e.offset = static_cast<uint32_t>(at);
    e.size = 0;
    // The entry is recorded only once its header is in the file, so a failed header write adds
    // nothing to the directory.
    if (!entries_.Add(e)) return E_FAIL;
    order_.push_back(e);
    // Points at the set's copy; the local goes out of scope, and elements of order_ can move when
    // the vector grows.
    current_ = entries_.Find(e.name);
    pos_ = 0;
    return 0;
  }

  HRESULT CloseBlock() override {
    if (!current_) return E_FAIL;
    FinishBlock();
    return 0;
  }

  int32_t Read(void*, int32_t) override { return -1; }

  // Returns the bytes written, or -1 when there is no block, the arguments are bad or the data
  // would pass the 32-bit limit. A count of 0 is allowed even with null data.
  int32_t Write(const void* data, int32_t count) override {
    if (!current_ || count < 0 || (count && !data)) return -1;
    if (int64_t(DataStart()) + pos_ + count > int64_t(UINT32_MAX)) return -1;
    if (std::fseek(file_, static_cast<long>(DataStart() + pos_), SEEK_SET) != 0) return -1;
    size_t put = std::fwrite(data, 1, static_cast<size_t>(count), file_);
    pos_ += static_cast<int64_t>(put);
    // Overwriting inside the block leaves its size alone; only writing past the end grows it.
    if (pos_ > int64_t(current_->size)) current_->size = static_cast<uint32_t>(pos_);
    return static_cast<int32_t>(put);
  }

 private:
  // A block grown by a seek past its end is filled out with zeros, so that
  // the next block or the directory never lands inside it.
  void FinishBlock() {
    if (!current_) return;
    uint64_t end = DataStart() + current_->size;
    if (std::fseek(file_, 0, SEEK_END) == 0) {
      long at = std::ftell(file_);
      static const uint8_t zeros[256] = {};
      // Adds zeros in pieces of up to 256 bytes until the file reaches the block's end. A 10-byte
      // block with data at 306 in a file that ends at 313 gets 3 zeros. A block already fully
      // written gets none.
      while (at >= 0 && uint64_t(at) < end) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, end - uint64_t(at)));
        if (std::fwrite(zeros, 1, n, file_) != n) break;
        at += static_cast<long>(n);
      }
    }
    for (TagFileEntry& e : order_)
      if (std::strcmp(e.name, current_->name) == 0) e.size = current_->size;
    current_ = nullptr;
  }
};

// ---- The simulator's slots.

TagFile* g_slots[kTagDirSlots] = {};
TagVersion g_expected{};  // receives each opened block's version

// The cast matters because tolower is undefined for negative char values. A name that does not fit
// leaves out empty and returns false.
bool LowerName(const char* name, char out[kTagNameSize]) {
  std::memset(out, 0, kTagNameSize);
  if (!NameFits(name)) return false;
  for (size_t i = 0; name[i]; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  return true;
}

TagFile* Slot(int slot) { return slot >= 0 && slot < kTagDirSlots ? g_slots[slot] : nullptr; }

// Remembers file names for the life of the process, so a second fault in the same file is not
// reported, even a different one.
void ReportOnce(const char* fileName, const std::string& why) {
  static std::set<std::string> said;
  if (!said.insert(fileName).second) return;
  char text[600];
  std::snprintf(text, sizeof text, "\"%s\" is unreadable: %s; its blocks are not read", fileName, why.c_str());
  LogWrite(text, __FILE__, __LINE__);
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace

// The signed difference of unsigned words lets values wrap: 0xFFFFFFFF counts as one older than 0.
// Word 1 decides only when word 0 is equal.
int TagVersionCompare(TagVersion a, TagVersion b) {
  int32_t d = static_cast<int32_t>(a.word0 - b.word0);
  if (d == 0) d = static_cast<int32_t>(a.word1 - b.word1);
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// The caller owns the one reference on the result. Mode 1 empties a file that already exists.
TagFile* TagFileOpen(const char* fileName, int mode, std::string* why) {
  if (why) why->clear();
  if (!fileName || (mode != 0 && mode != 1)) return nullptr;
  std::FILE* f = platform::OpenFile(fileName, mode == 0 ? "rb" : "wb");
  if (!f) {
    if (why) *why = "cannot be opened";
    return nullptr;
  }
  if (mode == 0) {
    TagReader* reader = new (std::nothrow) TagReader(f);
    if (!reader) {
      std::fclose(f);
      return nullptr;
    }
    if (!reader->Load(why)) {
      // Destroys the reader, which also closes the file, so no fclose is needed on this path.
      reader->Release();
      return nullptr;
    }
    return reader;
  }
  TagWriter* writer = new (std::nothrow) TagWriter(f);
  if (!writer) {
    std::fclose(f);
    return nullptr;
  }
  if (!writer->Begin()) {
    writer->Release();
    return nullptr;
  }
  return writer;
}

std::vector<TagFileEntry> TagFileList(TagFile* file) {
  // The cast holds for objects made by TagFileOpen; another implementation of TagFile must not be
  // passed in.
  return file ? static_cast<TagFileBase*>(file)->List() : std::vector<TagFileEntry>{};
}

// Takes the lowest free slot, and looks for it before opening the file, so a full table costs no
// file access.
int TagDirOpen(const char* fileName) {
  int slot = 0;
  while (slot < kTagDirSlots && g_slots[slot]) ++slot;
  if (slot == kTagDirSlots) {
    CriticalMsg("no free tag directory slot", "tagdirs", 44);
    return -1;
  }
  std::string why;
  TagFile* file = TagFileOpen(fileName, 0, &why);
  if (!file) {
    CriticalMsg("not a tag directory", "tagdirs", 39);
    // A file that is there but unreadable leaves its blocks out (flat
    // ground, untextured models): said once, so that it is not taken for
    // the region's own look. A missing one is the loose files' case.
    if (platform::FileExists(fileName)) ReportOnce(fileName, why);
    return -1;
  }
  g_slots[slot] = file;
  return slot;
}

int TagDirClose(int slot) {
  TagFile* file = Slot(slot);
  if (!file) return -1;
  // Gives up the slot's own reference, which closes the reader unless someone else holds another.
  file->Release();
  g_slots[slot] = nullptr;
  return 0;
}

// A buffer supplied by the caller must hold the whole amount, which is the rest of the block when
// *size comes in as 0. For a 20-byte block, offset 4 leaves 16 bytes, and a limit of 10 cuts that
// to 10.
void* TagDirRead(int slot, const char* name, void** buffer, int32_t* size, int32_t offset) {
  TagFile* file = Slot(slot);
  char key[kTagNameSize];
  int32_t most = size ? *size : 0;
  // Set to -1 after the limit has been saved, so the early failure returns already report an
  // absent block.
  if (size) *size = -1;
  if (!file || !LowerName(name, key) || file->OpenBlock(key, &g_expected) != 0) return nullptr;
  int64_t remaining = file->Remaining();
  // An offset outside the block reads nothing rather than running off it.
  if (offset < 0 || offset > remaining) {
    file->CloseBlock();
    if (size) *size = 0;
    return nullptr;
  }
  int64_t amount = remaining - offset;
  if (most > 0 && most < amount) amount = most;
  if (amount > INT32_MAX) amount = INT32_MAX;
  void* target = buffer ? *buffer : nullptr;
  if (!target) {
    // An empty amount still allocates one byte, so that a null result keeps meaning failure.
    target = MemAlloc(amount ? static_cast<size_t>(amount) : 1);
    if (!target) {
      file->CloseBlock();
      return nullptr;
    }
    if (buffer) *buffer = target;
  }
  if (offset) file->Seek(offset, 0);
  int32_t got = file->Read(target, static_cast<int32_t>(amount));
  file->CloseBlock();
  if (size) *size = got;
  return target;
}

// Goes through OpenBlock and not BlockSize, so a block too new for the expected version counts as
// absent, and an empty one gives 0 and not -1.
int32_t TagDirSize(int slot, const char* name) {
  TagFile* file = Slot(slot);
  char key[kTagNameSize];
  if (!file || !LowerName(name, key) || file->OpenBlock(key, &g_expected) != 0) return -1;
  int64_t remaining = file->Remaining();
  file->CloseBlock();
  return static_cast<int32_t>(remaining);
}

void TagDirReset() {
  // Slots that are not open just return -1, which is ignored.
  for (int i = 0; i < kTagDirSlots; ++i) TagDirClose(i);
  g_expected = TagVersion{};
}
