// Modal dialogs, drawn in software: the same picture headless and in a window.
#include "platform/dialog.h"

#include <cstdio>
#include <string>

#include "core.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/window.h"

namespace platform {
namespace {

// Runs modal dialogs from a template, drawing them pixel by pixel into a 32-bit canvas. RunModal
// copies the template, pushes the dialog on a stack and enters one of two loops: RunHeadless feeds
// it scripted answers and reports it on stderr, RunWindowed feeds it window events and repaints.
// Both loops turn their input into Command, SysCommand and Activated calls and go on until
// EndDialog clears the running flag. Nested dialogs share one window and one Screen, so state kept
// there must be settled before a handler is called that could open another dialog.
constexpr uint32_t kFace = 0xFFC0C0C0;
constexpr uint32_t kLight = 0xFFFFFFFF;
constexpr uint32_t kShadow = 0xFF808080;
constexpr uint32_t kDark = 0xFF000000;
constexpr uint32_t kCaption = 0xFF000080;
constexpr int kCaptionHeight = 18;

// The dialogs shown now, innermost last: a dialog opened from a handler
// is drawn over the one that opened it.
std::vector<Dialog*>& Stack() {
  static std::vector<Dialog*> stack;
  return stack;
}

// Drawing coordinates are relative to (ox, oy) and may be negative, which is how a nested dialog's
// caption is drawn above its client area. Put drops pixels outside the canvas and Get reads them
// as 0, so callers need no clipping of their own.
struct Canvas {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  int ox = 0, oy = 0;  // where the dialog being drawn starts

  void Put(int x, int y, uint32_t c) {
    x += ox;
    y += oy;
    if (x >= 0 && y >= 0 && x < width && y < height) px[static_cast<size_t>(y * width + x)] = c;
  }
  uint32_t Get(int x, int y) const {
    x += ox;
    y += oy;
    if (x >= 0 && y >= 0 && x < width && y < height) return px[static_cast<size_t>(y * width + x)];
    return 0;
  }
  void Fill(int x, int y, int w, int h, uint32_t c) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) Put(x + i, y + j, c);
  }
  void HLine(int x, int y, int w, uint32_t c) { Fill(x, y, w, 1, c); }
  void VLine(int x, int y, int h, uint32_t c) { Fill(x, y, 1, h, c); }
};

// Mixes each channel by a/255 with rounding and ignores the alpha byte of `over`. Black over 192
// at a = 128 gives (0 + 192 * 127 + 127) / 255 = 96; a = 0 and a = 255 return the two inputs
// exactly.
uint32_t Blend(uint32_t under, uint32_t over, unsigned a) {
  auto ch = [&](int s) {
    unsigned u = (under >> s) & 0xFF, o = (over >> s) & 0xFF;
    return ((o * a + u * (255 - a) + 127) / 255) << s;
  };
  return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// The text without its '&' marks, and the index of the underlined letter.
std::string StripMnemonic(std::string_view text, int* underline) {
  std::string out;
  if (underline) *underline = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      if (text[i + 1] != '&' && underline) *underline = static_cast<int>(out.size());
      ++i;
    }
    out += text[i];
  }
  return out;
}

// Draws a line of text with its top left at (x, y); returns its width.
int DrawText(Canvas& c, int x, int y, std::string_view text, uint32_t colour, int underline = -1) {
  std::vector<uint8_t> cov;
  int w, h;
  if (!internal::RenderDialogText(text, cov, w, h)) return 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      unsigned a = cov[static_cast<size_t>(j * w + i)];
      if (a) c.Put(x + i, y + j, Blend(c.Get(x + i, y + j), colour, a));
    }
  if (underline >= 0 && static_cast<size_t>(underline) < text.size()) {
    // The letter's extent is the difference of two prefix widths, so the underline starts where
    // the text before it ends.
    int u0 = internal::DialogTextWidth(text.substr(0, static_cast<size_t>(underline)));
    int u1 = internal::DialogTextWidth(text.substr(0, static_cast<size_t>(underline) + 1));
    c.HLine(x + u0, y + h - 2, u1 - u0, colour);
  }
  return w;
}

// The image's own alpha is the weight and its colours are not premultiplied, since Blend
// multiplies them by it.
void DrawImage(Canvas& c, int x, int y, const DialogImage& img) {
  for (int j = 0; j < img.height; ++j)
    for (int i = 0; i < img.width; ++i) {
      uint32_t p = img.pixels[static_cast<size_t>(j * img.width + i)];
      unsigned a = p >> 24;
      if (a) c.Put(x + i, y + j, Blend(c.Get(x + i, y + j), p, a));
    }
}

// The picture of a dialog's client area at the canvas origin.
void DrawClient(Canvas& c, const Dialog& d) {
  const DialogTemplate& t = d.State();
  int w = DialogUnitsToPixelsX(t.cx), h = DialogUnitsToPixelsY(t.cy);
  c.Fill(0, 0, w, h, kFace);
  for (size_t n = 0; n < t.controls.size(); ++n) {
    const DialogControl& k = t.controls[n];
    int x = DialogUnitsToPixelsX(k.x), y = DialogUnitsToPixelsY(k.y);
    int cw = DialogUnitsToPixelsX(k.cx), ch = DialogUnitsToPixelsY(k.cy);
    switch (k.kind) {
      case DialogControlKind::Button:
      case DialogControlKind::DefaultButton: {
        int bx = x, by = y, bw = cw, bh = ch;
        if (k.kind == DialogControlKind::DefaultButton) {
          // The default button's black frame.
          c.HLine(bx, by, bw, kDark);
          c.HLine(bx, by + bh - 1, bw, kDark);
          c.VLine(bx, by, bh, kDark);
          c.VLine(bx + bw - 1, by, bh, kDark);
          // The face shrinks by one pixel on each side, so the bevel, label and focus frame below
          // fit inside the black frame.
          ++bx, ++by, bw -= 2, bh -= 2;
        }
        // A raised face: light top and left, shadow and dark bottom and right.
        c.HLine(bx, by, bw - 1, kLight);
        c.VLine(bx, by, bh - 1, kLight);
        // Drawn after the light edges and at full length, so the dark lines own the bottom left
        // and top right corners.
        c.HLine(bx, by + bh - 1, bw, kDark);
        c.VLine(bx + bw - 1, by, bh, kDark);
        c.HLine(bx + 1, by + bh - 2, bw - 2, kShadow);
        c.VLine(bx + bw - 2, by + 1, bh - 2, kShadow);
        int under;
        std::string text = StripMnemonic(k.text, &under);
        int tw = internal::DialogTextWidth(text);
        std::vector<uint8_t> cov;
        int rw = 0, rh = 13;
        // The height of "Ag", which has both a tall letter and a descender, centres the label, so
        // captions line up whatever letters they hold. Without a font the height stays at 13.
        internal::RenderDialogText("Ag", cov, rw, rh);
        int tx = bx + (bw - tw) / 2, ty = by + (bh - rh) / 2;
        if (k.enabled) {
          DrawText(c, tx, ty, text, kDark, under);
        } else {
          // The light copy, one pixel down and right, has to come first: the grey text then covers
          // it and leaves an engraved edge.
          DrawText(c, tx + 1, ty + 1, text, kLight, under);
          DrawText(c, tx, ty, text, kShadow, under);
        }
        if (d.Focus() == static_cast<int>(n)) {
          // A dotted focus frame inside the face.
          for (int i = bx + 3; i < bx + bw - 3; i += 2) {
            c.Put(i, by + 3, kDark);
            c.Put(i, by + bh - 4, kDark);
          }
          for (int j = by + 3; j < by + bh - 3; j += 2) {
            c.Put(bx + 3, j, kDark);
            c.Put(bx + bw - 4, j, kDark);
          }
        }
        break;
      }
      case DialogControlKind::Text:
        DrawText(c, x, y, StripMnemonic(k.text, nullptr), k.enabled ? kDark : kShadow);
        break;
      case DialogControlKind::Bitmap:
      case DialogControlKind::Icon:
        if (k.image) DrawImage(c, x, y, *k.image);
        break;
    }
  }
}

int ClientWidth(const Dialog& d) { return DialogUnitsToPixelsX(d.State().cx); }
int ClientHeight(const Dialog& d) { return DialogUnitsToPixelsY(d.State().cy); }

// Does nothing unless PLATFORM_DUMP_DIR is set. The counter and the failure flag are static, so
// files are numbered through the whole process, across dialogs, and one failed write stops later
// dumps.
void WriteDump(const Canvas& c) {
  const char* dir = internal::Env("PLATFORM_DUMP_DIR");
  if (!dir) return;
  static int count = 0;
  static bool failed = false;
  if (failed) return;
  char name[32];
  std::snprintf(name, sizeof name, "/dialog%04d.bmp", ++count);
  MakeDirectory(dir);
  std::string path = ResolvePath(dir) + name;
  Surface* s = SurfaceCreate(c.width, c.height, PixelFormat::Rgb565);
  if (!s) return;
  int pitch;
  uint8_t* bytes = SurfaceLock(s, &pitch);
  for (int y = 0; y < c.height; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(bytes + y * pitch);
    for (int x = 0; x < c.width; ++x) {
      uint32_t p = c.px[static_cast<size_t>(y * c.width + x)];
      // Keeps the top 5, 6 and 5 bits of red, green and blue; the masks also drop the alpha. The
      // face colour 0xFFC0C0C0 gives 0xC000 | 0x0600 | 0x0018 = 0xC618.
      row[x] = static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
    }
  }
  SurfaceUnlock(s);
  if (!SurfaceWriteBmp(s, path.c_str())) {
    std::fprintf(stderr, "platform: cannot write dialog dump %s; no more dumps\n", path.c_str());
    failed = true;
  }
  SurfaceDestroy(s);
}

// Headless: the caption and every control on stderr, and the picture dumped.
void Report(const Dialog& d) {
  const DialogTemplate& t = d.State();
  std::fprintf(stderr, "%s: dialog %d x %d\n", t.caption.c_str(), ClientWidth(d), ClientHeight(d));
  for (const DialogControl& k : t.controls) {
    const char* kind = k.kind == DialogControlKind::Bitmap ? "bitmap"
                       : k.kind == DialogControlKind::Icon ? "icon"
                       : k.kind == DialogControlKind::Text ? "text"
                                                           : "button";
    std::fprintf(stderr, "%s: %d %s \"%s\"%s\n", t.caption.c_str(), k.id, kind, k.text.c_str(),
                 k.enabled ? "" : " disabled");
  }
  std::fflush(stderr);
  Canvas c;
  c.width = ClientWidth(d);
  c.height = ClientHeight(d);
  c.px.assign(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), kFace);
  DrawClient(c, d);
  WriteDump(c);
}

bool IsButton(const DialogControl& k) {
  return k.kind == DialogControlKind::Button || k.kind == DialogControlKind::DefaultButton;
}

// Takes one answer per round and turns it into the call a user's action would make. When the
// answers run out it sends the close command, and the loop still waits for the dialog to end, so a
// dialog has to end on that command.
void RunHeadless(Dialog& d) {
  Report(d);
  // The report above already shows the state left by setup, so a pending change must not cause a
  // second one.
  d.TakeChanged();
  while (d.Running()) {
    std::string word;
    if (!internal::HarnessNextDialogAnswer(word)) {
      std::fprintf(stderr, "%s: no more answers; closing\n", d.State().caption.c_str());
      d.SysCommand(Dialog::kCloseCommand);
    } else {
      DialogAnswer a = ParseDialogAnswer(word);
      switch (a.kind) {
        case DialogAnswer::Kind::Click: {
          const DialogControl* k = nullptr;
          for (const DialogControl& c : d.State().controls)
            if (c.id == a.id && IsButton(c)) k = &c;
          // A disabled button is reported and not clicked. OK and Cancel are accepted even when
          // the dialog has no such button, just as Escape sends Cancel in a window.
          if (k && !k->enabled) {
            std::fprintf(stderr, "%s: %d is disabled\n", d.State().caption.c_str(), a.id);
          } else if (k || a.id == kDialogOk || a.id == kDialogCancel) {
            d.Command(a.id);
          } else {
            std::fprintf(stderr, "platform: PLATFORM_DIALOG_ANSWERS: %d is no button of \"%s\"\n", a.id,
                         d.State().caption.c_str());
          }
          break;
        }
        case DialogAnswer::Kind::Close: d.SysCommand(Dialog::kCloseCommand); break;
        case DialogAnswer::Kind::SysCommand: d.SysCommand(a.id); break;
        case DialogAnswer::Kind::Activate: d.Activated(); break;
        case DialogAnswer::Kind::Wait: WaitStartedPrograms(); break;
        case DialogAnswer::Kind::Invalid:
          std::fprintf(stderr, "platform: PLATFORM_DIALOG_ANSWERS: \"%s\" is no dialog answer; skipped\n",
                       word.c_str());
          break;
      }
    }
    // Reports again only after a visible change, and not once the dialog has ended.
    if (d.Running() && d.TakeChanged()) Report(d);
  }
}

// ---- In a window -------------------------------------------------------

struct Screen {
  Window* window = nullptr;
  Surface* surface = nullptr;
  int width = 0, height = 0;
  bool menuOpen = false;
  int menuHot = -1;
  bool alt = false;
  int pressed = -1;  // control index held down by the mouse
};

Screen& TheScreen() {
  static Screen s;
  return s;
}

constexpr int kMenuItemHeight = 18;
constexpr int kMenuSeparatorHeight = 8;
constexpr int kMenuWidth = 190;

// The system menu of the innermost dialog: Close, then the appended entries.
std::vector<Dialog::MenuEntry> MenuOf(const Dialog& d) {
  std::vector<Dialog::MenuEntry> m{{Dialog::kCloseCommand, "&Close"}};
  for (const Dialog::MenuEntry& e : d.SystemMenu()) m.push_back(e);
  return m;
}

// Takes y relative to the dialog's origin and must follow the layout in Paint. With Close, a
// separator and one more entry, Close covers 3 to 20, the separator 21 to 28, which gives -1, and
// the last entry 29 to 46.
int MenuEntryAt(const Dialog& d, int y) {
  int top = 3;
  std::vector<Dialog::MenuEntry> m = MenuOf(d);
  for (size_t i = 0; i < m.size(); ++i) {
    int h = m[i].text.empty() ? kMenuSeparatorHeight : kMenuItemHeight;
    if (y >= top && y < top + h) return m[i].text.empty() ? -1 : static_cast<int>(i);
    top += h;
  }
  return -1;
}

// Where the innermost dialog's client area lies in the window.
void Origin(size_t level, int& x, int& y) {
  Screen& s = TheScreen();
  x = y = 0;
  if (level == 0) return;
  const Dialog& d = *Stack()[level];
  x = (s.width - ClientWidth(d)) / 2;
  y = (s.height - ClientHeight(d) - kCaptionHeight) / 2 + kCaptionHeight;
}

// Redraws everything from the outermost dialog to the innermost, then the open menu on top, and
// shows the result. Nothing is kept between calls, so a closed dialog or menu vanishes with the
// next paint.
void Paint() {
  Screen& s = TheScreen();
  Canvas c;
  c.width = s.width;
  c.height = s.height;
  c.px.assign(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), kFace);
  for (size_t level = 0; level < Stack().size(); ++level) {
    const Dialog& d = *Stack()[level];
    Origin(level, c.ox, c.oy);
    if (level > 0) {
      // A dialog over another: its frame and caption drawn here, as the
      // window manager draws the outer one's.
      int w = ClientWidth(d), h = ClientHeight(d);
      // Each fill is smaller than the one before and leaves a one-pixel border of it; DrawClient
      // then covers the area below the caption.
      c.Fill(-3, -kCaptionHeight - 3, w + 6, h + kCaptionHeight + 6, kDark);
      c.Fill(-2, -kCaptionHeight - 2, w + 4, h + kCaptionHeight + 4, kLight);
      c.Fill(-1, -kCaptionHeight - 1, w + 2, kCaptionHeight, kCaption);
      DrawText(c, 4, -kCaptionHeight + 2, d.State().caption, kLight);
    }
    DrawClient(c, d);
  }
  c.ox = c.oy = 0;
  if (s.menuOpen && !Stack().empty()) {
    const Dialog& d = *Stack().back();
    std::vector<Dialog::MenuEntry> m = MenuOf(d);
    // Three pixels of margin above the entries and three below, matching the starting top of 3
    // used here and in MenuEntryAt.
    int h = 6;
    for (const Dialog::MenuEntry& e : m) h += e.text.empty() ? kMenuSeparatorHeight : kMenuItemHeight;
    int mx = 0, my = 0;
    Origin(Stack().size() - 1, mx, my);
    c.ox = mx;
    c.oy = my;
    c.Fill(0, 0, kMenuWidth, h, kFace);
    c.HLine(0, 0, kMenuWidth, kLight);
    c.VLine(0, 0, h, kLight);
    c.HLine(0, h - 1, kMenuWidth, kDark);
    c.VLine(kMenuWidth - 1, 0, h, kDark);
    int top = 3;
    for (size_t i = 0; i < m.size(); ++i) {
      if (m[i].text.empty()) {
        c.HLine(3, top + 3, kMenuWidth - 6, kShadow);
        c.HLine(3, top + 4, kMenuWidth - 6, kLight);
        top += kMenuSeparatorHeight;
        continue;
      }
      bool hot = s.menuHot == static_cast<int>(i);
      if (hot) c.Fill(3, top, kMenuWidth - 6, kMenuItemHeight, kCaption);
      int under;
      std::string text = StripMnemonic(m[i].text, &under);
      DrawText(c, 20, top + 2, text, hot ? kLight : kDark, under);
      top += kMenuItemHeight;
    }
  }
  int pitch;
  uint8_t* bytes = SurfaceLock(s.surface, &pitch);
  for (int y = 0; y < c.height; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(bytes + y * pitch);
    for (int x = 0; x < c.width; ++x) {
      uint32_t p = c.px[static_cast<size_t>(y * c.width + x)];
      row[x] = static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
    }
  }
  SurfaceUnlock(s.surface);
  Present(s.window, s.surface);
}

// Finds buttons alone, disabled ones included; callers check the enabled flag themselves.
int ControlAt(const Dialog& d, int x, int y) {
  const auto& controls = d.State().controls;
  for (size_t n = 0; n < controls.size(); ++n) {
    const DialogControl& k = controls[n];
    if (!IsButton(k)) continue;
    int kx = DialogUnitsToPixelsX(k.x), ky = DialogUnitsToPixelsY(k.y);
    if (x >= kx && y >= ky && x < kx + DialogUnitsToPixelsX(k.cx) && y < ky + DialogUnitsToPixelsY(k.cy))
      return static_cast<int>(n);
  }
  return -1;
}

// Steps around the controls to the next enabled button. With 4 controls and no focus, step 1
// starts at 0 and step -1 at 3. After n tries it is back at the start, so with no other enabled
// button the focus stays where it was.
void MoveFocus(Dialog& d, int step) {
  const auto& controls = d.State().controls;
  int n = static_cast<int>(controls.size());
  if (n == 0) return;
  int f = d.Focus();
  for (int i = 0; i < n; ++i) {
    f = ((f < 0 ? (step > 0 ? -1 : 0) : f) + step + n) % n;
    if (IsButton(controls[static_cast<size_t>(f)]) && controls[static_cast<size_t>(f)].enabled) {
      d.SetFocusIndex(f);
      return;
    }
  }
}

// Accepts -1, so it can be given Focus() or a hit test result directly. Disabled buttons are
// ignored here, for the keyboard and the mouse alike.
void Press(Dialog& d, int index) {
  const auto& controls = d.State().controls;
  if (index < 0 || static_cast<size_t>(index) >= controls.size()) return;
  const DialogControl& k = controls[static_cast<size_t>(index)];
  if (IsButton(k) && k.enabled) d.Command(k.id);
}

void ChooseMenu(Dialog& d, int entry) {
  Screen& s = TheScreen();
  // Closed before the command goes out: the command may open a nested dialog, which would
  // otherwise be painted with this menu open. An index of -1 or a separator just closes the menu.
  s.menuOpen = false;
  std::vector<Dialog::MenuEntry> m = MenuOf(d);
  if (entry >= 0 && static_cast<size_t>(entry) < m.size() && !m[static_cast<size_t>(entry)].text.empty())
    d.SysCommand(m[static_cast<size_t>(entry)].command);
}

// Wraps at both ends and passes over separators. Close is in the list, so there is an entry to
// stop at.
void MenuStep(const Dialog& d, int step) {
  Screen& s = TheScreen();
  std::vector<Dialog::MenuEntry> m = MenuOf(d);
  int n = static_cast<int>(m.size());
  int i = s.menuHot;
  for (int k = 0; k < n; ++k) {
    i = ((i < 0 ? 0 : i) + step + n) % n;
    if (!m[static_cast<size_t>(i)].text.empty()) break;
  }
  s.menuHot = i;
}

// The event goes to the innermost dialog, and mouse positions are made relative to its origin.
// While the menu is open it takes key presses and mouse clicks, so the buttons beneath it do not
// react.
void HandleEvent(Dialog& d, const Event& e) {
  Screen& s = TheScreen();
  int ox, oy;
  Origin(Stack().size() - 1, ox, oy);
  switch (e.type) {
    case EventType::CloseRequest:
    case EventType::Quit:
      // The window's close box closes the innermost dialog.
      s.menuOpen = false;
      d.SysCommand(Dialog::kCloseCommand);
      break;
    case EventType::Activate: d.Activated(); break;
    case EventType::KeyUp:
      // Alt is followed by its scan code 0x38, because Space needs to know whether it is still
      // down.
      if (e.scanCode == 0x38) s.alt = false;
      break;
    case EventType::KeyDown:
      if (e.scanCode == 0x38) {
        s.alt = true;
        break;
      }
      if (s.menuOpen) {
        if (e.vk == 0x1B) s.menuOpen = false;
        else if (e.vk == 0x26) MenuStep(d, -1);
        else if (e.vk == 0x28) MenuStep(d, 1);
        else if (e.vk == 0x0D || e.vk == 0x20) ChooseMenu(d, s.menuHot);
        else {
          // The underlined letter chooses its entry.
          std::vector<Dialog::MenuEntry> m = MenuOf(d);
          for (size_t i = 0; i < m.size(); ++i) {
            int under;
            std::string t = StripMnemonic(m[i].text, &under);
            // Clearing bit 0x20 makes a letter upper case, which is its virtual-key code: 'c' is
            // 0x63 and becomes 0x43, the code of the C key.
            if (under >= 0 && (t[static_cast<size_t>(under)] & ~0x20) == static_cast<char>(e.vk)) {
              ChooseMenu(d, static_cast<int>(i));
              break;
            }
          }
        }
        break;
      }
      // Has to be tested before the plain Space case further down, or Alt+Space would press the
      // focused button instead of opening the menu.
      if (e.vk == 0x20 && s.alt) {
        s.menuOpen = true;
        s.menuHot = -1;
      } else if (e.vk == 0x09) {
        MoveFocus(d, 1);
      } else if (e.vk == 0x25 || e.vk == 0x26) {
        MoveFocus(d, -1);
      } else if (e.vk == 0x27 || e.vk == 0x28) {
        MoveFocus(d, 1);
      } else if (e.vk == 0x20 || e.vk == 0x0D) {
        Press(d, d.Focus());
      } else if (e.vk == 0x1B) {
        d.Command(kDialogCancel);
      }
      break;
    case EventType::MouseDown: {
      int x = e.x - ox, y = e.y - oy;
      if (s.menuOpen) {
        if (x >= 0 && x < kMenuWidth) ChooseMenu(d, MenuEntryAt(d, y));
        else s.menuOpen = false;
        break;
      }
      if (e.button == 1) {
        s.menuOpen = true;
        s.menuHot = -1;
      } else if (e.button == 0) {
        // Remembers the button under the pointer without pressing it; the press happens on
        // release. A disabled button can be remembered too, but it does not take the focus.
        s.pressed = ControlAt(d, x, y);
        if (s.pressed >= 0 && d.State().controls[static_cast<size_t>(s.pressed)].enabled) d.SetFocusIndex(s.pressed);
      }
      break;
    }
    case EventType::MouseUp:
      if (e.button == 0 && s.pressed >= 0) {
        int hit = ControlAt(d, e.x - ox, e.y - oy);
        int was = s.pressed;
        // Cleared before Press, since the command may run a nested dialog that uses the same
        // Screen. Releasing over another place than the one pressed cancels the click.
        s.pressed = -1;
        if (hit == was) Press(d, hit);
      }
      break;
    case EventType::MouseMove:
      if (s.menuOpen) s.menuHot = MenuEntryAt(d, e.y - oy);
      break;
    default: break;
  }
}

// The outermost dialog opens a window of its own client size, while a nested one draws into the
// window already there. If the window cannot be opened the dialog still runs, on scripted answers.
void RunWindowed(Dialog& d) {
  Screen& s = TheScreen();
  bool outer = s.window == nullptr;
  if (outer) {
    WindowDesc desc;
    desc.title = d.State().caption;
    desc.width = ClientWidth(d);
    desc.height = ClientHeight(d);
    s.window = WindowCreate(desc);
    if (!s.window) {
      std::fprintf(stderr, "platform: cannot open the dialog's window; answering as headless\n");
      RunHeadless(d);
      return;
    }
    s.width = desc.width;
    s.height = desc.height;
    s.surface = SurfaceCreate(s.width, s.height, PixelFormat::Rgb565);
    if (const DialogImage* icon = d.Icon())
      internal::CurrentBackend().WindowSetIcon(icon->pixels.data(), icon->width, icon->height);
  }
  Paint();
  while (d.Running()) {
    Event e;
    bool changed = false;
    // The wait is bounded so that changes made without an event are noticed. Any event causes a
    // repaint, because the menu and its highlight live in Screen and do not set the dialog's
    // changed flag.
    if (WaitEvent(e, 100)) {
      HandleEvent(d, e);
      changed = true;
    }
    if (d.TakeChanged()) changed = true;
    if (changed && d.Running()) Paint();
  }
  s.menuOpen = false;
  if (outer) {
    SurfaceDestroy(s.surface);
    WindowDestroy(s.window);
    // A null window makes the next dialog the outermost again, and held keys or buttons are
    // forgotten with it.
    s = Screen{};
  } else {
    // Taken off the stack for one paint so that the picture shows the dialogs below without this
    // one, then put back because RunModal does the final pop.
    Stack().pop_back();
    Paint();
    Stack().push_back(&d);
  }
}

}  // namespace

// Six pixels to four units, with halves rounded away from zero: 3 units give (18 + 2) / 4 = 5, and
// -3 give -5. The vertical scale works the same way with 13 pixels to 8 units.
int DialogUnitsToPixelsX(int units) { return (units * 6 + (units >= 0 ? 2 : -2)) / 4; }
int DialogUnitsToPixelsY(int units) { return (units * 13 + (units >= 0 ? 4 : -4)) / 8; }

// Ignores ASCII case. "OK" clicks kDialogOk, "12" clicks the button with id 12 and "menu12" sends
// system command 12. A word that matches nothing, such as "menu" without a number, returns the
// answer as it was constructed.
DialogAnswer ParseDialogAnswer(std::string_view word) {
  std::string w;
  for (char c : word) w += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  DialogAnswer a;
  auto number = [](std::string_view s, int& out) {
    // Nine digits at most, so the value fits an int without an overflow check. `out` is written
    // only on success.
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  };
  if (w == "ok") a = {DialogAnswer::Kind::Click, kDialogOk};
  else if (w == "cancel") a = {DialogAnswer::Kind::Click, kDialogCancel};
  else if (w == "close") a = {DialogAnswer::Kind::Close, 0};
  else if (w == "activate") a = {DialogAnswer::Kind::Activate, 0};
  else if (w == "wait") a = {DialogAnswer::Kind::Wait, 0};
  else if (w.rfind("menu", 0) == 0 && number(std::string_view(w).substr(4), a.id)) a.kind = DialogAnswer::Kind::SysCommand;
  else if (number(w, a.id)) a.kind = DialogAnswer::Kind::Click;
  return a;
}

// The id -1 finds nothing, even when controls carry it, so such controls cannot be changed by id.
DialogControl* Dialog::Find(int id) {
  for (DialogControl& k : state_.controls)
    if (k.id == id && id != -1) return &k;
  return nullptr;
}

const DialogControl* Dialog::Find(int id) const {
  for (const DialogControl& k : state_.controls)
    if (k.id == id && id != -1) return &k;
  return nullptr;
}

void Dialog::SetItemText(int id, std::string_view text) {
  DialogControl* k = Find(id);
  // Setting the same text again does not count as a change, which spares a repaint or another
  // headless report.
  if (!k || k->text == text) return;
  k->text = std::string(text);
  changed_ = true;
}

std::string Dialog::ItemText(int id) const {
  const DialogControl* k = Find(id);
  return k ? k->text : std::string();
}

// Unknown ids and unchanged states are ignored. If the focused button is disabled and no other is
// enabled, MoveFocus finds nothing and the index stays on it.
void Dialog::EnableItem(int id, bool enabled) {
  DialogControl* k = Find(id);
  if (!k || k->enabled == enabled) return;
  k->enabled = enabled;
  changed_ = true;
  // A disabled button gives up the focus.
  if (!enabled && focus_ >= 0 && &state_.controls[static_cast<size_t>(focus_)] == k) MoveFocus(*this, 1);
}

bool Dialog::ItemEnabled(int id) const {
  const DialogControl* k = Find(id);
  return k && k->enabled;
}

void Dialog::AppendSystemMenu(int command, std::string_view text) { menu_.push_back({command, std::string(text)}); }

// Keeps the pointer, not the pixels, so the image must live until RunModal has read it. RunModal
// does not clear it.
void Dialog::SetIcon(const DialogImage* icon) { icon_ = icon; }

// Marks the end without unwinding anything: the handler that called it finishes first, and the
// loop stops at its next check.
void Dialog::EndDialog(int code) {
  result_ = code;
  running_ = false;
}

void Dialog::OnCommand(int id) {
  if (id == kDialogOk || id == kDialogCancel) EndDialog(id);
}

void Dialog::OnSysCommand(int command) {
  // Closing goes through OnCommand as Cancel, so by default both give RunModal the same result.
  if (command == kCloseCommand) OnCommand(kDialogCancel);
}

// Works on its own copy of the template and clears the system menu, so entries have to be appended
// during OnInitDialog or later. The focus loop does not stop at a match: of several enabled
// default buttons the last one gets it.
int Dialog::RunModal(const DialogTemplate& dialogTemplate) {
  state_ = dialogTemplate;
  menu_.clear();
  running_ = true;
  result_ = 0;
  focus_ = -1;
  // The focus starts on the default button, else on the first button.
  for (size_t n = 0; n < state_.controls.size(); ++n)
    if (state_.controls[n].kind == DialogControlKind::DefaultButton && state_.controls[n].enabled) focus_ = static_cast<int>(n);
  if (focus_ < 0) MoveFocus(*this, 1);
  // On the stack before OnInitDialog, so a dialog opened during setup counts as nested above this
  // one.
  Stack().push_back(this);
  OnInitDialog();
  // The loops begin with a full picture, so changes made during setup need no second one. If setup
  // has already ended the dialog, nothing is shown and its result is returned.
  changed_ = false;
  if (running_) {
    if (internal::HarnessDialogsScripted() || internal::CurrentBackend().Headless()) RunHeadless(*this);
    else RunWindowed(*this);
  }
  Stack().pop_back();
  return result_;
}

}  // namespace platform
