// The texture cache: which bitmap lives in which device texture slot.  It
// measures what each texture size costs at start, loads bitmaps on their first
// use in a frame, evicts the least recently used slot of the same cost when
// the device is full, and falls back to freeing everything older than the
// current frame ("wrap mode").  It reaches the device only through a table of
// driver operations.  A cached bitmap carries flag 0x40 and its slot in its
// own cache_slot field; flag 0x80 marks a bitmap that cannot be a texture
// (drawn with the default bitmap).  Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "g2/canvas.h"

enum : std::uint8_t { BMF_CACHED = 0x40, BMF_NO_TEXTURE = 0x80 };

struct tex_cache_driver {
  int (*load)(int slot, gr_bitmap* bitmap);  // free texture memory after loading, or -1
  int (*release)(int slot);                  // free texture memory after releasing
  void (*select)(int slot);                  // a slot, -1 none, -2 pending
  int (*bytes_per_texel)();
  void (*slot_freed)(int slot);
  void (*flush)();
};

class tex_cache {
 public:
  explicit tex_cache(const tex_cache_driver* driver) : drv_(driver) {}
  void init(gr_bitmap* default_bitmap, int slots);
  void term();
  void begin_frame(int frame);
  void load(gr_bitmap* bitmap);
  void drop(gr_bitmap* bitmap);
  // The slot selected for drawing: a slot, -1 none, -2 pending.
  int use(gr_bitmap* bitmap);
  void complete_pending();
  int bytes_this_frame() const { return bytes_frame_; }

  // Measured cost of a texture (alpha table when the canvas fill is 3), or -1.
  int measured_cost(int w, int h, bool alpha) const;
  int cost(gr_bitmap* bitmap);
  // For tests.
  bool full() const { return full_; }
  bool wrapping() const { return wrap_; }
  int loads() const { return loads_; }
  int slots() const { return int(slot_bm_.size()); }
  gr_bitmap* slot_bitmap(int slot) const { return slot_bm_[std::size_t(slot)]; }
  int average_bytes() const { return average_; }

 private:
  void measure();
  bool bind(int slot, gr_bitmap* bitmap, int cost);
  void unlink(int slot);
  void free_slot(int slot);
  void free_all();
  void free_older();
  void evict(int cost);
  void touch(gr_bitmap* bitmap);
  static int log2_of(int v);

  const tex_cache_driver* drv_;
  std::vector<gr_bitmap*> slot_bm_;
  std::vector<int> last_use_;
  std::vector<bool> has_tex_;
  std::vector<int> slot_cost_;
  int costs_[2][9][9] = {};
  int frame_ = 0;
  int pos_ = 0;
  bool full_ = false, wrap_ = false;
  int bytes_frame_ = 0, average_ = 0;
  gr_bitmap* default_ = nullptr;
  gr_bitmap* pending_ = nullptr;
  int loads_ = 0;
};
