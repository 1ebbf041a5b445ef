/*
 * Keeps the 256-colour palette in the shared state, as byte triples and as packed words, and sends
 * changed ranges to the device. Gamma is applied only to the copy being sent, so the stored
 * colours stay uncorrected and repeated uploads do not compound it. Inverse palettes are computed
 * into the caller's buffer and have to be set separately. Inverse and shade tables are held by
 * pointer, so they must outlive their use.
 */
#include "g2/palette.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "g2/internal.h"

uint32_t gr_pack_rgb(uint8_t c0, uint8_t c1, uint8_t c2) {
  return static_cast<uint32_t>(c1) << 13 | static_cast<uint32_t>(c0) << 2 | static_cast<uint32_t>(c2) << 24;
}

// Keeps a range inside the 256 entries; false when nothing is left.
static bool clamp_range(int& start, int& count) {
  if (count <= 0 || start >= 256) return false;
  // Entries below 0 come off the front: start -2 with count 5 becomes start 0 with count 3.
  if (start < 0) {
    count += start;
    start = 0;
  }
  count = std::min(count, 256 - start);
  return count > 0;
}

static void upload(int start, int count, const uint8_t* rgb) {
  const G2State& s = g2();
  if (s.dev_ops && s.dev_ops->set_palette) s.dev_ops->set_palette(start, count, rgb);
}

static void upload_gamma(int start, int count) {
  G2State& s = g2();
  // Only the requested entries are filled and passed on. The range must already be clamped,
  // because it indexes these 768 bytes directly.
  std::array<uint8_t, 768> scratch;
  for (int i = start * 3; i < (start + count) * 3; ++i) scratch[i] = s.gamma[s.cur_pal[i]];
  upload(start, count, scratch.data() + start * 3);
}

void gr_set_pal(int start, int count, const uint8_t* rgb) {
  const int first = start;
  // A range reaching past the palette is cut at its end.
  if (!rgb || !clamp_range(start, count)) return;
  G2State& s = g2();
  // Skips the colours cut off the front: a start of -2 moves rgb on by 6 bytes, so entry 0 gets
  // the third colour.
  rgb += (start - first) * 3;
  std::memcpy(s.cur_pal + start * 3, rgb, static_cast<size_t>(count) * 3);
  for (int i = start; i < start + count; ++i)
    s.pal_packed[i] = gr_pack_rgb(s.cur_pal[3 * i], s.cur_pal[3 * i + 1], s.cur_pal[3 * i + 2]);
  if (s.gamma_on) upload_gamma(start, count);
  else upload(start, count, s.cur_pal + start * 3);
}

// A changed gamma rebuilds the table even when the range is empty. The upload is corrected whether
// or not the gamma switch is on.
void gr_set_pal_gamma(int start, int count, fix gamma) {
  G2State& s = g2();
  if (gamma != s.gamma_value) {
    for (int i = 0; i < 256; ++i) {
      const fix x = static_cast<fix>((i * 65536) / 255);
      const fix y = FixPow(x, gamma);
      const int64_t v = (static_cast<int64_t>(y) * 255 + 0x8000) >> 16;
      s.gamma[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
    s.gamma_value = gamma;
  }
  if (clamp_range(start, count)) upload_gamma(start, count);
}

const uint8_t* gr_get_pal() { return g2().cur_pal; }
const uint32_t* gr_get_pal_packed() { return g2().pal_packed; }
// Sends nothing to the device; the next gr_set_pal follows the new setting.
void gr_set_gamma_switch(bool on) { g2().gamma_on = on; }
bool gr_get_gamma_switch() { return g2().gamma_on; }
const uint8_t* gr_get_gamma_table() { return g2().gamma; }

int gr_make_inverse_pal(const uint32_t* packed, uint8_t* out) {
  std::unique_ptr<uint32_t[]> dist(new (std::nothrow) uint32_t[GR_INVERSE_PAL_SIZE]);
  std::unique_ptr<uint8_t[]> map(new (std::nothrow) uint8_t[GR_INVERSE_PAL_SIZE]);
  if (!dist || !map) return -1;
  // Exceeds the largest real distance, 3 * 252 * 252 = 190512, so colour 0 first claims every
  // cell.
  std::fill_n(dist.get(), GR_INVERSE_PAL_SIZE, 0xFFFFFFFFu);
  std::fill_n(map.get(), GR_INVERSE_PAL_SIZE, uint8_t{0});
  // Every palette colour in index order claims the cells (centres at 8k + 4)
  // that it is strictly nearer to than any before it, so ties keep the lower
  // index. Distances step incrementally along each line of cells.
  for (int i = 0; i < 256; ++i) {
    const int c0 = (packed[i] >> 2) & 0xFF, c1 = (packed[i] >> 13) & 0xFF, c2 = (packed[i] >> 24) & 0xFF;
    for (int k2 = 0; k2 < 32; ++k2) {
      const int d2 = c2 - (8 * k2 + 4);
      for (int k1 = 0; k1 < 32; ++k1) {
        const int d1 = c1 - (8 * k1 + 4);
        const uint32_t base = static_cast<uint32_t>(d2 * d2 + d1 * d1);
        int d0 = c0 - 4;
        uint32_t d = base + static_cast<uint32_t>(d0 * d0);
        // A cell's index is k2 * 1024 + k1 * 32 + k0, which puts c0 in the low five bits.
        uint32_t* dl = dist.get() + (k2 * 32 + k1) * 32;
        uint8_t* ml = map.get() + (k2 * 32 + k1) * 32;
        for (int k0 = 0; k0 < 32; ++k0) {
          if (d < dl[k0]) {
            dl[k0] = d;
            ml[k0] = static_cast<uint8_t>(i);
          }
          // (d0 - 8)^2 = d0^2 - 16 d0 + 64
          d = d - static_cast<uint32_t>(16 * d0) + 64;
          // Must come after the step of d, which needs the old d0: from 10, d goes 100 - 160 + 64
          // = 4, the square of the new d0, 2.
          d0 -= 8;
        }
      }
    }
  }
  std::memcpy(out, map.get(), GR_INVERSE_PAL_SIZE);
  return 0;
}

void gr_set_inverse_pal(const uint8_t* table) { g2().inverse_pal = table; }
const uint8_t* gr_get_inverse_pal() { return g2().inverse_pal; }

void gr_set_shade_table(const void* table, int levels) {
  G2State& s = g2();
  s.shade_table = table;
  // A count of zero or less becomes 16, so the stored count is positive.
  s.shade_levels = levels > 0 ? levels : 16;
}
const void* gr_get_shade_table() { return g2().shade_table; }
int gr_get_shade_levels() { return g2().shade_levels; }
