// Resource files: numbered items of "*.res" files in one global id table,
// read on demand, decompressed, locked, and kept in the shared cache once
// unlocked. Items of compound resources are reached by a `Ref`.
#pragma once
#include <cstddef>
#include <cstdint>

#include "comtools/comtools.h"
#include "qmalloc/qmalloc.h"
#include "res/resfile.h"

constexpr int kResMaxFiles = 32;
constexpr int kResEditNoMemory = -4;

// id << 16 | item index.
using Ref = uint32_t;
constexpr Ref MakeRef(uint16_t id, uint16_t item) { return uint32_t(id) << 16 | item; }

void ResSystemInit();
void ResSystemTerm();
bool ResAddSearchPath(const char* list);
// Empties the resource search path (the language piles rebuild it).
void ResFreeSearchPath();
// The path of `name` found over the resource search path; false when missing.
bool ResFindFile(const char* name, char* buffer, int length);

// Mode 0 reads; 1 opens for change; 2 also creates a missing file; 3 creates.
// Returns the slot; kResEditNoMemory when the edit record cannot be had. A
// missing, invalid or uncreatable file and a full table are fatal.
int ResOpenResFile(const char* name, int mode, bool keepEdit);
void ResCloseFile(int slot);
// Checks a file as ResOpenResFile does, without ending the program (tools).
bool ResFileIsValid(const char* path);
// The name an open file holding `id` was opened by, or null (for messages).
const char* ResFileNameOf(uint32_t id);
// The ids a slot holds, in id order (tools).
int ResSlotIds(int slot, uint32_t* ids, int most);

void* ResLock(uint32_t id);
void* ResLockWithData(uint32_t id, uint32_t user);
void ResUnlockById(uint32_t id);
void* ResGet(uint32_t id);
// The whole resource (decompressed) into `buffer`, which holds ResSize bytes.
void* ResExtract(uint32_t id, void* buffer);
// Part of a resource that is neither compound nor compressed.
void* ResExtractPart(uint32_t id, void* buffer, uint32_t offset, uint32_t length);
// One item of a compound resource straight from its file; `bufferSize`
// bounds the copy. Null when the item does not fit or cannot be read.
void* ResExtractItem(Ref ref, void* buffer, size_t bufferSize);
int ResDropData(uint32_t id);
void ResDrop(uint32_t id);
void ResKill(uint32_t id);
bool ResCheckId(uint32_t id);

void* RefLock(Ref ref);  // release with ResUnlockById(ref >> 16)
void* RefGet(Ref ref);

// Size in memory of a resource (0 when there is none) and of a loaded item.
uint32_t ResSize(uint32_t id);
uint32_t RefSize(Ref ref);
uint32_t ResLockCount(uint32_t id);
bool ResIsLoaded(uint32_t id);
uint32_t ResIdTableSize();

using ResDropHook = void (*)(void* data, uint32_t user, uint32_t id);
using ResTypeHook = void (*)(void* data, uint32_t size);
ResDropHook ResSetDropHook(ResDropHook hook);
ResTypeHook ResSetTypeHook(uint8_t type, ResTypeHook hook);
// The id of the resource whose type hook is running (for its messages).
uint32_t ResLoadingId();
// Called by ResLock (and so RefLock) with the id before anything else.
using ResLockHook = void (*)(uint32_t id);
ResLockHook ResSetLockHook(ResLockHook hook);
// Called after every read of a resource whose file was opened from
// `directory` of the resource path ("" or null: found by its bare name); its
// items carry flag 0x10. Applies to files opened after it is set.
using ResReadHook = void (*)(uint32_t size, uint32_t id);
ResReadHook ResSetReadHook(ResReadHook hook, const char* directory);

// The resources' client of the shared cache.
void ResCacheAttach();
void ResCacheDetach();
void ResCacheAdd(uint32_t id);
void ResCacheRemove(uint32_t id);
void ResCacheTouch(uint32_t id);
struct SharedCacheFreeRecord;
int ResCacheDropCallback(const SharedCacheFreeRecord* record);

// The allocator's over-cap callback: purges the shared cache and raises the cap
// when that frees too little.
size_t MemOverCapPurge(size_t requested, const MemCapStats* stats);
void MemOverCapPurgeReset();  // forgets the batch of small requests

// The "Res" module member of the registry (order 4096).
bool ResRegister(IUnknown* registry);
