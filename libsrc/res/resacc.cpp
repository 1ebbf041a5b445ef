// Resource files (source resacc): the slot table, the global id table, reads
// with decompression, locks, and the shared cache glue.
#include "res/resacc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/files.h"
#include "qm/dbgfmt.h"
#include "qm/message.h"
#include "res/datapath.h"
#include "res/rescache.h"
#include "res/rescomp.h"

namespace {

// The id table grows in steps of this many entries, so its length stays a multiple of 1024 and a
// run of rising ids does not resize it each time.
constexpr uint32_t kIdStep = 1024;
constexpr uint32_t kDirBlock = 64;      // entries read at a time

// {8B00008B-7B0B-125A-8348-00AA00A82B51}
const GUID kResCacheClass = {0x8B00008B, 0x7B0B, 0x125A, {0x83, 0x48, 0x00, 0xAA, 0x00, 0xA8, 0x2B, 0x51}};

// One id's place in its file and its data in memory. `size` counts decoded bytes and `stored` the
// bytes in the file; `data` stays null until the first read. Bit 0 of `user` decides whether the
// drop hook is told when the data is freed.
struct IdEntry {
  void* data = nullptr;
  uint32_t size = 0;
  uint32_t locks = 0;  // a full word: no wrap after 255 locks
  uint32_t offset = 0;
  uint32_t stored = 0;  // bounds every read of the item's bytes
  int8_t slot = -1;     // -1: no file holds the id
  uint8_t flags = 0;
  uint8_t type = 0;
  uint32_t user = 0;
};

// Data of an id that a later file overrode while it was locked. Its holders
// keep using it; it is freed when the id's last lock goes (unlocks come by id
// alone, so which holder lets go is not known; the id's lock count covers old
// and new holders together).
struct RetiredData {
  void* data = nullptr;
  uint32_t size = 0;
  uint8_t flags = 0;
  uint32_t user = 0;
};
// Overridden data of one id, parked under that id. While the id still has a file, its entry's own
// lock count decides when the blocks go.
struct Retired {
  std::vector<RetiredData> blocks;
  uint32_t locks = 0;  // only once the id itself is gone (file closed)
};

// What ResCloseFile needs to write the directory back. `nextData` is the end of the item data, and
// the directory is written there on closing.
struct EditRecord {
  uint16_t state = 0;  // 0 opened, 2 created; bit 0: deleted entries present
  uint8_t header[kResHeaderSize] = {};
  std::vector<ResDirEntry> dir;
  uint32_t dataOffset = kResHeaderSize;
  uint32_t capacity = 128;
  uint64_t nextData = kResHeaderSize;
};

// A slot is free exactly when `fd` is negative, so resetting it to a default FileSlot releases it.
struct FileSlot {
  int fd = -1;
  EditRecord* edit = nullptr;
  uint64_t fileSize = 0;
  std::string name;  // as opened, for messages
};

// All the state of the resource code. Functions take ResGlobalLock before touching it. The lock
// has to be recursive, since the public functions call each other and a cache purge comes back in
// through ResCacheDropCallback.
struct ResState {
  std::vector<IdEntry> ids;
  FileSlot slots[kResMaxFiles];
  Datapath path{};
  ResDropHook dropHook = nullptr;
  ResTypeHook typeHooks[256] = {};
  ResLockHook lockHook = nullptr;
  ResReadHook readHook = nullptr;
  std::string readHookDir;  // normalised by HookDir
  ISharedCacheClient* cache = nullptr;
  bool workFreeRegistered = false;
  std::map<uint32_t, Retired> retired;
};

ResState& S() {
  static ResState* state = new ResState;  // reached by static destructors too
  return *state;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// The live entry of an id, or null for ids 0 to 2, ids past the table and ids no file holds. The
// pointer goes into a vector, so it is good only until GrowTable resizes it.
IdEntry* Entry(uint32_t id) {
  ResState& s = S();
  if (id <= 2 || id >= s.ids.size()) return nullptr;
  IdEntry* e = &s.ids[id];
  return e->slot >= 0 ? e : nullptr;
}

// Reads exactly `n` bytes at `offset`.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t n) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (n) {
    // pread may give fewer bytes than asked, hence the loop. End of file (0) counts as failure, so
    // a true result means the buffer was filled.
    ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool WriteAt(int fd, uint64_t offset, const void* buffer, size_t n) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (n) {
    ssize_t put = pwrite(fd, p, n, static_cast<off_t>(offset));
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return true;
}

// The stored bytes of one item, and never more.
struct FileSlice {
  int fd;
  uint64_t pos;
  uint64_t left;
};
// Feeds the decoders. It returns 0 once the item's stored bytes are used up and -1 on a read
// error, so a damaged stream cannot run on into the next item. pread leaves the descriptor's own
// position alone.
int ReadSlice(void* context, uint8_t* buffer, int max) {
  auto* f = static_cast<FileSlice*>(context);
  size_t n = f->left < static_cast<uint64_t>(max) ? static_cast<size_t>(f->left) : static_cast<size_t>(max);
  if (n == 0) return 0;
  ssize_t got = pread(f->fd, buffer, n, static_cast<off_t>(f->pos));
  if (got < 0) return -1;
  f->pos += static_cast<uint64_t>(got);
  f->left -= static_cast<uint64_t>(got);
  return static_cast<int>(got);
}

// The item table of a compound resource held in `data` of `size` bytes:
// false unless it fits and its offsets climb within the data.
bool CheckTable(const uint8_t* data, uint32_t size) {
  if (size < 2) return false;
  uint32_t n = ResLe16(data);
  size_t table = ResCompoundTableSize(n);
  if (table > size) return false;
  uint32_t previous = 0;
  // The loop runs to n inclusive because the table has one offset more than it has items: the last
  // one marks the end of the last item. With 2 items the offsets fill bytes 2 to 13.
  for (uint32_t i = 0; i <= n; ++i) {
    uint32_t offset = ResLe32(data + 2 + 4 * i);
    if (offset < previous || offset > size) return false;
    previous = offset;
  }
  return true;
}

// The resource whose type hook runs, so that a hook can name it.
thread_local uint32_t g_loadingId = 0;

// The address and size of item `index`, or null.
uint8_t* ItemIn(void* data, uint32_t size, uint32_t index, uint32_t* itemSize) {
  auto* p = static_cast<uint8_t*>(data);
  if (!data || size < 2 || index >= ResLe16(p)) return nullptr;
  // An item ends where the next begins. With offsets 14, 20 and 50, item 1 starts at byte 20 and
  // is 30 bytes long. The subtraction relies on CheckTable having found the offsets in rising
  // order.
  uint32_t from = ResLe32(p + 2 + 4 * index), to = ResLe32(p + 2 + 4 * (index + 1));
  if (itemSize) *itemSize = to - from;
  return p + from;
}

// Decodes `length` bytes of what follows a compound table (or of the whole
// item), dropping `skip` decoded bytes first. A stream that gives less is an
// error: no partial item is passed on as if whole.
bool Decode(const IdEntry& e, uint32_t storedFrom, uint8_t* dest, uint32_t length, uint32_t skip) {
  if (storedFrom > e.stored) return false;
  FileSlice slice{S().slots[e.slot].fd, uint64_t(e.offset) + storedFrom, e.stored - storedFrom};
  // Nothing to decode is a success, as for a compound resource whose table is its whole content;
  // the decoders are not called.
  if (length == 0) return true;
  if (e.flags & kResFlagLzw) {
    int64_t counted = ResLzwDecode(ReadSlice, &slice, dest, length, skip, length);
    return counted >= static_cast<int64_t>(length);
  }
  if (e.flags & kResFlagImplode) return ResExplode(ReadSlice, &slice, dest, length, skip) == length;
  // An item stored plain must hold the skipped and the wanted bytes within its stored size. The
  // sum is taken in 64 bits so that it cannot wrap.
  if (uint64_t(skip) + length > slice.left) return false;
  return ReadAt(slice.fd, slice.pos + skip, dest, length);
}

// ResReadData: the whole resource into `dest` (its size in memory).
bool ReadData(const IdEntry& e, uint32_t id, uint8_t* dest) {
  uint32_t table = 0;
  if (e.flags & kResFlagCompound) {
    FileSlot& f = S().slots[e.slot];
    // A compound's table is stored uncompressed ahead of its items, even when those are packed.
    // The count is read first because the table's length depends on it.
    if (e.size < 2 || e.stored < 2 || !ReadAt(f.fd, e.offset, dest, 2)) return false;
    size_t t = ResCompoundTableSize(ResLe16(dest));
    if (t > e.size || t > e.stored || !ReadAt(f.fd, uint64_t(e.offset) + 2, dest + 2, t - 2)) return false;
    table = static_cast<uint32_t>(t);
    if (!CheckTable(dest, e.size)) return false;
  }
  // Only what follows the table goes through the decoder. With a size of 100 and a 14-byte table,
  // 86 bytes are decoded to `dest` + 14.
  if (!Decode(e, table, dest + table, e.size - table, 0)) return false;
  if ((e.flags & kResFlagReadHook) && S().readHook) S().readHook(e.size, id);
  // Type hooks run last, on complete decoded data, and may change it in place. For a compound the
  // hook runs once per item, and ItemIn reads the table again each time, so a hook must leave the
  // table intact.
  if (ResTypeHook hook = S().typeHooks[e.type]) {
    g_loadingId = id;
    if (e.flags & kResFlagCompound) {
      for (uint32_t i = 0, n = ResLe16(dest); i < n; ++i) {
        uint32_t size = 0;
        uint8_t* item = ItemIn(dest, e.size, i, &size);
        hook(item, size);
      }
    } else {
      hook(dest, e.size);
    }
  }
  return true;
}

// Loads the data of an entry that has none; null when it cannot.
void* Load(IdEntry& e, uint32_t id) {
  // An empty resource never gets data, so ResLock and ResGet give null for it although its id
  // exists.
  if (e.size == 0) return nullptr;
  // The allocation may itself run MemOverCapPurge and so free other unlocked resources. This entry
  // has no data yet, so it has nothing to lose.
  auto* data = static_cast<uint8_t*>(MemAlloc(e.size));
  if (!data) return nullptr;
  if (!ReadData(e, id, data)) {
    CriticalMsg("resource cannot be read", "resacc", 0);
    MemFree(data);
    return nullptr;
  }
  // The entry gets its data only after the read and the hooks have succeeded. A failed load leaves
  // it unloaded, and the next request tries again.
  e.data = data;
  return data;
}

// Frees overridden data whose holders have all let go, telling the drop hook
// as ResDropData does.
void FreeRetired(uint32_t id) {
  ResState& s = S();
  auto it = s.retired.find(id);
  if (it == s.retired.end()) return;
  for (RetiredData& b : it->second.blocks) {
    // The hook is told of each item of a compound, though all the items share one block that is
    // freed once afterwards.
    if (s.dropHook && (b.user & 1)) {
      if (b.flags & kResFlagCompound) {
        for (uint32_t i = 0, n = ResLe16(static_cast<uint8_t*>(b.data)); i < n; ++i)
          s.dropHook(ItemIn(b.data, b.size, i, nullptr), b.user, id);
      } else {
        s.dropHook(b.data, b.user, id);
      }
    }
    MemFree(b.data);
  }
  s.retired.erase(it);
}

void GrowTable(uint32_t id) {
  ResState& s = S();
  if (id < s.ids.size()) return;
  // Rounds up to a whole step above the id: for id 1500, 1500 / 1024 + 1 = 2, which gives 2048
  // entries. Existing entries keep their values but may move in memory.
  s.ids.resize((id / kIdStep + 1) * kIdStep);
}

// Makes `slot` the holder of the id, replacing whatever an earlier file or entry installed under
// it. Only one version of an id is reachable at a time.
void Install(uint16_t id, const ResDirEntry& d, uint32_t offset, int slot, bool readHooked) {
  ResState& s = S();
  GrowTable(id);
  IdEntry& e = s.ids[id];
  uint32_t heldLocks = 0;
  // Loaded but unlocked data has no holders and can go at once. It is taken out of the cache
  // first, so that the cache keeps no item for data that is gone.
  if (e.data && e.locks == 0) {
    ResCacheRemove(id);
    ResDropData(id);
  } else if (e.locks > 0) {
    // A later file overrides an id still locked: its holders keep the old
    // data until the id's last unlock, which also keeps counting their locks.
    if (e.data) s.retired[id].blocks.push_back({e.data, e.size, e.flags, e.user});
    // The count moves to the new entry. If an id is locked twice and then overridden, the new
    // entry starts at 2; one more ResLock makes 3, and the old block is freed at the third unlock.
    heldLocks = e.locks;
  }
  e = IdEntry{};
  e.locks = heldLocks;
  e.size = d.size;
  e.offset = offset;
  e.stored = d.storedSize;
  e.slot = static_cast<int8_t>(slot);
  // Bits in kResFlagTableOnly are not accepted from the file. The read hook bit is then set
  // according to the directory the file was found in.
  e.flags = d.flags & static_cast<uint8_t>(~kResFlagTableOnly);
  if (readHooked) e.flags |= kResFlagReadHook;
  e.type = d.type;
  if (e.flags & kResFlagPreload) {
    // Preloaded data enters the cache only when nobody holds the id. With carried locks it stays
    // out, and the last ResUnlockById adds it.
    if (Load(e, id) && e.locks == 0) ResCacheAdd(id);
  }
}

[[noreturn]] void NotValid(int fd, EditRecord* edit, const char* name) {
  ::close(fd);
  delete edit;
  ReportError(1, "ResOpenResFile: %s is not valid resource file\n", name);
}

// `entries` and `offsets` run in parallel by index. The offsets are not in the file's directory;
// they are worked out from the stored sizes.
struct Directory {
  uint32_t dirOffset = 0;
  uint32_t dataOffset = 0;
  std::vector<ResDirEntry> entries;
  std::vector<uint32_t> offsets;
  uint64_t dataEnd = 0;
};

// Reads and checks the whole directory before anything is installed, so a
// bad file is refused whole.
bool ReadDirectory(int fd, const uint8_t* header, uint64_t fileSize, Directory* dir) {
  dir->dirOffset = ResLe32(header + kResDirOffsetField);
  // These sums are made in 64 bits, so an offset near 4 GB cannot wrap and pass as lying within
  // the file.
  if (dir->dirOffset < kResHeaderSize || uint64_t(dir->dirOffset) + kResDirHeaderSize > fileSize) return false;
  uint8_t head[kResDirHeaderSize];
  if (!ReadAt(fd, dir->dirOffset, head, sizeof head)) return false;
  uint32_t count = ResLe16(head);
  dir->dataOffset = ResLe32(head + 2);
  if (dir->dataOffset < kResHeaderSize) return false;
  uint64_t entriesAt = uint64_t(dir->dirOffset) + kResDirHeaderSize;
  if (entriesAt + uint64_t(count) * kResDirEntrySize > fileSize) return false;
  // Items lie one after another, so each position follows from the sizes before it. Deleted
  // entries (id 0) still take up their space and must be counted, or every later item would be
  // read from the wrong place.
  uint64_t running = dir->dataOffset;
  uint8_t block[kDirBlock * kResDirEntrySize];
  for (uint32_t done = 0; done < count;) {
    // The last batch may be short: 150 entries are read as 64, 64 and 22.
    uint32_t n = count - done < kDirBlock ? count - done : kDirBlock;
    if (!ReadAt(fd, entriesAt + uint64_t(done) * kResDirEntrySize, block, n * kResDirEntrySize)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      ResDirEntry e = ResParseDirEntry(block + i * kResDirEntrySize);
      bool packed = e.flags & (kResFlagLzw | kResFlagImplode);
      if ((e.flags & kResFlagLzw) && (e.flags & kResFlagImplode)) return false;
      // The item must end within the file, and its start must fit the 32-bit offset that the id
      // table keeps.
      if (running + e.storedSize > fileSize || running > 0xFFFFFFFFu) return false;
      // Stored as it is in memory, an item's two sizes agree.
      if (e.id && !packed && e.storedSize != e.size) return false;
      // Six bytes are the smallest possible table: the 2-byte count and the one end offset that
      // even an empty compound has.
      if (e.id && (e.flags & kResFlagCompound) && (e.size < 6 || e.storedSize < 6)) return false;
      dir->entries.push_back(e);
      dir->offsets.push_back(static_cast<uint32_t>(running));
      running = ResNextDataOffset(running, e.storedSize);
    }
    done += n;
  }
  dir->dataEnd = running;
  return true;
}

// A directory as the read hook compares it: no trailing separator, one kind
// of slash, any case.
std::string HookDir(const char* dir) {
  std::string d = dir ? dir : "";
  // "Data/Obj/" becomes "data\obj" once the trailing separator is gone. Both the hook's directory
  // and the one a file is found in pass through here, so they can be compared as plain strings.
  for (char& c : d) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!d.empty() && d.back() == '\\') d.pop_back();
  return d;
}

int AggregateInit(void*) {
  ResSystemInit();
  return 0;
}
int AggregateEnd(void*) {
  ResSystemTerm();
  return 0;
}
int AggregateNothing(void*) { return 0; }

// Bytes of small requests let through since the last purge. It is atomic because MemOverCapPurge
// reads and adds to it before taking the lock.
std::atomic<size_t> g_smallBatch{0};

}  // namespace

// ---- start and end ----------------------------------------------------------

void ResSystemInit() {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  ResCacheAttach();
  ResProvideImplode();
  if (!s.workFreeRegistered) {
    // Init can run again after a term, but the exit handler must be registered only once in the
    // process.
    s.workFreeRegistered = true;
    platform::AtExit(ResDecodeWorkFree);
  }
  // Starts from an empty table without freeing what the old entries held, so a second init must
  // come after ResSystemTerm.
  s.ids.assign(kIdStep, IdEntry{});
  for (FileSlot& f : s.slots) f = FileSlot{};
  if (const char* res = std::getenv("RES")) ResAddSearchPath(res);
}

void ResSystemTerm() {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  // Files are closed while the cache is still attached: closing writes changed directories and
  // kills the ids, and killing an id takes its data out of the cache.
  for (int slot = 0; slot < kResMaxFiles; ++slot)
    if (s.slots[slot].fd >= 0) ResCloseFile(slot);
  for (uint32_t id = 0; id < s.ids.size(); ++id)
    if (s.ids[id].data) ResKill(id);
  // The resources end: overridden data nobody let go of goes with them.
  while (!s.retired.empty()) FreeRetired(s.retired.begin()->first);
  s.ids.clear();
  s.ids.shrink_to_fit();
  DatapathFree(&s.path);
  s.path = Datapath{};
  // Comes last, since the drops above still use the cache client.
  ResCacheDetach();
}

bool ResAddSearchPath(const char* list) {
  Guard lock(ResGlobalLock());
  return DatapathAdd(&S().path, list);
}

void ResFreeSearchPath() {
  Guard lock(ResGlobalLock());
  DatapathFree(&S().path);
  S().path = Datapath{};
}

bool ResFindFile(const char* name, char* buffer, int length) {
  Guard lock(ResGlobalLock());
  return name && DatapathFind(&S().path, name, buffer, length);
}

uint32_t ResLoadingId() { return g_loadingId; }

// ---- files ------------------------------------------------------------------

int ResOpenResFile(const char* name, int mode, bool keepEdit) {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  if (!name) name = "";
  int slot = -1;
  for (int i = 0; i < kResMaxFiles && slot < 0; ++i)
    if (s.slots[i].fd < 0) slot = i;
  if (slot < 0) ReportError(1, "ResOpenResFile: no free filenum for: %s\n", name);
  // Lets a file be opened when the table is empty, either before ResSystemInit or after
  // ResSystemTerm has cleared it.
  if (s.ids.empty()) s.ids.assign(kIdStep, IdEntry{});

  int fd = -1;
  bool create = mode == 3;
  uint8_t header[kResHeaderSize];
  bool readHooked = false;
  if (mode >= 0 && mode <= 2) {
    fd = DatapathOpenLow(&s.path, name, mode == 0 ? O_RDONLY : O_RDWR, 0);
    if (fd >= 0) {
      // Must follow the open directly, as DatapathLastDir tells of the latest search. The answer
      // is kept as a flag on every item installed from this file.
      readHooked = s.readHook && HookDir(DatapathLastDir(&s.path)) == s.readHookDir;
      if (!ReadAt(fd, 0, header, sizeof header) || std::memcmp(header, kResSignature, kResSignatureSize) != 0)
        NotValid(fd, nullptr, name);
    } else if (mode == 2) {
      // Mode 2 falls back to creating only when the file was not opened. One that opens but has a
      // bad signature is refused and is not overwritten.
      create = true;
    } else {
      ReportError(1, "ResOpenResFile: can't open file: %s\n", name);
    }
  }
  if (create) {
    // Creation does not go through the search path: the file is made at the resolved name itself,
    // and an existing one is emptied.
    fd = ::open(platform::ResolvePath(name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) ReportError(1, "ResOpenResFile: Can't create file: %s\n", name);
  }
  if (fd < 0) ReportError(1, "ResOpenResFile: can't open file: %s\n", name);  // an unknown mode
  struct stat st {};
  // If fstat fails the size counts as 0, and ReadDirectory then refuses the file because no
  // directory fits in it.
  uint64_t fileSize = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;

  EditRecord* edit = nullptr;
  if (mode != 0 || keepEdit) {
    edit = new (std::nothrow) EditRecord;
    if (!edit) {
      ::close(fd);
      return kResEditNoMemory;
    }
  }
  Directory dir;
  // Comes before the slot is filled, so a refused file leaves neither a used slot nor installed
  // ids behind.
  if (!create && !ReadDirectory(fd, header, fileSize, &dir)) NotValid(fd, edit, name);

  FileSlot& f = s.slots[slot];
  f.fd = fd;
  f.edit = edit;
  f.fileSize = fileSize;
  f.name = name;
  // A created file has no items to install. Its header exists only in memory until ResCloseFile
  // writes it with the directory. `edit` is not null here, since only modes 2 and 3 create.
  if (create) {
    edit->state = 2;
    ResMakeHeader(edit->header, nullptr, 0);
    return slot;
  }
  if (edit) {
    edit->state = 0;
    std::memcpy(edit->header, header, kResHeaderSize);
    edit->dir = dir.entries;
    edit->dataOffset = dir.dataOffset;
    // Rounds up to a multiple of 128 with at least one entry to spare: 5 entries give 128, 127
    // give 128 and 128 give 256.
    edit->capacity = static_cast<uint32_t>((dir.entries.size() + 128) & ~size_t(127));
    edit->nextData = dir.dataEnd;
  }
  for (size_t i = 0; i < dir.entries.size(); ++i) {
    if (dir.entries[i].id == 0) {
      if (edit) edit->state |= 1;
      continue;
    }
    // Entries go in by directory order, so when an id occurs twice the later one wins.
    Install(dir.entries[i].id, dir.entries[i], dir.offsets[i], slot, readHooked);
  }
  return slot;
}

// Works on local data alone and so takes no lock. The path is resolved directly, not looked for
// along the resource search path.
bool ResFileIsValid(const char* path) {
  if (!path) return false;
  int fd = ::open(platform::ResolvePath(path).c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  uint8_t header[kResHeaderSize];
  Directory dir;
  bool ok = fstat(fd, &st) == 0 && ReadAt(fd, 0, header, sizeof header) &&
            std::memcmp(header, kResSignature, kResSignatureSize) == 0 &&
            ReadDirectory(fd, header, static_cast<uint64_t>(st.st_size), &dir);
  ::close(fd);
  return ok;
}

// The result points into the slot's own string and is good only while the file stays open.
const char* ResFileNameOf(uint32_t id) {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  if (id >= s.ids.size()) return nullptr;
  const int slot = s.ids[id].slot;
  if (slot < 0 || slot >= kResMaxFiles || s.slots[slot].fd < 0) return nullptr;
  return s.slots[slot].name.c_str();
}

// Stops once `most` ids are written, so a result equal to `most` can mean that more remain. Ids
// taken over by a later file are listed under that file's slot.
int ResSlotIds(int slot, uint32_t* ids, int most) {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  int n = 0;
  for (uint32_t id = 3; id < s.ids.size() && n < most; ++id)
    if (s.ids[id].slot == slot && slot >= 0) ids[n++] = id;
  return n;
}

void ResCloseFile(int slot) {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  if (slot < 0 || slot >= kResMaxFiles || s.slots[slot].fd < 0) return;
  FileSlot& f = s.slots[slot];
  if (EditRecord* edit = f.edit) {
    std::vector<uint8_t> dir(kResDirHeaderSize + edit->dir.size() * kResDirEntrySize);
    ResPut16(dir.data(), static_cast<uint16_t>(edit->dir.size()));
    ResPut32(dir.data() + 2, edit->dataOffset);
    for (size_t i = 0; i < edit->dir.size(); ++i)
      ResPutDirEntry(dir.data() + kResDirHeaderSize + i * kResDirEntrySize, edit->dir[i]);
    // The header is pointed at the new directory in memory first, but written to the file second.
    // If writing the directory fails, the header write is skipped and the file's header still
    // names the old place.
    ResPut32(edit->header + kResDirOffsetField, static_cast<uint32_t>(edit->nextData));
    if (!WriteAt(f.fd, edit->nextData, dir.data(), dir.size()) || !WriteAt(f.fd, 0, edit->header, kResHeaderSize))
      CriticalMsg("resource directory not written", "resacc", 0);
  }
  // Only ids this slot still holds are killed; those a later file took over stay. A version that
  // this file had overridden does not come back.
  for (uint32_t id = 3; id < s.ids.size(); ++id)
    if (s.ids[id].slot == slot) ResKill(id);
  delete f.edit;
  ::close(f.fd);
  f = FileSlot{};
}

// ---- locks and data ---------------------------------------------------------

void* ResLock(uint32_t id) {
  Guard lock(ResGlobalLock());
  if (ResLockHook hook = S().lockHook) hook(id);
  // Looked up after the hook has run, because a hook that opens a resource file could move the
  // table and leave an earlier pointer stale.
  IdEntry* e = Entry(id);
  if (!e) return nullptr;
  if (e->data) {
    // The first lock takes the data out of the cache, so a purge cannot free it while it is held.
    // Further locks find it already out.
    if (e->locks == 0) ResCacheRemove(id);
  } else {
    if (!Load(*e, id)) return nullptr;
    // ResDropData leaves the cache's item behind; a purge through it would
    // free the data now being locked.
    ResCacheRemove(id);
  }
  ++e->locks;
  return e->data;
}

void* ResLockWithData(uint32_t id, uint32_t user) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(id);
  if (!e) return nullptr;
  // Set before locking, and kept even if the lock then fails. An odd value makes the drop hook run
  // when this data is freed.
  e->user = user;
  return ResLock(id);
}

void ResUnlockById(uint32_t id) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(id);
  if (!e) {
    // The id's file is closed; holders of overridden data may remain.
    auto it = S().retired.find(id);
    if (it != S().retired.end() && it->second.locks > 0 && --it->second.locks == 0) FreeRetired(id);
    return;
  }
  if (e->locks == 0) {
    CriticalMsg("unlocking an unlocked resource", "resacc", 173);
    return;
  }
  // The last unlock frees overridden data first, then hands the current data to the cache, which
  // may free it from now on. An id overridden while locked may have no current data to add.
  if (--e->locks == 0) {
    FreeRetired(id);
    if (e->data) ResCacheAdd(id);
  }
}

// Gives the data without a lock. The pointer can go stale as soon as a purge runs, which an
// allocation may cause, so use it at once or take ResLock instead.
void* ResGet(uint32_t id) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(id);
  if (!e) return nullptr;
  if (!e->data) {
    if (!Load(*e, id)) return nullptr;
    ResCacheAdd(id);
  } else if (e->locks == 0) {
    // Only unlocked data is in the cache, so there is nothing to touch while the id is locked.
    ResCacheTouch(id);
  }
  return e->data;
}

void* ResExtract(uint32_t id, void* buffer) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(id);
  if (!e || !buffer || e->size == 0) return nullptr;
  // Data already loaded is copied as it stands, with any changes its holders made. Otherwise the
  // resource is read straight into the buffer, hooks included, and is neither kept nor cached.
  if (e->data) {
    std::memcpy(buffer, e->data, e->size);
    return buffer;
  }
  return ReadData(*e, id, static_cast<uint8_t*>(buffer)) ? buffer : nullptr;
}

void* ResExtractPart(uint32_t id, void* buffer, uint32_t offset, uint32_t length) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(id);
  if (!e || !buffer) return nullptr;
  // An offset into the data has to be the same offset into the file, which holds only for plainly
  // stored resources.
  if (e->flags & (kResFlagCompound | kResFlagLzw | kResFlagImplode)) return nullptr;
  if (uint64_t(offset) + length > e->size) return nullptr;
  if (e->data) {
    std::memcpy(buffer, static_cast<uint8_t*>(e->data) + offset, length);
    return buffer;
  }
  return ReadAt(S().slots[e->slot].fd, uint64_t(e->offset) + offset, buffer, length) ? buffer : nullptr;
}

// Takes the item from loaded data if there is any. Otherwise it reads just the count, two offsets
// and the item, without running read or type hooks and without loading the resource.
void* ResExtractItem(Ref ref, void* buffer, size_t bufferSize) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(ref >> 16);
  if (!e || !buffer || !(e->flags & kResFlagCompound)) return nullptr;
  uint32_t index = ref & 0xFFFF;
  uint32_t from, to, table;
  if (e->data) {
    auto* p = static_cast<uint8_t*>(e->data);
    if (index >= ResLe16(p)) return nullptr;
    from = ResLe32(p + 2 + 4 * index);
    to = ResLe32(p + 6 + 4 * index);
    table = static_cast<uint32_t>(ResCompoundTableSize(ResLe16(p)));
  } else {
    int fd = S().slots[e->slot].fd;
    uint8_t count[2], bounds[8];
    if (!ReadAt(fd, e->offset, count, 2) || index >= ResLe16(count)) return nullptr;
    size_t t = ResCompoundTableSize(ResLe16(count));
    // The two neighbouring offsets are read together. For item 3 they are the 8 bytes from 14 to
    // 21 of the resource.
    if (t > e->size || t > e->stored || !ReadAt(fd, uint64_t(e->offset) + 2 + 4 * index, bounds, 8)) return nullptr;
    table = static_cast<uint32_t>(t);
    from = ResLe32(bounds);
    to = ResLe32(bounds + 4);
  }
  // The table was not checked as a whole on the file path, so this item's bounds are checked here.
  // With a 14-byte table and an item from 50 to 80, Decode then skips 36 bytes and gives 30.
  if (from < table || to < from || to > e->size || to - from > bufferSize) return nullptr;
  auto* dest = static_cast<uint8_t*>(buffer);
  if (e->data) {
    std::memcpy(dest, static_cast<uint8_t*>(e->data) + from, to - from);
    return buffer;
  }
  // The coder skips the decoded bytes before the item.
  return Decode(*e, table, dest, to - from, from - table) ? buffer : nullptr;
}

// Frees the data whatever the lock count and leaves the id in place, to be read again on demand.
// It does not tell the cache, because the cache calls it while purging; ResDrop is the form that
// does both. Returns 1 if there was data.
int ResDropData(uint32_t id) {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  if (id >= s.ids.size()) return 0;
  IdEntry& e = s.ids[id];
  if (!e.data) return 0;
  e.locks = 0;
  if (s.dropHook && (e.user & 1)) {
    if (e.flags & kResFlagCompound) {
      for (uint32_t i = 0, n = ResLe16(static_cast<uint8_t*>(e.data)); i < n; ++i)
        s.dropHook(ItemIn(e.data, e.size, i, nullptr), e.user, id);
    } else {
      s.dropHook(e.data, e.user, id);
    }
  }
  void* data = e.data;
  e.data = nullptr;
  MemFree(data);
  return 1;
}

void ResDrop(uint32_t id) {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  if (id >= s.ids.size()) return;
  // Locked data is not in the cache, as ResLock took it out, so only unlocked data needs removing.
  if (s.ids[id].data && s.ids[id].locks == 0) ResCacheRemove(id);
  ResDropData(id);
}

void ResKill(uint32_t id) {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  if (id >= s.ids.size() || s.ids[id].slot < 0) return;
  // Holders of overridden data keep it past the id's end; their unlocks
  // are counted apart from now on.
  auto it = s.retired.find(id);
  // The count must be copied before ResDrop, which sets the entry's locks to 0. From here
  // ResUnlockById counts down this copy.
  if (it != s.retired.end()) it->second.locks = s.ids[id].locks;
  ResDrop(id);
  s.ids[id] = IdEntry{};
  if (it != s.retired.end() && it->second.locks == 0) FreeRetired(id);
}

// A range check only: an id that no file holds also passes while it lies within the table.
bool ResCheckId(uint32_t id) {
  Guard lock(ResGlobalLock());
  return id > 2 && id < S().ids.size();
}

void* RefLock(Ref ref) {
  Guard lock(ResGlobalLock());
  uint32_t id = ref >> 16;
  IdEntry* e = Entry(id);
  if (!e || !(e->flags & kResFlagCompound)) return nullptr;
  if (!ResLock(id)) return nullptr;
  // The item is looked up after locking, since only then is the table sure to be in memory. The
  // lock covers the whole resource, not just this item.
  uint8_t* item = ItemIn(e->data, e->size, ref & 0xFFFF, nullptr);
  if (!item) ResUnlockById(id);  // no such item: the lock is not kept
  return item;
}

void* RefGet(Ref ref) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(ref >> 16);
  if (!e || !(e->flags & kResFlagCompound)) return nullptr;
  void* data = ResGet(ref >> 16);
  return ItemIn(data, e->size, ref & 0xFFFF, nullptr);
}

uint32_t ResSize(uint32_t id) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(id);
  return e ? e->size : 0;
}

uint32_t RefSize(Ref ref) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(ref >> 16);
  uint32_t size = 0;
  // ItemIn gives null without data, so the size of an item is 0 until its resource is loaded.
  if (!e || !(e->flags & kResFlagCompound) || !ItemIn(e->data, e->size, ref & 0xFFFF, &size)) return 0;
  return size;
}

uint32_t ResLockCount(uint32_t id) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(id);
  return e ? e->locks : 0;
}

bool ResIsLoaded(uint32_t id) {
  Guard lock(ResGlobalLock());
  IdEntry* e = Entry(id);
  return e && e->data;
}

uint32_t ResIdTableSize() {
  Guard lock(ResGlobalLock());
  return static_cast<uint32_t>(S().ids.size());
}

ResDropHook ResSetDropHook(ResDropHook hook) {
  Guard lock(ResGlobalLock());
  ResDropHook previous = S().dropHook;
  S().dropHook = hook;
  return previous;
}

// There is one hook for each of the 256 possible type bytes, so the index needs no check. Null
// removes the hook, and the returned one lets the caller put it back. Data already loaded is not
// passed to the new hook.
ResTypeHook ResSetTypeHook(uint8_t type, ResTypeHook hook) {
  Guard lock(ResGlobalLock());
  ResTypeHook previous = S().typeHooks[type];
  S().typeHooks[type] = hook;
  return previous;
}

ResLockHook ResSetLockHook(ResLockHook hook) {
  Guard lock(ResGlobalLock());
  ResLockHook previous = S().lockHook;
  S().lockHook = hook;
  return previous;
}

ResReadHook ResSetReadHook(ResReadHook hook, const char* directory) {
  Guard lock(ResGlobalLock());
  ResReadHook previous = S().readHook;
  S().readHook = hook;
  // The directory matters only when a file is opened, but the hook is looked up at each read.
  // Items flagged earlier therefore call the new hook, or none if it is null.
  S().readHookDir = HookDir(directory);
  return previous;
}

// ---- the shared cache -------------------------------------------------------

void ResCacheAttach() {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  if (s.cache) return;
  SharedCacheClientDesc desc{&kResCacheClass, nullptr, ResCacheDropCallback, kSharedCacheNoCap,
                             kSharedCacheNoCap, 0};
  // Without a client the cache functions below do nothing. Unlocked data then simply stays in
  // memory until it is dropped or its file is closed.
  if (SharedCacheInstance()->AddClient(&desc, &s.cache) != S_OK) s.cache = nullptr;
  MemSetCap(AllocGetMemoryCap());
  MemSetOverCapCallback(MemOverCapPurge);
}

void ResCacheDetach() {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  // The allocator's callback goes first, so that no purge is started through it while the client
  // is being released.
  MemSetOverCapCallback(nullptr);
  if (s.cache) {
    s.cache->Release();
    s.cache = nullptr;
  }
}

void ResCacheAdd(uint32_t id) {
  Guard lock(ResGlobalLock());
  ResState& s = S();
  if (s.cache && id < s.ids.size()) s.cache->Add(id, 0, s.ids[id].size);
}

void ResCacheRemove(uint32_t id) {
  Guard lock(ResGlobalLock());
  if (ISharedCacheClient* c = S().cache) c->Remove(id, nullptr);
}

void ResCacheTouch(uint32_t id) {
  Guard lock(ResGlobalLock());
  if (ISharedCacheClient* c = S().cache) c->Touch(id);
}

// Called when the cache gives up an item; the key is the resource id. It uses ResDropData and not
// ResDrop, which would call back into the cache to remove the same item.
int ResCacheDropCallback(const SharedCacheFreeRecord* record) {
  ResDropData(record->key);
  return 0;
}

void MemOverCapPurgeReset() { g_smallBatch.store(0); }

size_t MemOverCapPurge(size_t requested, const MemCapStats* stats) {
  // Small requests go through in batches, so the cache is not purged for
  // every tiny allocation.
  if (requested < 1024 && requested != 1 && g_smallBatch.load() < 0x8000) {
    // Requests of 100 bytes pass until the total reaches 32768: the 328th brings it to 32800 and
    // the next one purges. A request of exactly 1 byte skips the batch and purges each time.
    g_smallBatch += requested;
    return 1;
  }
  g_smallBatch.store(0);
  Guard lock(ResGlobalLock());
  DebugLockEnter();
  size_t excess = stats->inUse > stats->cap ? stats->inUse - stats->cap : 0;
  // Asks for a tenth more than needed, within 10240 to 102400 bytes, so the next request does not
  // purge again at once. A request of 200000 adds 20000.
  size_t slack = requested / 10;
  if (slack < 10240) slack = 10240;
  if (slack > 102400) slack = 102400;
  size_t target = excess + requested + slack;
  if (target <= excess) target = excess;  // wrapped
  size_t freed = SharedCacheInstance()->Purge(target);
  // The purge freed too little, so the cap rises by the shortfall plus a sixteenth of the base.
  // With cap and base at 16777216, 100000 requested and 40000 freed, that makes 17885792, rounded
  // up to 17891328.
  if (requested > freed) {
    size_t cap = (requested - freed) + stats->cap + stats->baseCap / 16;
    // Moves up to a multiple of 16384; a value that is already one gains a full step.
    cap += 16384 - cap % 16384;
    // However often the cap is raised, it stays between the base cap and one and a half times
    // that.
    size_t most = stats->baseCap + stats->baseCap / 2;
    if (cap > most) cap = most;
    if (cap < stats->baseCap) cap = stats->baseCap;
    MemRaiseCap(cap);
  }
  DebugLockLeave();
  return freed;
}

bool ResRegister(IUnknown* registry) {
  if (!registry) return false;
  IAggregateMember* member = AggregateMemberCreate(nullptr, nullptr, AggregateNothing, AggregateNothing,
                                                   AggregateInit, AggregateEnd, AggregateNothing);
  if (!member) return false;
  AggregateMemberDesc desc{&IID_IRes, "Res", nullptr, member, 4096, nullptr};
  HRESULT hr = AggregateAdd(registry, &desc, 1);
  // Gives up this function's own reference, whether or not the registry accepted the member.
  member->Release();
  return hr == S_OK;
}
