/*
 * Runs the in-game menu from one shared state: the update step reads the keyboard and changes that
 * state, and the overlay step draws the bar, panel or page from it. DropdownTaskInit hooks both
 * onto a task. An update rebuilds the variable menu tables first, then handles opening or
 * navigation, then the pause key, and last the pause that comes with an open menu. Drawing relies
 * on the metrics of the current context, so DropdownSetMetrics comes before the bar and pages.
 * Rectangles go either to the Glide card or straight into the 16-bit buffer.
 */
#include "5dropdown/5dropdown.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "0error/0error.h"
#include "0film/0film.h"
#include "0kbd/0kbd.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "3dfx/3dfx.h"
#include "5play/5play.h"
#include "5session/5session.h"

namespace {

// Scan codes of the keys the menu reads.
constexpr int32_t kEsc = 0x01, kP = 0x19, kSpace = 0x39, kEnter = 0x1C, kUp = 0xC8, kDown = 0xD0,
                  kLeft = 0xCB, kRight = 0xCD;

DropdownState g_state;
std::vector<DropdownDrawnText> g_texts;

// True only in the frame the key goes down, so a held key counts once; Held stays true throughout.
bool Pressed(int32_t code) { return KeyDown(code) && !KeyWasDown(code); }
bool Held(int32_t code) { return KeyDown(code) != 0; }

int32_t GameMode() {
  const Session* s = SessionGet();
  return s ? s->gameMode : 0;
}

// The screen's 16-bit layout, read back into 8-bit channels for the tint.
void Unpack(uint16_t pixel, const PixelFormat& f, int32_t* r, int32_t* g, int32_t* b) {
  auto channel = [&](int bits, int shift) {
    if (bits == 0) return 0;
    const int32_t v = (pixel >> shift) & ((1 << bits) - 1);
    // Shifts to the top of the byte and leaves the low bits 0: a 5-bit 31 becomes 248, not 255.
    return int32_t(v << (8 - bits));
  };
  *r = channel(f.redBits, f.redShift);
  *g = channel(f.greenBits, f.greenShift);
  *b = channel(f.blueBits, f.blueShift);
}

void TraceState(const char* what) {
  if (!GameTraceOn()) return;
  const DropdownState& s = g_state;
  GameTrace("dropdown", "%s open %d hot %d selected %d page %d slider %d paused %d", what, s.open,
            s.hotMenu, s.selected[s.hotMenu], s.page, s.slider.value ? 1 : 0,
            SchedIsPaused() ? 1 : 0);
}

// The first visible menu from `from` in direction `step` (wrapping over 12).
int32_t NextVisible(int32_t from, int32_t step) {
  int32_t m = from;
  for (int i = 0; i < kDropdownMenus; ++i) {
    // Adding 12 keeps the remainder from going negative: 0 with step -1 gives 11. The starting
    // menu itself is tried last, and is also the result when no menu is visible.
    m = (m + step + kDropdownMenus) % kDropdownMenus;
    if (DropdownMenuVisible(m)) return m;
  }
  return from;
}

// Resets navigation for a fresh opening. It leaves open, the key latches, the metrics and the
// credits text as they are, so the caller sets open itself.
void ClearState() {
  DropdownState& s = g_state;
  s.hotMenu = 0;
  std::fill(std::begin(s.selected), std::end(s.selected), 0);
  s.opened = 0;
  s.pressed = 0;
  s.slider = DropdownSlider{};
  s.page = 0;
  s.helpTarget = s.helpScroll = 0.0;
  s.creditsOffset = 0.0;
}

bool Glide() { return VideoGlideOpen(); }

}  // namespace

DropdownState& DropdownGetState() { return g_state; }
const std::vector<DropdownDrawnText>& DropdownLastTexts() { return g_texts; }
std::vector<DropdownDrawnText>& DropdownTextsRecord() { return g_texts; }

bool DropdownIsOpen() { return g_state.open != 0; }

bool DropdownMenuVisible(int32_t menu) {
  if (menu < 0 || menu >= kDropdownMenus) return false;
  const int32_t mask = DropdownInfo[menu].mask;
  if (mask == 0) return true;
  // Game modes and mask bits are numbered differently: mode 1 tests bit 1, mode 3 bit 2 and mode 2
  // bit 4. A mask of 3 thus shows in modes 1 and 3 and is hidden in 2.
  switch (GameMode()) {
    case 1:
      return (mask & 1) != 0;
    case 3:
      return (mask & 2) != 0;
    case 2:
      return (mask & 4) != 0;
    default:
      return false;
  }
}

// Refills entries 7 and up of menu 7 from the pool of the session's input device; entries 0 to 6
// are left alone. Without a session the device counts as 2.
void ControlsMenuBuild() {
  const Session* s = SessionGet();
  const int32_t device = s ? s->eInputDevice : 2;
  int32_t count = 0;
  const DropdownEntry* pool = DropdownControlsPool(device, &count);
  if (!pool) {
    FatalError("Illegal input type", "5dropdown", __LINE__);
  }
  // Pools can differ in length, so what a longer one left must be cleared first. A null draw marks
  // an entry unused; its label stays behind.
  for (int i = 7; i < kDropdownEntries; ++i) {
    DropdownMenus[7][i].draw = nullptr;
    DropdownMenus[7][i].action = nullptr;
    DropdownMenus[7][i].kind = 0;
  }
  // The second bound holds the copy to 13 entries, 7 to 19.
  for (int i = 0; i < count && 7 + i < kDropdownEntries; ++i) DropdownMenus[7][7 + i] = pool[i];
}

void DropdownTaskInit(Task* task) {
  g_state.open = 0;
  g_state.pressed = 0;
  ScreenModeMenuBuild();
  task->run = &DropdownUpdate;
  task->draw = &DropdownOverlayDraw;
  task->destroy = &DropdownRelease;
  CreditsLoad();
}

void DropdownRelease(Task*) {
  g_state.credits.clear();
  g_state.credits.shrink_to_fit();
  g_state.open = 0;
}

void DropdownUpdate(Task*) {
  // A frame may run several ticks; acting on the first alone keeps one key press from counting
  // more than once.
  if (!SchedIsFirstTick()) return;
  DropdownState& s = g_state;
  // 1.
  ScreenModeMenuBuild();
  // Rebuilt every frame because the session's input device can change; the navigation below then
  // works on current entries.
  ControlsMenuBuild();
  const bool network = GameMode() == 2;
  // 2.
  if (!s.open && Pressed(kEsc)) {
    s.open = 1;
    ClearState();
    // Starting from the last index with step 1 tries menu 0 first.
    s.hotMenu = NextVisible(kDropdownMenus - 1, 1);
    TraceState("open");
  } else if (s.open) {
    // 3.
    const DropdownState before = s;
    // An active slider takes Left and Right over from the bar. It moves in every frame while a key
    // is held, and both keys together cancel out.
    if (s.slider.value) {
      const int32_t delta = (Held(kRight) ? 1 : 0) - (Held(kLeft) ? 1 : 0);
      if (delta) {
        *s.slider.value = std::clamp(*s.slider.value + delta * s.slider.step, s.slider.minimum,
                                     s.slider.maximum);
        GameTrace("dropdown", "slider %d", *s.slider.value);
      }
    } else if (Pressed(kLeft)) {
      s.hotMenu = NextVisible(s.hotMenu, -1);
      s.page = 0;
    } else if (Pressed(kRight)) {
      s.hotMenu = NextVisible(s.hotMenu, 1);
      s.page = 0;
    }
    // Closes a twentieth of the gap to the target per frame: from 0 towards 1 it goes 0.05, 0.0975
    // and so on. It runs before the target changes, so a key press shows one frame later.
    s.helpScroll = 0.95 * s.helpScroll + 0.05 * s.helpTarget;
    // Once a panel has been open, a menu reached along the bar opens at its default entry; one
    // that already has a selection keeps it.
    if (s.opened && s.selected[s.hotMenu] == 0)
      s.selected[s.hotMenu] = DropdownInfo[s.hotMenu].defaultEntry;
    if (s.selected[s.hotMenu] != 0) s.opened = 1;
    int32_t step = 0;
    if (s.page == 1) {
      const bool down = Held(kDown), up = Held(kUp);
      s.helpTarget += (down && !s.downLatch ? 1 : 0) - (up && !s.upLatch ? 1 : 0);
      s.downLatch = down;
      s.upLatch = up;
    } else {
      // Page 3 is left out, so Up and Down do not leave the credits. On page 2 they return to the
      // menus.
      if (Pressed(kUp) && s.page != 3) {
        s.page = 0;
        s.slider.value = nullptr;
        step = -1;
      }
      if (Pressed(kDown) && s.page != 3) {
        s.page = 0;
        s.slider.value = nullptr;
        step = 1;
      }
    }
    s.helpTarget = std::clamp(s.helpTarget, 0.0, 4.0);
    if (step != 0) {
      int32_t sel = s.selected[s.hotMenu];
      // Every menu holds a selectable entry; the bound only guards the table.
      for (int i = 0; i < kDropdownEntries; ++i) {
        // Entry 0 is the title, and entries without an action cannot be selected, so both are
        // passed over. From a closed panel, which is 0, Down starts at 1 and Up wraps to 19.
        sel = (sel + step + kDropdownEntries) % kDropdownEntries;
        if (sel != 0 && DropdownMenus[s.hotMenu][sel].action) break;
      }
      s.selected[s.hotMenu] = sel;
    }
    bool closed = false;
    if (Pressed(kEsc)) {
      if (s.page == 0) {
        // Closing resumes the game even if Ctrl+P had paused it before the menu opened.
        s.open = 0;
        SchedSetPaused(false);
        closed = true;
        TraceState("close");
      } else {
        s.page = 0;
      }
    }
    if (!closed) {
      s.pressed = Held(kSpace) || Held(kEnter);
      if (Pressed(kSpace) || Pressed(kEnter)) {
        // Cleared before the action runs, so that an action which opens a page can set it.
        s.page = 0;
        if (s.slider.value) {
          s.slider.value = nullptr;
        } else {
          const int32_t menu = s.hotMenu, sel = s.selected[menu];
          // With the panel closed sel is 0, so the title's own action runs.
          DropdownEntry* e = &DropdownMenus[menu][sel];
          if (e->action) {
            GameTrace("dropdown", "activate %d %d", menu, sel);
            e->action(menu, sel, e);
          }
        }
      }
      // Tests open again because the action may have closed the menu.
      if (g_state.open &&
          (before.hotMenu != s.hotMenu || before.page != s.page ||
           before.selected[before.hotMenu] != s.selected[s.hotMenu] ||
           (before.slider.value != nullptr) != (s.slider.value != nullptr)))
        TraceState("change");
    }
  }
  // 4.
  const bool ctrl = Held(kKeyControl), p = Held(kP);
  // The latch gives one toggle per hold of Ctrl+P; it falls when either key is released.
  if (!network && ctrl && p && !s.pauseLatch) {
    const bool paused = !SchedIsPaused();
    SchedSetPaused(paused);
    GameTrace("dropdown", "pause %d", paused ? 1 : 0);
  }
  s.pauseLatch = ctrl && p;
  // 5.
  if (s.open && !SchedIsPaused()) {
    // Reached in every frame with the menu open and the game running, so a Ctrl+P that has just
    // resumed the game is undone here when the option is on.
    const Session* session = SessionGet();
    if (!network && session && session->isPauseOnDropdown) {
      SchedSetPaused(true);
      GameTrace("dropdown", "pause 1");
    }
  }
}

void DropdownSetMetrics(const Graf2dContext& ctx) {
  DropdownState& s = g_state;
  const int font = FontChoose(ctx);
  s.charWidth = kFontShapes[font].width;
  s.lineHeight = kFontShapes[font].height;
  // For a font 8 wide and 16 high: check width trunc(10.8) = 10, slider height trunc(11.2) = 11,
  // slider width 80.
  s.checkWidth = int32_t(std::trunc(1.35 * s.charWidth));
  s.separatorHeight = 5;
  s.sliderHeight = int32_t(std::trunc(0.7 * s.lineHeight));
  s.sliderWidth = 10 * s.charWidth;
}

void DropdownOverlayDraw(Task*) {
  // 1. Grabbed frames stay clean.
  if (ScreenGrabActive()) return;
  const DropdownState& s = g_state;
  const bool paused = SchedIsPaused();
  if (!paused && !s.open) return;
  // Drawn inside the world pass, which holds the back buffer (on the card its
  // frame buffer) locked; the lock is only taken here when it is not held.
  const bool locked = VideoBuffer() != nullptr;
  if (!locked && !VideoLock()) return;
  // 2.
  Graf2dContext ctx = Graf2dScreenContext(VideoBuffer(), VideoWidth(), VideoHeight(), VideoPitch());
  // 3.
  if (paused && !(s.open && (s.page == 1 || s.page == 3)))
    TextDrawScaled(ctx, "Game Paused", 0.5, 0.639, 0x83, 2);
  // 4.
  if (s.open) {
    DropdownSetMetrics(ctx);
    switch (s.page) {
      case 1:
        KeysHelpDraw(ctx);
        break;
      case 2:
        AboutDraw(ctx);
        break;
      case 3:
        CreditsDraw(ctx);
        break;
      default:
        DropdownMenuBarDraw(ctx);
        break;
    }
  }
  // Released only if it was taken here; otherwise it belongs to the world pass.
  if (!locked) VideoUnlock();
}

void DropdownMenuBarDraw(const Graf2dContext& ctx) {
  const DropdownState& s = g_state;
  g_texts.clear();
  const DropdownRgb bar{64, 64, 128}, white{255, 255, 255}, black{0, 0, 0};
  // 1.
  DropdownBevelBox(ctx, 0, 0, ctx.width - 1, s.lineHeight + 4, bar, white, black, 1);
  // 2.
  int32_t x = int32_t(std::trunc(1.35 * s.charWidth + 1));
  // Stays -1 if the hot menu is not visible, and then no panel is drawn.
  int32_t hotX = -1;
  std::string titles;
  for (int m = 0; m < kDropdownMenus; ++m) {
    if (!DropdownMenuVisible(m)) continue;
    const int32_t width = TextWidth(ctx, DropdownMenus[m][0].label) + s.charWidth;
    TextDraw(ctx, x, 3, DropdownMenus[m][0].label, m == s.hotMenu ? 0x91 : 0x92, 0);
    if (m == s.hotMenu) hotX = x;
    x += width;
    titles += titles.empty() ? "" : "|";
    titles += DropdownMenus[m][0].label;
  }
  if (GameTraceOn()) {
    // The bar as drawn, once per change of its titles or font.
    static std::string traced;
    const FontShape& f = kFontShapes[FontChoose(ctx)];
    const std::string now = std::to_string(f.width) + "x" + std::to_string(f.height) + " " + titles;
    if (now != traced) {
      traced = now;
      GameTrace("dropdown", "bar font %s", now.c_str());
    }
  }
  // 3.
  const int32_t menu = s.hotMenu;
  if (hotX < 0 || s.selected[menu] == 0) return;
  x = hotX;
  int32_t lines = 0, separators = 0, sliders = 0;
  // A first pass counts the rows by kind, since the panel must be sized and painted before the
  // items go on top.
  for (int i = 1; i < kDropdownEntries; ++i) {
    const DropdownEntry& e = DropdownMenus[menu][i];
    if (!e.draw) continue;
    switch (e.kind) {
      case kDropLine:
        ++lines;
        break;
      case kDropSeparator:
        ++separators;
        break;
      case kDropSlider:
        ++sliders;
        break;
      default:
        FatalError("Illegal item type", "5dropdown", __LINE__);
    }
  }
  const DropdownRgb panel{96, 96, 192};
  const int32_t left = x - int32_t(std::trunc(1.84 * s.charWidth));
  const int32_t right = x + DropdownInfo[menu].width * s.charWidth;
  // With line height 16 and slider height 11, a line takes 18, a slider 33 and a separator 5.
  // Three lines, a slider and a separator end at 54 + 33 + 5 + 25 = 117.
  const int32_t y1 = lines * (s.lineHeight + 2) + sliders * (s.lineHeight + s.sliderHeight + 6) +
                     separators * 5 + s.lineHeight + 9;
  DropdownBevelBox(ctx, left, s.lineHeight + 5, right, y1, panel, white, black, 1);
  // 4.
  int32_t y = s.lineHeight + 9;
  for (int i = 1; i < kDropdownEntries; ++i) {
    DropdownEntry* e = &DropdownMenus[menu][i];
    const bool highlighted = i == s.selected[menu];
    // Painted before the item, as the tint would otherwise change its text. The row's y is passed
    // by address so that the draw function can move it on.
    if (highlighted)
      DropdownFillRect(ctx, left + 1, y - 2, right - 1, y + s.lineHeight - 1, 192, 192, 255, 1);
    if (e->draw) e->draw(ctx, menu, x, &y, highlighted ? 1 : 0, e);
  }
}

// Fills a rectangle that includes both corners, clipped to the context; an inverted one draws
// nothing. With tint the colour is blended into the picture, otherwise it replaces it.
void DropdownFillRect(const Graf2dContext& ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int32_t r, int32_t g, int32_t b, int32_t tint) {
  x0 = std::max({x0, 0, ctx.clipX0});
  y0 = std::max({y0, 0, ctx.clipY0});
  x1 = std::min({x1, ctx.width - 1, ctx.clipX1});
  const int32_t screenHeight = ctx.mode == 1 ? ctx.height : ctx.width;
  y1 = std::min({y1, screenHeight - 1, ctx.clipY1});
  if (x1 < x0 || y1 < y0) return;
  if (Glide()) {
    // The frame buffer lock is given up for the card's own fill and taken again for the drawing
    // that follows. The alpha sits in the low byte: (64, 64, 128) with tint packs to 0x40408080.
    GlideLfbUnlock();
    const uint32_t rgba = (uint32_t(r & 255) << 24) | (uint32_t(g & 255) << 16) |
                          (uint32_t(b & 255) << 8) | (tint ? 128u : 255u);
    GlideFillRect(x0, x1, y0, y1, rgba);
    GlideLfbLock();
    return;
  }
  if (!ctx.buffer) return;
  if (!tint) {
    // Packed once for all rows. The pitch counts 16-bit pixels, not bytes, and std::fill needs one
    // past x1.
    const uint16_t pixel = PackRgb16(r, g, b);
    for (int32_t y = y0; y <= y1; ++y)
      std::fill(ctx.buffer + int64_t(y) * ctx.pitch + x0, ctx.buffer + int64_t(y) * ctx.pitch + x1 + 1,
                pixel);
    return;
  }
  PixelFormat f{};
  VideoGetPixelFormat(&f);
  for (int32_t y = y0; y <= y1; ++y) {
    uint16_t* row = ctx.buffer + int64_t(y) * ctx.pitch;
    for (int32_t x = x0; x <= x1; ++x) {
      int32_t or_, og, ob;
      Unpack(row[x], f, &or_, &og, &ob);
      // A quarter new and three quarters old: 64 over 200 gives (64 + 600) / 4 = 166.
      row[x] = PackRgb16((r + 3 * or_) / 4, (g + 3 * og) / 4, (b + 3 * ob) / 4);
    }
  }
}

void DropdownBevelBox(const Graf2dContext& ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      DropdownRgb fill, DropdownRgb light, DropdownRgb dark, int32_t tint) {
  // The fill comes first and the edges go over it, so tinted edges blend with the filled colour.
  // Light runs along the top and right, dark along the left and bottom.
  DropdownFillRect(ctx, x0, y0, x1, y1, fill.r, fill.g, fill.b, tint);
  DropdownFillRect(ctx, x0, y0, x1, y0, light.r, light.g, light.b, tint);
  DropdownFillRect(ctx, x1, y0, x1, y1, light.r, light.g, light.b, tint);
  DropdownFillRect(ctx, x0, y0, x0, y1, dark.r, dark.g, dark.b, tint);
  DropdownFillRect(ctx, x0, y1, x1, y1, dark.r, dark.g, dark.b, tint);
}

void DropdownSliderDraw(const Graf2dContext& ctx, int32_t x, int32_t* y, int32_t minimum,
                        int32_t maximum, int32_t value, int32_t active) {
  const DropdownState& s = g_state;
  // Equal limits would divide by zero, so they give an empty bar instead.
  double f = maximum != minimum ? double(value - minimum) / double(maximum - minimum) : 0.0;
  f = std::clamp(f, 0.0, 1.0);
  const int32_t x1 = x + s.sliderWidth;
  const int32_t y0 = *y, yb = y0 + s.sliderHeight;
  // For x 100, width 80 and a value halfway, xs is 140: green covers 100 to 139 and red 140 to
  // 179. At the minimum the green rectangle is inverted and draws nothing.
  const int32_t xs = int32_t(std::trunc(f * x1 + (1.0 - f) * x));
  DropdownRgb a{96, 96, 192}, b{32, 32, 64};
  if (!active) std::swap(a, b);
  DropdownFillRect(ctx, x - 1, y0 - 1, x1, y0 - 1, a.r, a.g, a.b, 1);
  DropdownFillRect(ctx, x1, y0 - 1, x1, yb + 1, a.r, a.g, a.b, 1);
  DropdownFillRect(ctx, x - 1, y0 - 1, x - 1, yb + 1, b.r, b.g, b.b, 1);
  DropdownFillRect(ctx, x - 1, yb + 1, x1, yb + 1, b.r, b.g, b.b, 1);
  DropdownFillRect(ctx, x, y0, xs - 1, yb, 0, 255, 0, 1);
  DropdownFillRect(ctx, xs, y0, x1 - 1, yb, 128, 0, 0, 1);
  *y += s.sliderHeight + 4;
}

void DropdownReset() {
  g_state = DropdownState{};
  g_texts.clear();
}
