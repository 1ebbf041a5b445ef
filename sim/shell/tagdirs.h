// Tag directories: one file that packs many named blocks (terrain tiles,
// model textures), with a reader and a writer sharing one interface, and the
// four directory slots the simulator reads blocks from by name.
//
// File layout (little-endian): a 272-byte header {u32 directory offset,
// u32 version 0, u32 version 1, 256 reserved bytes, DE AD BE EF}; the blocks,
// each a 34-byte header {name[22], u32 version 0, u32 version 1, u32 0}
// followed by its data; at the directory offset a u32 entry count and the
// 30-byte entries {name[22], u32 block header offset, u32 data size}.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "comtools/comtools.h"

extern const GUID IID_ITagFile;  // 0x38

constexpr uint32_t kTagHeaderSize = 272;
constexpr uint32_t kTagBlockHeaderSize = 34;
constexpr uint32_t kTagEntrySize = 30;
constexpr uint32_t kTagNameSize = 22;  // 21 characters and a NUL
constexpr int kTagDirSlots = 4;

struct TagVersion {
  uint32_t word0 = 0;
  uint32_t word1 = 0;
};
// Word 0 first, then word 1, as signed differences: <0, 0, >0.
int TagVersionCompare(TagVersion a, TagVersion b);
constexpr TagVersion kTagFileVersion = {0, 1};

struct TagFileEntry {
  char name[kTagNameSize];
  uint32_t offset;  // of the block header
  uint32_t size;    // of the data, without its header
};

class TagFile : public IUnknown {
 public:
  virtual TagVersion GetVersion() = 0;
  virtual bool IsWritable() = 0;
  // Reader: opens the named block when `version` is not older than the
  // block's, and hands the block's version back. Writer: starts a new block
  // with that version (null: {0, 0}). 0 or E_FAIL.
  virtual HRESULT OpenBlock(const char* name, TagVersion* version) = 0;
  virtual HRESULT CloseBlock() = 0;  // E_FAIL when no block is current
  virtual const TagFileEntry* CurrentBlock() = 0;
  virtual uint32_t BlockSize(const char* name) = 0;  // 0 when absent
  // Origins: 0 the data start, 1 the current position, 2 the data end.
  virtual HRESULT Seek(int64_t offset, int origin) = 0;
  virtual int64_t Tell() = 0;
  virtual int64_t Remaining() = 0;
  virtual int32_t Read(void* buffer, int32_t count) = 0;         // -1 on a writer
  virtual int32_t Write(const void* data, int32_t count) = 0;    // -1 on a reader
  virtual int32_t Transfer(void* buffer, int32_t count) = 0;     // Read or Write
  virtual ~TagFile() = default;
};

// Mode 0 opens for reading (null for a missing, truncated or foreign file,
// with the fault in `why`), mode 1 creates for writing; the writer's last
// Release writes the directory and the header. Other modes give null.
TagFile* TagFileOpen(const char* fileName, int mode, std::string* why = nullptr);
// The entries of a reader, in directory order.
std::vector<TagFileEntry> TagFileList(TagFile* file);

// The simulator's slots. Names are matched lower-cased.
// Slot 0..3, or -1; a file that is there but is not a whole tag directory is
// named once on the debug log and stderr with its fault.
int TagDirOpen(const char* fileName);
int TagDirClose(int slot);             // -1 for a slot that is not open
// Reads the named block from `offset` into *buffer (a new MemAlloc block when
// *buffer is null). *size in: the most to read (0 all); out: the count read,
// or -1 when the block is absent. Returns the buffer, or null.
void* TagDirRead(int slot, const char* name, void** buffer, int32_t* size, int32_t offset);
int32_t TagDirSize(int slot, const char* name);  // -1 when absent
// Closes every slot and sets the expected block version back to {0, 0}.
void TagDirReset();
