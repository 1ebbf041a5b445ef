/*
 * Keeps the display page, the off-screen page, the palette and the saved overlays in one state,
 * and takes each drawn page through them. ScreenPageBegin chooses the canvas and puts back the
 * overlays of key 1; ScreenPageEnd closes the hardware scene, copies the off-screen page to the
 * display unless flipping, and then sends a queued palette. The two must be called in pairs,
 * because while flipping the lock taken by the first is released by the second. Changing the
 * device drops the mode, so ScreenSetMode must follow it before anything is drawn.
 */
#include "shell/screen.h"

#include <cstring>

#include "dev2d/gfx.h"
#include "dispdev/dispdev.h"
#include "g2/canvas.h"
#include "g2/palette.h"
#include "g2/screen.h"
#include "gameshel/gameshel.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/qmd3d_hw.h"

namespace {

struct ScreenState {
  IGameShell* shell = nullptr;
  IDisplayDevice* device = nullptr;
  int kind = -1;
  bool flip = false;
  // Compared by address, not by the GUID's contents, when a device change is asked for.
  const GUID* d3dDevice = nullptr;
  int mode = -1;
  gr_canvas* display = nullptr;
  gr_canvas* offscreen = nullptr;
  // The flip setting in force; it is taken over from flip when a mode is set.
  bool flipping = false;
  int page = 0;
  int locks = 0;
  uint8_t palette[768] = {};
  uint8_t queued[768] = {};
  bool paletteQueued = false;
  bool cursorHidden = false;
  bool hardware3D = false;
  int scenes = 0;
  int sceneFrame = 0;  // frame number handed to the hardware scene
  int32_t savedLocks = 0;
  ScreenOverlay* persistent = nullptr;
  // One list for each flipped page, since a page must get back what was saved from it and not from
  // the other one.
  ScreenOverlay* pages[2] = {nullptr, nullptr};
  void (*cursorHook)(int) = nullptr;
};
ScreenState g_screen;

void FreeCanvases() {
  if (g_screen.display) gr_free_canvas(g_screen.display);
  if (g_screen.offscreen) gr_free_canvas(g_screen.offscreen);
  g_screen.display = g_screen.offscreen = nullptr;
}

void FreeOverlay(ScreenOverlay* o) {
  // An overlay made without a copy points into its source's pixels, which are not its to free.
  if (o->ownsPixels) gr_free(o->bitmap.bits);
  delete o;
}

void FreeList(ScreenOverlay** list) {
  while (*list) {
    ScreenOverlay* next = (*list)->next;
    FreeOverlay(*list);
    *list = next;
  }
}

int PixelBytes(const gr_bitmap& bm) { return bm.type == BMT_FLAT16 ? 2 : bm.type == BMT_FLAT24 ? 3 : 1; }

}  // namespace

// Row-by-row copy of `source` into `dest` at (x, y), cut to the destination.
void ScreenCopyBitmap(const gr_bitmap& source, gr_bitmap& dest, int x, int y) {
  if (!source.bits || !dest.bits) return;
  // An area saved in another mode's pixel size (a cursor's overlay kept past
  // a mode change) would be read past its end.
  if (PixelBytes(source) != PixelBytes(dest)) return;
  int bytes = PixelBytes(dest);
  int w = source.w, h = source.h;
  // A negative position is refused, not cut; only the right and bottom edges are. At x = 600 on a
  // page 640 wide, a source 64 wide is cut to 40.
  if (x < 0 || y < 0) return;
  if (x + w > dest.w) w = dest.w - x;
  if (y + h > dest.h) h = dest.h - y;
  if (w <= 0 || h <= 0) return;
  // Whole pages of equal rows (the page copy) are one block.
  if (x == 0 && source.row == dest.row && static_cast<size_t>(w) * bytes == source.row) {
    // One block is possible because the rows hold no padding and start at the left edge; h has
    // already been cut to the destination.
    std::memcpy(dest.bits + static_cast<size_t>(y) * dest.row, source.bits, static_cast<size_t>(source.row) * h);
    return;
  }
  for (int row = 0; row < h; ++row)
    std::memcpy(dest.bits + static_cast<size_t>(y + row) * dest.row + static_cast<size_t>(x) * bytes,
                source.bits + static_cast<size_t>(row) * source.row, static_cast<size_t>(w) * bytes);
}

namespace {

void ClearCanvas(gr_canvas* canvas) {
  if (!canvas || !canvas->bm.bits) return;
  int bytes = PixelBytes(canvas->bm);
  for (int row = 0; row < canvas->bm.h; ++row)
    std::memset(canvas->bm.bits + static_cast<size_t>(row) * canvas->bm.row, 0,
                static_cast<size_t>(canvas->bm.w) * bytes);
}

}  // namespace

void ScreenAttach(IGameShell* shell, IDisplayDevice* device, int kind) {
  g_screen.shell = shell;
  g_screen.device = device;
  g_screen.kind = kind;
  g_screen.flip = false;
  g_screen.d3dDevice = nullptr;
}

int ScreenSetDevice(int kind, bool flip, const GUID* device) {
  ScreenState& s = g_screen;
  if (kind == s.kind && flip == s.flip && device == s.d3dDevice) return 0;
  // The canvases go and the 2D library is closed before the device changes kind; the library is
  // opened again on the changed device.
  ScreenSetMode(-1, false);
  GfxClose();
  if (s.device)
    s.device->SetKindInternal(static_cast<uint8_t>(kind), (flip ? kDisplayOptFlipChain : 0) | (device ? kDisplayOpt3D : 0), device);
  GfxOpen();
  s.kind = kind;
  s.flip = flip;
  s.d3dDevice = device;
  return 0;
}

int ScreenSetMode(int mode, bool keepPalette) {
  ScreenState& s = g_screen;
  if (mode == s.mode) return 0;
  s.mode = mode;
  FreeCanvases();
  // The way to drop a mode: the canvases are already freed, and -1 is the normal answer here.
  if (mode < 0) return -1;
  gr_set_screen_mode(mode, 0);
  // The 2D library answers 0 even when the device refused the mode; the mode
  // it reports tells, so that a caller can go on to another size.
  if (gr_get_screen_mode() != mode) {
    // Forgotten, so that asking for the same mode again is a new try and not taken as already set.
    s.mode = -1;
    return -1;
  }
  const gr_mode_info& entry = gr_mode_table()[mode];
  s.flipping = s.flip;
  s.page = 0;
  s.display = gr_alloc_canvas(BMT_PLANAR, entry.w, entry.h);
  s.offscreen = gr_alloc_canvas(entry.depth == 8 ? BMT_FLAT8 : BMT_FLAT16, entry.w, entry.h);
  ClearCanvas(s.offscreen);
  if (!keepPalette) std::memset(s.palette, 0, sizeof s.palette);
  // Sends the stored colors to the new mode: black, or the previous palette if it was to be kept.
  gr_set_pal(0, 256, s.palette);
  if (s.display) gr_set_canvas(s.display);
  if (s.cursorHook) s.cursorHook(5);  // the cursor starts over on the new screen
  return 0;
}

// Frees the canvases without a call to set a mode. With the mode forgotten, a later ScreenSetMode
// for the same number builds them again.
void ScreenReleaseMode() {
  FreeCanvases();
  g_screen.mode = -1;
}

void ScreenBlank() {
  ScreenLock();
  std::memset(g_screen.palette, 0, sizeof g_screen.palette);
  gr_set_pal(0, 256, g_screen.palette);
  ClearCanvas(g_screen.display);
  ScreenUnlock();
}

void ScreenLock() {
  // Locks nest: only the outermost one brings the shell's screen to the front, and only its
  // matching unlock refreshes it.
  if (g_screen.locks++ == 0 && g_screen.shell) g_screen.shell->BringToFront();
}

void ScreenUnlock() {
  // A surplus unlock is ignored, so the count cannot fall below zero and upset the next lock.
  if (g_screen.locks <= 0) return;
  if (--g_screen.locks == 0 && g_screen.shell) g_screen.shell->Refresh();
}

void ScreenPageBegin() {
  ScreenState& s = g_screen;
  if (s.flipping) {
    // Called on the first flipped page only; the flag then stays set until a page begins without
    // flipping.
    if (!s.cursorHidden && s.cursorHook) s.cursorHook(2);
    s.cursorHidden = true;
    if (s.display) gr_set_canvas(s.display);
    ScreenLock();
    // Alternates 0, 1, 0 and so on; the number selects the overlay list that belongs to this page.
    s.page = (s.page + 1) % 2;
  } else {
    if (s.cursorHidden && s.cursorHook) s.cursorHook(3);
    s.cursorHidden = false;
    if (s.offscreen) gr_set_canvas(s.offscreen);
    s.page = 0;
  }
  // Must come after the canvas and the page number are set, as the flush draws on the one and
  // picks its list by the other.
  ScreenOverlayFlush(true, 1);
  // With hardware 3D the page is one scene, the pipeline drawing through it.
  if (s.hardware3D && qmd3d_active()) {
    qmd3d_begin_scene(++s.sceneFrame);
    qmd3d_install_scene_prims();
  }
}

void ScreenPageEnd() {
  ScreenState& s = g_screen;
  if (s.hardware3D && qmd3d_active()) {
    // Undoes the begin in reverse: the ordinary canvas primitives return before the scene ends.
    qmd3d_install_canvas_prims();
    qmd3d_end_scene();
  }
  if (!s.flipping) {
    // Without flipping the lock covers just the copy; with flipping it dates from the page's
    // begin. The single unlock below serves both.
    ScreenLock();
    if (s.cursorHook) s.cursorHook(0);
    if (s.display && s.offscreen) ScreenCopyBitmap(s.offscreen->bm, s.display->bm, 0, 0);
    if (s.cursorHook) s.cursorHook(1);
  } else if (s.cursorHook) {
    s.cursorHook(4);
  }
  ScreenUnlock();
  // Sent after the unlock, so new colors do not reach the screen before the page drawn for them.
  if (s.paletteQueued) {
    s.paletteQueued = false;
    ScreenSetPalette(s.queued, 0, 256);
  }
}

int ScreenPageCount() { return g_screen.flipping ? 2 : 1; }

int ScreenGetDepth() {
  if (g_screen.mode < 0) return 0;
  return gr_mode_table()[g_screen.mode].depth;
}

int ScreenGetMode() { return g_screen.mode; }
int ScreenGetLockCount() { return g_screen.locks; }
int ScreenGetPageIndex() { return g_screen.page; }
void ScreenSelectOffscreen() {
  if (g_screen.offscreen) gr_set_canvas(g_screen.offscreen);
}
void ScreenSelectDisplay() {
  if (g_screen.display) gr_set_canvas(g_screen.display);
}
gr_canvas* ScreenOffscreenCanvas() { return g_screen.offscreen; }
gr_canvas* ScreenDisplayCanvas() { return g_screen.display; }

// The function may run twice, on the current canvas and then on the display page if that is
// another one, so it must be able to repeat its drawing.
void ScreenDrawBoth(void (*draw)()) {
  if (gr_get_canvas()) draw();
  gr_canvas* display = ScreenDisplayCanvas();
  if (display && display != gr_get_canvas()) {
    ScreenLock();
    gr_push_canvas(display);
    draw();
    gr_pop_canvas();
    ScreenUnlock();
  }
}

const uint8_t* ScreenGetPalette() { return g_screen.palette; }

void ScreenStorePalette(const uint8_t* rgb, int first, int count) {
  if (!rgb || first < 0 || count <= 0 || first >= 256) return;
  // From entry 250, a count of 10 is cut to 6, which ends at entry 255.
  if (first + count > 256) count = 256 - first;
  // The ranges may overlap, since ScreenGetPalette hands out this same array.
  std::memmove(g_screen.palette + first * 3, rgb, static_cast<size_t>(count) * 3);
}

void ScreenSetPalette(const uint8_t* rgb, int first, int count) {
  ScreenStorePalette(rgb, first, count);
  // The range is checked again because the store reports nothing back. With null colors the store
  // leaves the palette alone and the range already held is sent.
  if (first < 0 || count <= 0 || first >= 256) return;
  if (first + count > 256) count = 256 - first;
  gr_set_pal(first, count, g_screen.palette + first * 3);
}

void ScreenUploadPalette() { gr_set_pal(0, 256, g_screen.palette); }

void ScreenQueuePalette(const uint8_t* rgb) {
  if (!rgb) return;
  // Takes a full palette of 768 bytes. A second call before the page ends replaces the first.
  std::memcpy(g_screen.queued, rgb, sizeof g_screen.queued);
  g_screen.paletteQueued = true;
}

void ScreenSetHardware3D(bool on) { g_screen.hardware3D = on; }

void Screen3DBegin() {
  if (!g_screen.hardware3D) return;
  // Only the outermost scene releases the device's locks; what UnlockAll returned is kept for
  // RestoreLocks at the matching end.
  if (g_screen.scenes++ == 0 && g_screen.device) g_screen.savedLocks = g_screen.device->UnlockAll();
}

void Screen3DEnd() {
  if (!g_screen.hardware3D || g_screen.scenes <= 0) return;
  if (--g_screen.scenes == 0) {
    // The 3D drawing goes into the page now, so 2D drawn after it is kept.
    qmd3d_sync_canvas();
    if (g_screen.device) g_screen.device->RestoreLocks(g_screen.savedLocks);
  }
}

int Screen3DCount() { return g_screen.scenes; }

void ScreenOverlayAdd(int x, int y, int width, int height, int sourceX, int sourceY,
                      const gr_bitmap* source, bool persistent, bool copy, int key) {
  if (width <= 0 || height <= 0) return;
  if (!source) {
    gr_canvas* current = gr_get_canvas();
    if (!current) return;
    source = &current->bm;
    // Forced, because the current canvas goes on being drawn on and would change under a shared
    // overlay.
    copy = true;
  }
  // The area must lie inside its source.
  if (sourceX < 0 || sourceY < 0 || sourceX + width > source->w || sourceY + height > source->h) return;
  auto* o = new ScreenOverlay{};
  o->x = x;
  o->y = y;
  o->key = key;
  int bytes = PixelBytes(*source);
  const uint8_t* from =
      source->bits ? source->bits + static_cast<size_t>(sourceY) * source->row + static_cast<size_t>(sourceX) * bytes
                   : nullptr;
  if (copy) {
    // The copy is packed without padding: an area of 16 by 16 at 2 bytes a pixel takes 512 bytes,
    // in rows of 32.
    auto* pixels = static_cast<uint8_t*>(gr_malloc(static_cast<size_t>(width) * height * bytes));
    if (!pixels) {
      delete o;
      return;
    }
    for (int row = 0; row < height && from; ++row)
      std::memcpy(pixels + static_cast<size_t>(row) * width * bytes, from + static_cast<size_t>(row) * source->row,
                  static_cast<size_t>(width) * bytes);
    o->bitmap = gr_bitmap{};
    o->bitmap.bits = pixels;
    o->bitmap.type = source->type;
    o->bitmap.w = static_cast<int16_t>(width);
    o->bitmap.h = static_cast<int16_t>(height);
    o->bitmap.row = static_cast<uint16_t>(width * bytes);
    o->ownsPixels = true;
  } else {
    // Shares the source's pixels and keeps its row length, so stepping down a row still works from
    // the area's first pixel. The source must outlive the overlay.
    o->bitmap = *source;
    o->bitmap.surface = 0;
    o->bitmap.bits = const_cast<uint8_t*>(from);
    o->bitmap.w = static_cast<int16_t>(width);
    o->bitmap.h = static_cast<int16_t>(height);
  }
  // Added at the head, so a flush draws the newest first and the oldest last. Where saved areas
  // overlap, the pixels from before the first save win.
  ScreenOverlay** list = persistent ? &g_screen.persistent : &g_screen.pages[g_screen.page];
  o->next = *list;
  *list = o;
}

// Drawing needs an exact key match, while for removal key 0 stands for every overlay of the page.
// Persistent overlays are drawn but stay in their list until ScreenOverlayClearAll.
void ScreenOverlayFlush(bool draw, int key) {
  ScreenOverlay** page = &g_screen.pages[g_screen.page];
  if (draw) {
    gr_canvas* target = gr_get_canvas();
    if (target) {
      for (ScreenOverlay* o = g_screen.persistent; o; o = o->next)
        if (o->key == key) ScreenCopyBitmap(o->bitmap, target->bm, o->x, o->y);
      for (ScreenOverlay* o = *page; o; o = o->next)
        if (o->key == key) ScreenCopyBitmap(o->bitmap, target->bm, o->x, o->y);
    }
  }
  // Walks the links and not the nodes, so removing the first overlay needs no special case.
  for (ScreenOverlay** p = page; *p;) {
    if (key == 0 || (*p)->key == key) {
      ScreenOverlay* gone = *p;
      *p = gone->next;
      FreeOverlay(gone);
    } else {
      p = &(*p)->next;
    }
  }
}

void ScreenOverlayClearAll() {
  FreeList(&g_screen.persistent);
  FreeList(&g_screen.pages[0]);
  FreeList(&g_screen.pages[1]);
}

int ScreenOverlayCount(int page) {
  // A negative number asks for the persistent list; others are folded to page 0 or 1 by their
  // lowest bit.
  ScreenOverlay* list = page < 0 ? g_screen.persistent : g_screen.pages[page & 1];
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

void ScreenSetCursorHook(void (*hook)(int when)) { g_screen.cursorHook = hook; }

int16_t ScrBegFlipEnter(LoopClient*) {
  ScreenPageBegin();
  return 0;
}
int16_t ScrEndFlipEnter(LoopClient*) {
  ScreenPageEnd();
  return 0;
}
// Belongs before ScrEndNoFlipFrame in a mode's client table: frame functions run in table order,
// so the clients between the two draw under one lock.
int16_t ScrBegNoFlipFrame(LoopClient*) {
  ScreenLock();
  return 0;
}
int16_t ScrEndNoFlipFrame(LoopClient*) {
  ScreenUnlock();
  return 0;
}

void ScreenReset() {
  // The overlays and canvases are freed first, as the fresh state below would lose the pointers to
  // them. The shell and device are forgotten too, so ScreenAttach is needed again.
  ScreenOverlayClearAll();
  FreeCanvases();
  void (*hook)(int) = nullptr;
  g_screen = ScreenState{};
  g_screen.cursorHook = hook;
}
