#include "pilot/logtabs.h"

#include <cstring>

#include "menus/menulooks.h"
#include "res/resacc.h"
#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "gadget/gadtext.h"
#include "widgets/widgetset.h"

std::string LogText(uint16_t item) {
  const Ref ref = MakeRef(kLogTexts, item);
  auto* p = static_cast<const char*>(RefLock(ref));
  if (!p) return "";
  std::string s(p, strnlen(p, RefSize(ref)));
  ResUnlockById(ref >> 16);
  return s;
}

void LogTextLooks(gadget_look looks[3], const char* text, uint16_t text_colour) {
  MenuTextLooks(looks, text);
  looks[0].text_colour = text_colour;
  looks[1].text_colour = text_colour;
}

void LogTabs::Make(int own) {
  // Tab n's label is text 2, 0, 1, 3 (logbook, pilot, summary, back).
  static const uint16_t kLabel[4] = {2, 0, 1, 3};
  for (int i = 0; i < 4; ++i) {
    labels[i] = "  " + LogText(kLabel[i]) + "  ";
    MenuTextLooks(looks[i], labels[i].c_str());
    if (i == own) {
      // The screen's own tab rests lit.
      looks[i][0].fill_colour = 0xFD20;
      looks[i][0].text_colour = 0x0000;
    }
  }
  labels[4] = "  >>  ";
  MenuTextLooks(looks[4], labels[4].c_str());
}

void LogRelease(gadget_base* widget, int kind) { WidgetPushSetSound(reinterpret_cast<WidgetPush*>(widget), kind); }

namespace {

// A text field drawn straight on the screen has no region to clear it: the
// screen's picture is put back under it first, so an old caret or a shorter
// text leaves nothing behind.
void FieldDraw(int32_t state, gadget_base* g) {
  const BackgroundDesc* bg = BackgroundCurrent();
  if (bg) {
    const Ref ref = bg->picture;
    if (auto* item = static_cast<uint8_t*>(RefLock(ref))) {
      gr_bitmap* bm = BitmapItemBitmap(item);
      std::string error;
      if (!bm) bm = BitmapItemAttach(item, RefSize(ref), &error);
      if (bm) gr_draw_bitmap(bm, bg->x - g->region.abs_x, bg->y - g->region.abs_y);
      ResUnlockById(ref >> 16);
    }
  }
  gadget_text_draw(state, g);
}

}  // namespace

void LogScreenDraw(ButtonSet* set, EditControlSet* fields) {
  if (set && set->buttons) {
    ButtonSetRedraw(set);
    set->redraw = 0;
    for (int32_t i = 0; i < set->made; ++i) set->buttons[i].base.flags |= kGadgetScreenDraw;
  }
  if (fields && fields->fields)
    for (int32_t i = 0; i < fields->made; ++i) {
      gadget_base& b = fields->fields[i].button.base;
      if (!(b.flags & kGadgetLinked)) continue;
      b.flags |= kGadgetScreenDraw;
      b.draw = FieldDraw;
    }
}
