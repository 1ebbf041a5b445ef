#include "shell/pagecursor.h"

#include <algorithm>

#include "dispdev/dispdev.h"
#include "gadget/cursor.h"
#include "gadget/uievent.h"
#include "input/mouse.h"
#include "shell/screen.h"

namespace {

// While flipping, each page keeps what lies under its cursor as an overlay of
// key 1, which the page's next begin puts back: no page keeps a trail.
void DrawOnFlippedPage() {
  int16_t px = 0, py = 0;
  MouseGetPos(&px, &py);
  gr_cursor* cursor = ui_find_cursor(ui_point_pack(px, py), nullptr);
  gr_canvas* page = ScreenDisplayCanvas();
  if (!cursor || !page || ScreenGetLockCount() > 1) return;
  const int x = px - cursor->hot_x, y = py - cursor->hot_y;
  // The saved area lies inside the page.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + cursor->w, static_cast<int>(page->bm.w));
  const int y1 = std::min(y + cursor->h, static_cast<int>(page->bm.h));
  if (x1 <= x0 || y1 <= y0) return;
  IDisplayDevice* device = ui_display_device();
  if (device) device->Lock();
  ScreenOverlayAdd(x0, y0, x1 - x0, y1 - y0, x0, y0, &page->bm, false, true, 1);
  if (device) device->Unlock();
  gr_push_canvas(page);
  gr_draw_bitmap(&cursor->bitmap, x, y);
  gr_pop_canvas();
}

}  // namespace

void PageCursorHook(int when) {
  switch (when) {
    case kPageCopyBefore: ui_cursor_copy_begin(ScreenOffscreenCanvas()); break;
    case kPageCopyAfter: ui_cursor_copy_end(); break;
    case kPageFlipHide: ui_mouse_hide(nullptr); break;
    case kPageFlipShow: ui_mouse_show(nullptr); break;
    case kPageFlipEnd: DrawOnFlippedPage(); break;
    case kPageModeSet: ui_cursor_mode_reset(); break;
    default: break;
  }
}
