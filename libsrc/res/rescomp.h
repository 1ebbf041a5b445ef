// Resource compression: the program's own LZW coder (flag 0x01) and the
// data-compression library's implode format (flag 0x20), whose "implode" and
// "explode" entries this module serves as "implode.dll".
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A byte source: fills up to `max` bytes, returns the count; 0 at the end,
// below 0 on a read error.
using ResReadFn = int (*)(void* context, uint8_t* buffer, int max);

constexpr uint32_t kLzwResetCode = 16382;
constexpr uint32_t kLzwEndCode = 16383;
constexpr uint32_t kLzwLastEntry = 16381;

// Decodes an LZW stream into `dest`, dropping the first `skip` bytes and
// writing at most `limit` bytes (0: no limit), never more than `destSize`.
// Returns the decoder's count: the bytes written, one more when the limit
// stopped it; -1 for a damaged or truncated stream or no work area.
int64_t ResLzwDecode(ResReadFn read, void* context, uint8_t* dest, size_t destSize, uint32_t skip,
                     uint32_t limit);
int64_t ResLzwDecodeMemory(const uint8_t* source, size_t sourceSize, uint8_t* dest, size_t destSize,
                           uint32_t skip = 0, uint32_t limit = 0);
// The decoder's own output form: `control` (may be null) is called with 0
// before the first byte and 1 after the last (also after an error); `put`
// takes each byte written. Skip, limit and the result as ResLzwDecode's.
using ResLzwOutputFn = void (*)(void* sink, int phase);
using ResLzwPutFn = void (*)(void* sink, uint8_t byte);
int64_t ResLzwDecodeTo(ResReadFn read, void* context, ResLzwOutputFn control, ResLzwPutFn put, void* sink,
                       uint32_t skip, uint32_t limit);
// The encoder of the resource tools.
std::vector<uint8_t> ResLzwEncode(const uint8_t* data, size_t size);

// The decoders' shared work area: 0, or -1 when it cannot be allocated.
int ResDecodeWorkArea();
void ResDecodeWorkFree();

// The library's calling form. Results: 0 done, 1 bad dictionary size, 2 bad
// literal mode, 3 bad data, 4 aborted (the input ended before the end code).
constexpr unsigned kPkNoError = 0;
constexpr unsigned kPkInvalidDictSize = 1;
constexpr unsigned kPkInvalidMode = 2;
constexpr unsigned kPkBadData = 3;
constexpr unsigned kPkAbort = 4;
constexpr unsigned kPkBinary = 0;
constexpr unsigned kPkAscii = 1;
constexpr size_t kPkExplodeWorkSize = 12596;
constexpr size_t kPkImplodeWorkSize = 36312;
using PkReadFn = unsigned (*)(char* buffer, unsigned* size, void* param);
using PkWriteFn = void (*)(char* buffer, unsigned* size, void* param);
unsigned PkExplode(PkReadFn read, PkWriteFn write, char* work, void* param);
// `type` kPkBinary or kPkAscii; `dictSize` 1024, 2048 or 4096.
unsigned PkImplode(PkReadFn read, PkWriteFn write, char* work, void* param, unsigned* type,
                   unsigned* dictSize);

// Memory forms for the tools and tests.
std::vector<uint8_t> PkImplodeBuffer(const uint8_t* data, size_t size, unsigned type = kPkBinary,
                                     unsigned dictSize = 4096);
// The result code; `out` gets what was written.
unsigned PkExplodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

// Announces the two entries of "implode.dll" to the on-demand binder.
void ResProvideImplode();
// Expands an implode stream through the bound "explode": drops `skip` bytes,
// writes `length` bytes. Returns the bytes written, 0 on failure.
size_t ResExplode(ResReadFn read, void* context, uint8_t* dest, size_t length, uint32_t skip);
