// What the logbook screens share: the four tabs (logbook, pilot, flight
// summary, back) over "rlogbook.res", their labels and the file's texts.
#pragma once
#include <cstdint>
#include <string>

#include "gadget/gadget.h"
#include "widgets/widget.h"

// Resources of "rlogbook.res".
constexpr uint16_t kLogBackground = 620;  // item 0: the screens' picture
constexpr uint16_t kLogTexts = 621;       // labels: 0-3 tabs, 6-8 open/delete/new, 9-20 the pilot's labels
constexpr uint16_t kLogPlaces = 622;      // items 0-3 the tabs, 4 the next button
constexpr uint16_t kLogPilotLabels = 624; // items 0-11: label layouts
constexpr uint16_t kLogPilotFields = 625; // items 0-2 edit rectangles, 3-11 value layouts
constexpr uint16_t kLogListPlaces = 629;  // 0 the list panel's point, 1-3 open/new/delete, 4-11 the rows
constexpr uint16_t kLogListPictures = 630;  // item 0 the list panel

// A text of the logbook texts resource ("" when it is missing).
std::string LogText(uint16_t item);

// Text looks for the four tabs; `own` is the screen's own tab, shown lit.
struct LogTabs {
  std::string labels[5];
  gadget_look looks[5][3];
  void Make(int own);
};

// A framed text look in the given colours (normal, over, pressed chained).
void LogTextLooks(gadget_look looks[3], const char* text, uint16_t text_colour);

void LogRelease(gadget_base* widget, int kind);

struct ButtonSet;
struct EditControlSet;
// The page is composed once as a screen is entered: the buttons are drawn
// into it, and from then on the buttons and the text fields draw straight on
// the screen (either set may be null).
void LogScreenDraw(ButtonSet* buttons, EditControlSet* fields);
