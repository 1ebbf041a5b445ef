#include "pilot/logtabs.h"

#include <cstring>

#include "menus/menulooks.h"
#include "res/resacc.h"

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
