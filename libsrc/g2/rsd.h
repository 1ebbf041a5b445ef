// Run-length sprites: bitmaps of type 4 whose pixels are a stream of 8-bit
// indices with transparent gaps (stream format in docs/fonts-and-sprites.md).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "g2/canvas.h"

// Header flag: the converted bitmap is translucent 8-bit (type 9).
constexpr uint8_t BMF_RSD_TRANS8 = 0x02;

// Flattens a sprite into the shared scratch buffer: 2 when the source is not
// a sprite, 1 when the buffer is too small and may not grow, else 0 with `out`
// describing the buffer (valid until the next conversion).
int rsd_convert(const gr_bitmap* sprite, gr_bitmap* out);
// Whether the scratch buffer may be allocated or enlarged on demand (on).
void rsd_set_scratch_grow(bool allowed);
// Releases the scratch buffer (tests; the 2D system's end).
void rsd_free_scratch();

// Bytes of a stream that decodes w x h pixels (or reaches its end opcode)
// without leaving `size` bytes; -1 when it runs past them.
long rsd_stream_size(const uint8_t* stream, size_t size, long pixels);
// The stream of w x h indices, `transparent` (-1: none) as gaps, ending in the
// end opcode; it decodes back to the source with the gaps as 0.
std::vector<uint8_t> rsd_encode(const uint8_t* pixels, int w, int h, int transparent);

// Scaled drawing and texturing take a sprite as its flattened bitmap: *bm is
// replaced by `tmp` when it is a sprite; false when the conversion failed.
bool rsd_flat_source(const gr_bitmap** bm, gr_bitmap* tmp);

// Fill the type-4 entries of the flat drivers' blit tables and give the
// clipping blitter of type 4.
void rsd_fill_blits8(gr_blit_fn* table);
void rsd_fill_blits16(gr_blit_fn* table);
void rsd_clip_blit(const gr_bitmap* bm, int x, int y, int outcode, gr_blit_fn blitter);
