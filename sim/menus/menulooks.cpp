#include "menus/menulooks.h"

#include "widgets/widget.h"

void MenuTextLooks(gadget_look looks[3], const char* text) {
  const uint16_t fills[3] = {0x3186, 0x5AEB, 0xFD20};
  for (int i = 0; i < 3; ++i) {
    gadget_look& l = looks[i];
    gadget_look_init(&l);
    l.type = kLookText;
    l.value = reinterpret_cast<uintptr_t>(text);
    l.text_colour = i == kWidgetPressed ? 0x0000 : 0xFFFF;
    l.fill_colour = fills[i];
    l.style = kLookFrame;
    l.state_mask = static_cast<uint16_t>(1u << i);
    l.next = i < 2 ? &looks[i + 1] : nullptr;
  }
}

#include <new>
#include <string>
#include <vector>

#include "g2/bmitem.h"
#include "gadget/cursor.h"
#include "gadget/region.h"
#include "res/resacc.h"

namespace {
struct KeptCursor {
  uint32_t ref;
  gr_cursor cursor;
  std::vector<uint8_t>* item;  // the cursor's own copy, kept for the run
};
KeptCursor g_cursors[4];
int g_cursorCount = 0;
}  // namespace

void MenuSetCursor(uint32_t ref) {
  gadget_root* root = gadget_get_root();
  if (!root) return;
  gr_cursor* cursor = nullptr;
  for (int i = 0; i < g_cursorCount; ++i)
    if (g_cursors[i].ref == ref) cursor = &g_cursors[i].cursor;
  if (!cursor && g_cursorCount < 4) {
    // The cursor keeps its own copy of the item: a screen's file may bring
    // another resource of the same id (a font 400) and retire this one.
    auto* item = static_cast<uint8_t*>(RefLock(ref));
    if (!item) return;
    const uint32_t size = RefSize(ref);
    auto* copy = new std::vector<uint8_t>(item, item + size);
    ResUnlockById(ref >> 16);
    std::string error;
    gr_bitmap* bm = BitmapItemAttach(copy->data(), size, &error);
    if (!bm) {
      delete copy;
      return;
    }
    gr_bitmap kept = *bm;
    kept.align = 1;  // cursors draw through the screen palette's colour table
    int16_t hx = 0, hy = 0;
    BitmapItemHotspot(copy->data(), &hx, &hy);
    KeptCursor& k = g_cursors[g_cursorCount++];
    k.ref = ref;
    k.item = copy;
    ui_cursor_init(&k.cursor, &kept, ui_point_pack(hx, hy));
    cursor = &k.cursor;
  }
  if (cursor) ui_cursor_set(&root->base.region, cursor);
}
