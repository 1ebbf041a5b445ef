/*
 * Binds bitmaps to device slots in three states. While filling, pos_ walks up the slots; when
 * full, evict() points pos_ at a slot to reuse; when wrapping, pos_ walks again past slots used in
 * this frame until the next frame frees everything. use() either selects a cached bitmap or leaves
 * it pending, and complete_pending() then loads and selects it. Slots hold plain pointers, so a
 * bitmap must be dropped before it is destroyed.
 */
#include "qmd3d/tex_cache.h"

#include <algorithm>

namespace {
bool fill_is_alpha() {
  const gr_canvas* c = gr_get_canvas();
  return c && c->fill == FILL_BLEND;
}
}  // namespace

// Accepts powers of two from 1 to 256 and gives 0 to 8, the indices of the cost table. 48 gives -1
// since 48 & 47 is 32, and 512 gives -1 since its logarithm is 9.
int tex_cache::log2_of(int v) {
  if (v <= 0 || (v & (v - 1))) return -1;
  int l = 0;
  while ((1 << l) < v) ++l;
  return l <= 8 ? l : -1;
}

void tex_cache::init(gr_bitmap* default_bitmap, int slots) {
  slot_bm_.assign(std::size_t(slots), nullptr);
  last_use_.assign(std::size_t(slots), 0);
  has_tex_.assign(std::size_t(slots), false);
  slot_cost_.assign(std::size_t(slots), 0);
  frame_ = pos_ = bytes_frame_ = average_ = loads_ = 0;
  full_ = wrap_ = false;
  default_ = default_bitmap;
  pending_ = nullptr;
  measure();
}

void tex_cache::term() {
  free_all();
  slot_bm_.clear();
  last_use_.clear();
  has_tex_.clear();
  slot_cost_.clear();
  pending_ = default_ = nullptr;
}

// Loads a bitmap of every size into slot 0: the cost is what the device's
// free memory drops by.  Once with the alpha format (canvas fill 3) and once
// with the plain one.
void tex_cache::measure() {
  if (slot_bm_.empty()) return;
  gr_canvas* c = gr_get_canvas();
  const std::int32_t fill = c ? c->fill : 0;
  std::vector<std::uint8_t> pixels(256 * 256, 1);
  for (int alpha = 0; alpha < 2; ++alpha) {
    if (c) c->fill = alpha ? FILL_BLEND : FILL_COPY;
    for (int wl = 0; wl < 9; ++wl)
      for (int hl = 0; hl < 9; ++hl) {
        // With no canvas there is no fill to switch, so the plain costs, measured in the first
        // pass, serve for both.
        if (!c && alpha) {
          costs_[alpha][wl][hl] = costs_[0][wl][hl];
          continue;
        }
        gr_bitmap bm;
        gr_init_bitmap(&bm, pixels.data(), BMT_FLAT8, 0, 1 << wl, 1 << hl);
        const int loaded = drv_->load(0, &bm);
        if (loaded < 0) {
          costs_[alpha][wl][hl] = -1;
          continue;
        }
        const int released = drv_->release(0);
        // Free memory after the release minus free memory after the load.
        costs_[alpha][wl][hl] = released - loaded;
      }
  }
  if (c) c->fill = fill;
}

int tex_cache::measured_cost(int w, int h, bool alpha) const {
  const int wl = log2_of(w), hl = log2_of(h);
  if (wl < 0 || hl < 0) return -1;
  return costs_[alpha ? 1 : 0][wl][hl];
}

// A size with no measured cost marks the bitmap for good, as nothing here clears the flag. 48 x 48
// then counts as 2304.
int tex_cache::cost(gr_bitmap* bm) {
  const int c = measured_cost(bm->w, bm->h, fill_is_alpha());
  if (c >= 0) return c;
  bm->flags |= BMF_NO_TEXTURE;
  return bm->w * bm->h;
}

// A failed load changes nothing, so load() can try again. A bitmap that cannot be a texture still
// takes a slot, without a device load.
bool tex_cache::bind(int slot, gr_bitmap* bm, int cost) {
  const bool loadable = !(bm->flags & BMF_NO_TEXTURE);
  if (loadable) {
    if (drv_->load(slot, bm) < 0) return false;
    ++loads_;
  }
  const std::size_t s = std::size_t(slot);
  slot_bm_[s] = bm;
  has_tex_[s] = loadable;
  slot_cost_[s] = cost;
  bm->cache_slot = std::int16_t(slot);
  bm->flags |= BMF_CACHED;
  bytes_frame_ += cost;
  return true;
}

// Detaches the bitmap but leaves its texture in device memory. A last use of -1 marks such a slot,
// which evict() then sees as the oldest of its cost.
void tex_cache::unlink(int slot) {
  const std::size_t s = std::size_t(slot);
  gr_bitmap* bm = slot_bm_[s];
  if (!bm) return;
  bm->flags &= std::uint8_t(~BMF_CACHED);
  bm->cache_slot = -1;
  slot_bm_[s] = nullptr;
  last_use_[s] = -1;
  if (bm->flags & BMF_NO_TEXTURE) has_tex_[s] = false;
  else drv_->slot_freed(slot);
}

void tex_cache::free_slot(int slot) {
  const std::size_t s = std::size_t(slot);
  unlink(slot);
  // Back to 0, the mark of an untouched slot, at which the scan in evict() stops.
  last_use_[s] = 0;
  if (has_tex_[s]) {
    drv_->release(slot);
    has_tex_[s] = false;
  }
}

void tex_cache::free_all() {
  if (slot_bm_.empty()) return;
  drv_->flush();
  for (int i = 0; i < slots(); ++i) free_slot(i);
  full_ = wrap_ = false;
  pos_ = 0;
}

void tex_cache::free_older() {
  for (int i = 0; i < slots(); ++i)
    if (last_use_[std::size_t(i)] != frame_) free_slot(i);
}

void tex_cache::evict(int cost) {
  int best = -1;
  for (int i = 0; i < slots(); ++i) {
    const std::size_t s = std::size_t(i);
    if (!slot_bm_[s] && last_use_[s] != -1) break;
    if (slot_cost_[s] != cost) continue;
    if (cost == 0) {
      if (!has_tex_[s] || (slot_bm_[s] && (slot_bm_[s]->flags & BMF_NO_TEXTURE))) {
        best = i;
        break;
      }
      continue;
    }
    // Two frames must lie between: in frame 4 a slot last used in frame 1 qualifies, in frame 2 it
    // does not.
    if (has_tex_[s] && last_use_[s] <= frame_ - 2 && (best < 0 || last_use_[s] < last_use_[std::size_t(best)])) best = i;
  }
  if (best >= 0) {
    free_slot(best);
    pos_ = best;
    return;
  }
  // Nothing suitable was found, so wrap mode begins: everything not used in this frame goes and
  // the walk restarts at slot 0.
  drv_->flush();
  wrap_ = true;
  full_ = false;
  pos_ = 0;
  for (int i = 0; i < slots(); ++i)
    if (last_use_[std::size_t(i)] != frame_) free_slot(i);
}

void tex_cache::load(gr_bitmap* bm) {
  if (!bm || slot_bm_.empty()) return;
  // Must come before the eviction, because cost() may set the flag that the next line reads.
  const int c = cost(bm);
  if (full_) evict((bm->flags & BMF_NO_TEXTURE) ? 0 : c);
  // Each way round frees more; after everything was freed a texture that
  // still does not load can never be one.
  for (int tries = 0;; ++tries) {
    if (wrap_)
      while (pos_ < slots() && last_use_[std::size_t(pos_)] == frame_) ++pos_;
    if (pos_ >= slots()) {
      free_all();
      continue;
    }
    if (bind(pos_, bm, c)) break;
    // Once flagged, the next bind() skips the device and succeeds, which ends the loop.
    if (tries > 3) {
      bm->flags |= BMF_NO_TEXTURE;
      continue;
    }
    if (full_) {
      drv_->flush();
      free_older();
      wrap_ = true;
      full_ = false;
      pos_ = 0;
    } else if (!wrap_) {
      full_ = true;
      evict(c);
    } else {
      free_all();
    }
  }
  if (!full_ && !wrap_) {
    ++pos_;
    // Holds back the last slot: with 1024 slots the cache is full after 1023 binds, and wrap mode
    // takes the remaining one.
    if (pos_ >= slots() - 1) full_ = true;
  } else if (wrap_) {
    ++pos_;
  }
}

void tex_cache::touch(gr_bitmap* bm) {
  // Stamped first, so that loading the default bitmap below does not free this slot as an older
  // one.
  last_use_[std::size_t(bm->cache_slot)] = frame_;
  if (bm->flags & BMF_NO_TEXTURE) {
    // Drawn with the default bitmap, loaded first when needed.
    if (default_ && default_ != bm) {
      if (!(default_->flags & BMF_CACHED)) load(default_);
      if (default_->flags & BMF_CACHED) {
        last_use_[std::size_t(default_->cache_slot)] = frame_;
        drv_->select(default_->cache_slot);
        return;
      }
    }
    drv_->select(-1);
    return;
  }
  drv_->select(bm->cache_slot);
}

int tex_cache::use(gr_bitmap* bm) {
  if (!bm) {
    drv_->select(-1);
    return -1;
  }
  if (bm->flags & BMF_CACHED) {
    touch(bm);
    return (bm->flags & BMF_NO_TEXTURE) ? (default_ && (default_->flags & BMF_CACHED) ? default_->cache_slot : -1)
                                        : bm->cache_slot;
  }
  // Loading waits until complete_pending(), so a bitmap replaced by another before drawing costs
  // no load.
  pending_ = bm;
  drv_->select(-2);
  return -2;
}

void tex_cache::complete_pending() {
  gr_bitmap* bm = pending_;
  pending_ = nullptr;
  if (!bm) {
    drv_->select(-1);
    return;
  }
  load(bm);
  if (bm->flags & BMF_CACHED) touch(bm);
  else drv_->select(-1);
}

void tex_cache::drop(gr_bitmap* bm) {
  if (!bm || !(bm->flags & BMF_CACHED) || bm->cache_slot < 0 || bm->cache_slot >= slots() ||
      slot_bm_[std::size_t(bm->cache_slot)] != bm)
    return;
  // Outside wrap mode the texture stays on the device until its slot is evicted or freed.
  if (wrap_) {
    drv_->flush();
    free_slot(bm->cache_slot);
  } else {
    unlink(bm->cache_slot);
  }
}

void tex_cache::begin_frame(int frame) {
  if (frame != frame_) {
    // A running average with weight 1/8 for the last frame: 4096 bytes after an average of 0 give
    // 512.
    average_ = (bytes_frame_ + 7 * average_) >> 3;
    bytes_frame_ = 0;
    if (wrap_) free_all();
    frame_ = frame;
  }
  if (default_) {
    // Loads the default bitmap if needed and stamps it for this frame, which keeps free_older()
    // away from it.
    if (use(default_) == -2) complete_pending();
  }
}
