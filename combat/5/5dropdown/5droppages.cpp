// The three full pages of the Help menu: the keyboard help (five pages of two
// columns, scrolled by the menu's smoothed position), the about box and the
// credits, which creep up the screen from the text of "MISC\CREDITS.FLP".
#include <cmath>
#include <cstring>
#include <vector>

#include "0file/0file.h"
#include "0kbd/0kbd.h"
#include "5dropdown/5dropdown.h"
#include "5session/5phraselib.h"

namespace {

// Codes handed to KeyDown; CreditsDraw reads both keys anew on each draw, so holding one changes
// the pace for as long as it is down.
constexpr int32_t kUp = 0xC8, kDown = 0xD0;
constexpr int kCreditsLineMax = 255;

const DropdownRgb kFill{64, 64, 128}, kLight{255, 255, 255}, kDark{0, 0, 0};

// Turns a fraction of the screen into pixels, cut toward zero: 0.3 of 602 is 180.6 and gives 180.
int32_t Px(double f, int32_t size) { return int32_t(std::trunc(f * size)); }

// The screen height of a context (its width in a square picture).
int32_t HeightOf(const Graf2dContext& ctx) { return ctx.mode == 1 ? ctx.height : ctx.width; }

// One entry of the keyboard help. The page runs from 0 to 4 and the column is 0 or 1; row counts
// text lines from the top of the page, so a skipped row number leaves an empty line.
struct HelpRow {
  int8_t page, column, row;
  // An empty string is not the same as null: it still makes an ordinary line, whose text continues
  // the row above, as "Toggle Gear" does under "When Airborne:".
  const char* key;   // null: a heading
  const char* text;
};

// Rows of each column; a heading stands at row 0 unless given another.
const HelpRow kHelp[] = {
    {0, 0, 0, nullptr, "Basic Flight Controls"},
    {0, 0, 1, "<Up><Down>", "Pitch"},
    {0, 0, 2, "<Left><Right>", "Roll"},
    {0, 0, 3, "<,><.>", "Rudder"},
    {0, 0, 4, "H", "Toggle Hatch"},
    {0, 0, 5, "F", "Toggle Flap"},
    {0, 0, 6, "B", "Airbrake"},
    {0, 0, 8, "G", "When Airborne:"},
    {0, 0, 9, "", "Toggle Gear"},
    {0, 0, 10, "", "When Grounded:"},
    {0, 0, 11, "", "Toggle Nose Lock"},
    {0, 0, 12, "O", "When Grounded:"},
    {0, 0, 13, "", "Back Up"},
    {0, 1, 0, nullptr, "Engine"},
    {0, 1, 1, "<Ctrl><Grave>", "Engine Off"},
    {0, 1, 2, "<Grave>", "Engine Idle"},
    {0, 1, 3, "1-0", "64-100% Thrust"},
    {0, 1, 4, "<Ctrl>0", "Afterburner"},
    {0, 1, 6, "<->", "Dec. Thrust"},
    {0, 1, 7, "<Ctrl><->", "Dec. Thrust Slow"},
    {0, 1, 8, "<=>", "Inc. Thrust"},
    {0, 1, 9, "<Ctrl><=>", "Inc. Thrust Slow"},
    {1, 0, 0, nullptr, "Camera Views"},
    {1, 0, 1, "<F1>", "Internal"},
    {1, 0, 2, "<F2>", "Virtual Cockpit"},
    {1, 0, 3, "<F3>", "External"},
    {1, 0, 4, "<F4>", "Chase Plane"},
    {1, 0, 5, "<F5>", "Wingmen"},
    {1, 0, 6, "<F6>", "Planes"},
    {1, 0, 7, "<F7>", "Vehicles"},
    {1, 0, 8, "<F8>", "Ground Objects"},
    {1, 0, 9, "<F9>", "Incoming Weapons"},
    {1, 0, 10, "<F10>", "Outgoing Weapons"},
    {1, 0, 11, "<F11>", "Secondary Views"},
    {1, 0, 12, "<F12>", "Target View"},
    {1, 0, 13, "<Ctrl>", "Opposite"},
    {1, 1, 0, nullptr, "External Views"},
    {1, 1, 1, "<Ins>", "Next Object"},
    {1, 1, 2, "<Del>", "Prev. Object"},
    {1, 1, 3, "<Ctrl><Arrow>", "Rotate View"},
    {1, 1, 4, "<PageUp>", "Zoom In"},
    {1, 1, 5, "<PageDown>", "Zoom Out"},
    {2, 0, 0, nullptr, "Virtual Cockpit Views"},
    {2, 0, 1, "<Ctrl><Arrow>", "Move Head"},
    {2, 0, 2, "<NumPad0>", "Look Forward"},
    {2, 0, 3, "<NumPad1>", "Control MFD"},
    {2, 0, 4, "<NumPad2>", "Status MFD"},
    {2, 0, 5, "<NumPad3>", "Info MFD"},
    {2, 0, 6, "<NumPad4>", "Attack MFD"},
    {2, 0, 7, "<NumPad5>", "Strategic MFD"},
    {2, 0, 8, "<NumPad6>", "Offensive MFD"},
    {2, 0, 9, "<NumPad7>", "Look Left"},
    {2, 0, 10, "<NumPad8>", "Look Back"},
    {2, 0, 11, "<NumPad9>", "Look Right"},
    {2, 0, 13, "<Alt><NumPad1-6>", "Activate MFD 1-6"},
    {2, 1, 0, nullptr, "HMD"},
    {2, 1, 1, "<NumPadDecimal>", "HMD On/Off"},
    {2, 1, 2, "S", "SLS Mode"},
    {2, 1, 3, "N", "Navigation Mode"},
    {2, 1, 4, "<Enter>", "A2A Mode"},
    {2, 1, 5, "<BkSpace>", "A2G Mode"},
    {2, 1, 6, "<Ctrl>T", "Terrain Overlay"},
    {2, 1, 7, "<Ctrl>O", "Object Overlay"},
    {2, 1, 8, "<Ctrl>N", "Night Vision"},
    {2, 1, 10, nullptr, "MFD"},
    {2, 1, 11, "<Alt>12345", "MFD Top Buttons"},
    {2, 1, 12, "<Alt>QWERT", "MFD Left Buttons"},
    {2, 1, 13, "<Alt>ASDFG", "MFD Right Buttons"},
    {2, 1, 14, "<Alt>ZXCVB", "MFD Bottom Buttons"},
    {3, 0, 0, nullptr, "Weapons"},
    {3, 0, 1, "<Space>", "Fire Weapon"},
    {3, 0, 2, "<Ctrl><Space>", "Fire Gun"},
    {3, 0, 3, "<Enter>", "Toggle A2A"},
    {3, 0, 4, "<Ctrl><Enter>", "Toggle A2A Down"},
    {3, 0, 5, "<BkSpace>", "Toggle A2G"},
    {3, 0, 6, "<Ctrl><BkSpace>", "Toggle A2G Down"},
    {3, 0, 7, "D", "Next A2G Discr."},
    {3, 0, 8, "<Ctrl>D", "Prev. A2G Discr."},
    {3, 0, 9, "<Tab>", "Inc. Target"},
    {3, 0, 10, "<Ctrl><Tab>", "Dec. Target"},
    {3, 0, 12, nullptr, "Miscellaneous"},
    {3, 0, 13, "<Ctrl>P", "Pause/Resume"},
    {3, 0, 14, "<Ctrl>S", "Toggle Smoke"},
    {3, 1, 0, nullptr, "Defense"},
    {3, 1, 1, "E", "Toggle ECM"},
    {3, 1, 2, "C", "Chaff"},
    {3, 1, 3, "Z", "Flare"},
    {3, 1, 5, nullptr, "Emergency Controls"},
    {3, 1, 6, "<BothCtrl><E>", "Eject"},
    {3, 1, 7, "<BothCtrl><W>", "Jettison Weapons"},
    {3, 1, 8, "<BothCtrl><J>", "Jettison Fuel"},
    {3, 1, 9, "<BothCtrl><Arrow>", "Trim Plane"},
    {4, 0, 0, nullptr, "Radar"},
    {4, 0, 1, "R", "Radar On/Off"},
    {4, 0, 2, "X", "Inc. Range"},
    {4, 0, 3, "<Ctrl>X", "Dec. Range"},
    {4, 0, 4, "<Ctrl>R", "Toggle Mode"},
    {4, 0, 6, nullptr, "Radio Communication"},
    {4, 0, 7, "<Shift>", "Activate Menu"},
    {4, 0, 8, "1-9", "Select Message"},
    {4, 0, 9, "<BkSpace>", "Back One Level"},
    {4, 0, 10, "<Grave>", "Back One Level"},
    {4, 1, 0, nullptr, "Autopilot"},
    {4, 1, 1, "A", "Toggle Autopilot"},
    {4, 1, 2, "W", "Next Waypoint"},
    {4, 1, 3, "<Ctrl>W", "Prev. Waypoint"},
    {4, 1, 4, "M", "Match Target Speed"},
    {4, 1, 5, "T", "Autothrottle"},
    {4, 1, 6, "L", "Level Plane"},
    {4, 1, 8, nullptr, "Dropdown Menu"},
    {4, 1, 9, "<Esc>", "Toggle Menu"},
    {4, 1, 10, "<Arrow>", "Navigate Menus"},
    {4, 1, 11, "<Space/Enter>", "Select"},
};

// Column 0 starts at 9% of the width and column 1 halfway across.
int32_t HelpX(const Graf2dContext& ctx, int32_t column) {
  return Px(0.09 + 0.41 * column, ctx.width);
}
// Stacks the pages 0.8 of the height apart and shifts them by helpScroll, so a scroll between two
// whole numbers shows parts of both pages. With a height of 480 and a lineHeight of 10, row 2 of
// page 1 lies at 91.2 + 22 + 384, cut to 497, while helpScroll is 0, and at 113 once it reaches 1.
int32_t HelpY(const Graf2dContext& ctx, int32_t page, int32_t row) {
  const DropdownState& s = DropdownGetState();
  const int32_t h = HeightOf(ctx);
  return int32_t(std::trunc(0.19 * h + row * (s.lineHeight + 1) +
                            (page - s.helpScroll) * Px(0.8, h)));
}

}  // namespace

void KeysHelpLine(const Graf2dContext& ctx, int32_t page, int32_t column, int32_t row,
                  const char* key, const char* text) {
  const int32_t x = HelpX(ctx, column), y = HelpY(ctx, page, row);
  TextDraw(ctx, x, y, key, 0x95, 0);
  // The offset is fixed, not measured from the key, so the texts of a column line up: a charWidth
  // of 8 puts them 92 pixels to the right of the keys.
  TextDraw(ctx, x + int32_t(std::trunc(11.5 * DropdownGetState().charWidth)), y, text, 0x95, 0);
}

void KeysHelpHeading(const Graf2dContext& ctx, int32_t page, int32_t column, int32_t row,
                     const char* text) {
  TextDraw(ctx, HelpX(ctx, column), HelpY(ctx, page, row) + 1, text, 0x93, 0);
}

void KeysHelpDraw(const Graf2dContext& context) {
  // The window is set on a copy, because the caller's context is const and stays as it was. The
  // box and the title are drawn before the window is set, the scrolling rows after it.
  Graf2dContext ctx = context;
  const int32_t w = ctx.width, h = HeightOf(ctx);
  DropdownBevelBox(ctx, Px(0.05, w), Px(0.1, h), Px(0.95, w), Px(0.9, h), kFill, kLight, kDark, 1);
  TextDrawScaled(ctx, "Keyboard Commands", 0.5, 0.1, 0x91, 2);
  Graf2dSetWindow(&ctx, 0.0, 0.135, 1.0, 0.66);
  // Rows are not filtered by page: all five pages are drawn each time, and HelpY alone decides
  // where they land.
  for (const HelpRow& r : kHelp) {
    if (r.key)
      KeysHelpLine(ctx, r.page, r.column, r.row, r.key, r.text);
    else
      KeysHelpHeading(ctx, r.page, r.column, r.row, r.text);
  }
}

// Nothing scrolls here, so the caller's context is used directly, without a copy or a window.
void AboutDraw(const Graf2dContext& ctx) {
  const int32_t w = ctx.width, h = HeightOf(ctx);
  DropdownBevelBox(ctx, Px(0.2, w), Px(0.3, h), Px(0.8, w), Px(0.7, h), kFill, kLight, kDark, 1);
  TextDrawScaled(ctx, "Stormhelm v0.99i", 0.5, 0.26, 0x93, 2);
  TextDrawScaled(ctx, "Built by the Stormhelm team", 0.5, 0.34, 0x91, 2);
  TextDrawScaled(ctx, "Pellidor Interactive", 0.5, 0.39, 0x91, 2);
  TextDrawScaled(ctx, "Playable Demo", 0.5, 0.47, 0x91, 2);
}

// Walks the text once, keeping a style and spacing that a marker sets and that hold until the next
// marker; a line is handed to out when its newline is met. With lineHeight 10 and firstY 100,
// "{A\nB\n" gives A at 115 with a box, then B at 133 + 15 = 148, in the same style but without the
// box.
void CreditsLayout(const std::string& text, int32_t firstY, int32_t lineHeight,
                   void (*out)(const CreditsLine& line, void* user), void* user) {
  int32_t style = 0x95, extra = 0, advance = lineHeight;
  bool boxNext = false;
  int32_t y = firstY;
  std::string line;
  // Reading the bytes as unsigned keeps those above 127 out of the control range and lets 0xA7
  // match. Control characters other than the newline, such as a carriage return, are dropped.
  for (unsigned char c : text) {
    // Either byte ends the credits; whatever follows it in the text is not laid out.
    if (c == 0 || c == 0xA7) break;
    if (c == '{') {
      style = 0x91;
      extra = int32_t(std::trunc(1.5 * lineHeight));
      advance = int32_t(std::trunc(1.8 * lineHeight));
      // Unlike the style and the spacing, the box lasts for one line: the next newline clears it.
      boxNext = true;
    } else if (c == '|') {
      style = 0x94;
      extra = 0;
      advance = int32_t(std::trunc(1.5 * lineHeight));
      boxNext = false;
    } else if (c == '}') {
      style = 0x92;
      extra = 0;
      advance = int32_t(std::trunc(1.2 * lineHeight));
      boxNext = false;
    } else if (c == '\n') {
      // extra is the space above this line and advance the distance to the next, so the drawn
      // position is needed for both. An empty line is handed out too and takes its space.
      const int32_t ly = y + extra;
      out(CreditsLine{line, style, ly, boxNext}, user);
      boxNext = false;
      line.clear();
      y = ly + advance;
    } else if (c >= 32) {
      // Bytes with bit 7 set are 32 or more too. A line is held to 255 characters.
      if (line.size() < size_t(kCreditsLineMax)) line.push_back(char(c));
    }
  }
}

void CreditsDraw(const Graf2dContext& context) {
  DropdownState& s = DropdownGetState();
  Graf2dContext ctx = context;
  const int32_t w = ctx.width, h = HeightOf(ctx);
  // 1.
  const int32_t speed = 1 + 3 * (KeyDown(kDown) ? 1 : 0) - 5 * (KeyDown(kUp) ? 1 : 0);
  // The offset moves once per draw, so the pace follows the frame rate. The speed is 1 with no
  // key, 4 with Down, -4 with Up and -1 with both; at a height of 480 the step is 2, giving 2, 8,
  // -8 and -2 pixels. The integer division makes the step 0 below a height of 200.
  s.creditsOffset += double((h / 200) * speed);
  // 2.
  const int32_t cx = Px(0.5, w);
  // A growing offset lifts the text: at a height of 480 it starts at 441 and has risen to 341
  // after 100 pixels.
  const int32_t firstY = int32_t(std::trunc(0.92 * h - s.creditsOffset));
  // 3.
  DropdownBevelBox(ctx, Px(0.1, w), Px(0.1, h), Px(0.9, w), Px(0.9, h), kFill, kLight, kDark, 1);
  TextDrawScaled(ctx, "Stormhelm", 0.5, 0.1, 0x91, 2);
  Graf2dSetWindow(&ctx, 0.0, 0.135, 1.0, 0.66);
  // 4.
  struct Draw {
    // CreditsLayout takes a plain function pointer, so the lambda cannot capture anything; the
    // context and the centre reach it through the user pointer. The struct has to last just until
    // CreditsLayout returns.
    const Graf2dContext* ctx;
    int32_t cx;
  } d{&ctx, cx};
  CreditsLayout(s.credits, firstY, s.lineHeight,
                [](const CreditsLine& line, void* user) {
                  auto* d = static_cast<Draw*>(user);
                  const Graf2dContext& c = *d->ctx;
                  const DropdownState& st = DropdownGetState();
                  if (line.boxed) {
                    // Half the text plus one character of margin on each side: a text 100 wide
                    // with a charWidth of 8 gives a box from cx - 58 to cx + 58.
                    const int32_t half = TextWidth(c, line.text.c_str()) / 2 + st.charWidth;
                    DropdownBevelBox(c, d->cx - half, line.y - 3, d->cx + half,
                                     line.y + st.lineHeight + 1, kFill, kLight, kDark, 1);
                  }
                  // The text comes after the box, whose fill would otherwise cover it.
                  TextDraw(c, d->cx, line.y, line.text.c_str(), line.style, 2);
                },
                &d);
}

void CreditsLoad() {
  DropdownState& s = DropdownGetState();
  const int size = FileSize("MISC\\", "CREDITS", ".FLP");
  // Three times the file: room for the phrases the text refers to.
  std::vector<char> buffer(size_t(size) * 3 + 1, 0);
  FileRead(buffer.data(), "MISC\\", "CREDITS", ".FLP", size, 0);
  buffer[size_t(size)] = 0;
  // Works in place and is told the full capacity, so the expanded text has to fit there: a file of
  // 100 bytes gets 301.
  PhraseGetText(buffer.data(), int(buffer.size()));
  // Copies up to the first zero byte, which leaves the unused rest of the buffer out of the
  // credits.
  s.credits.assign(buffer.data());
}
