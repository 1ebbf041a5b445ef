/*
 * Scrolls the lines of a text file over a picture, one pixel for each unpaused frame, while music
 * plays. CreditsEnter opens the files, locks picture and fonts, and sets up a ring of line slots;
 * CreditsExit gives these back. ScrollFrame fills empty slots through CreditsReadLine as they come
 * into view, composes picture and text offscreen and copies the result to the screen. Mouse and
 * key handlers change only shared state in g_credits or the picture's own pixels, and ScrollFrame
 * acts on them at its next run.
 */
#include "menus/credits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/flsndmgr.h"
#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "g2/clip.h"
#include "g2/font.h"
#include "gadget/cursor.h"
#include "gadget/gadget.h"
#include "gadget/hotkey.h"
#include "gadget/uievent.h"
#include "menus/uipoll.h"
#include "platform/trace.h"
#include "res/datapath.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "sound/sample.h"
#include "sound/sndplay.h"
#include "standins/world.h"
#include "world/regions.h"

namespace {

constexpr int kSlots = 128;
// Indexed by the number in a .font directive: ".font 2 7" takes resource 401.
constexpr uint16_t kFontIds[5] = {406, 405, 401, 404, 400};
constexpr uint16_t kKeySpace = 0x120, kKeyC = 0x163;

struct Credits {
  int slot = -1;                // credits.res
  std::FILE* file = nullptr;
  bool paused = false, quit = false;
  bool drawing = false;
  int lastX = 0, lastY = 0;
  bool cursorHidden = false;    // by the user's key
  CreditsLine* lines = nullptr; // the ring
  // The slot of the topmost visible line. The lines below follow it in the ring, going from slot
  // 127 back to 0.
  int top = 0;
  // How many pixels of the top line have already scrolled out; it stays below that line's height
  // between frames.
  int offset = 0;
  CreditsStyle style;
  int baseHeight = 0;
  gr_font fonts[5];
  // Remembers which locks succeeded, because CreditsExit may unlock just those.
  bool fontLocked[5] = {};
  uint8_t* pictureItem = nullptr;
  gr_bitmap* picture = nullptr;
  gr_canvas* offscreen = nullptr;
  int32_t buttonHandler = -1, motionHandler = -1;
  SoundSample* music = nullptr;
} g_credits;

// The music's sample is given up when it ends by itself or the screen ends.
void LetGoOfMusic(Credits& c) {
  // Disowned while the pointer is still there. Once music is null, MusicEnded no longer matches
  // the sample, so it is released once: either by MusicEnded or by CreditsExit.
  SoundPlayDisown(c.music);
  c.music = nullptr;
}

void MusicEnded(SoundSample* sample, void* user) {
  auto* c = static_cast<Credits*>(user);
  if (c->music != sample) return;
  LetGoOfMusic(*c);
  sample->Release();
}

bool Depth16() { return ScreenGetDepth() != 8; }

// Packs a colour as 5-6-5 bits, or as 5-5-5 when depth16 is false. 255, 128, 8 becomes 31, 32, 1
// and so 0xFC01 in the first form, and 31, 16, 1 and so 0x7E01 in the second.
uint32_t Colour(int r, int g, int b, bool depth16) {
  // Components outside 0..255 would spill into their neighbours.
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  if (depth16) return static_cast<uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  return static_cast<uint32_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

bool ReadRaw(std::FILE* f, char* buf) {
  // Takes at most 127 characters, so a longer line of the file comes back in pieces over several
  // calls.
  if (!std::fgets(buf, 128, f)) return false;
  // Cuts at the first CR or LF, which handles both kinds of line end and a last line without one.
  buf[std::strcspn(buf, "\r\n")] = 0;
  return true;
}

bool TogglePause(uint16_t, uint32_t, void*) {
  g_credits.paused = !g_credits.paused;
  return true;
}
bool ToggleCursor(uint16_t, uint32_t, void*) {
  g_credits.cursorHidden = !g_credits.cursorHidden;
  LoopModeHideCursor(g_credits.cursorHidden ? 1 : 0);
  return true;
}

// Steps from p0 to p1 in whole pixels, both ends included, with an integer error term. From (0,0)
// to (2,1) dx is 2, dy is -1 and err starts at 1: it sets (0,0), (1,1) and (2,1). Two equal points
// set one pixel.
int PlotLine(ClipPointFix* p0, ClipPointFix* p1, int) {
  int x0 = fix_int(p0->w[0]), y0 = fix_int(p0->w[1]);
  const int x1 = fix_int(p1->w[0]), y1 = fix_int(p1->w[1]);
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    gr_set_pixel(0, x0, y0);
    if (x0 == x1 && y0 == y1) break;
    // Taken once before both tests, so that the step in x does not influence the decision about y;
    // when both pass, the move is diagonal.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  return 0;
}

// A line in colour 0 on the picture itself, clipped to it.
void DrawOnPicture(int x0, int y0, int x1, int y1) {
  if (!g_credits.picture) return;
  gr_canvas canvas;
  gr_init_canvas_on_bitmap(g_credits.picture, &canvas);
  // The canvas in use is put back afterwards, since the handler may run while other code is
  // drawing on it.
  gr_canvas* before = gr_get_canvas();
  gr_set_canvas(&canvas);
  ClipPointFix a{}, b{};
  a.w[0] = fix_from_int(x0);
  a.w[1] = fix_from_int(y0);
  b.w[0] = fix_from_int(x1);
  b.w[1] = fix_from_int(y1);
  // PlotLine has no bounds check of its own and relies on the clipping done here.
  ClipLineFix(&a, &b, PlotLine, CLIP_ATTR_NONE);
  gr_set_canvas(before);
  gr_close_canvas(&canvas);
}

// Bit 0x04 asks to leave, which is just noted for ScrollFrame to carry out; 0x08 starts a stroke
// and 0x10 ends it. Nothing is drawn until the mouse moves.
bool MouseButton(ui_event* e, ui_region*, void*) {
  if (e->data & 0x04) g_credits.quit = true;
  if ((e->data & 0x08) && !g_credits.drawing) {
    g_credits.drawing = true;
    g_credits.lastX = e->x;
    g_credits.lastY = e->y;
  }
  if (e->data & 0x10) g_credits.drawing = false;
  return true;
}

bool MouseMotion(ui_event* e, ui_region*, void*) {
  if (!g_credits.drawing) return false;
  // The event's position is used as a picture position unchanged, which fits because the page is
  // drawn at 0, 0.
  DrawOnPicture(g_credits.lastX, g_credits.lastY, e->x, e->y);
  g_credits.lastX = e->x;
  g_credits.lastY = e->y;
  return true;
}

void EmptyRing() {
  for (int i = 0; i < kSlots; ++i) g_credits.lines[i].height = -1;
  g_credits.top = 0;
  g_credits.offset = 0;
}

int16_t CreditsEnter(LoopClient*) {
  Credits& c = g_credits;
  platform::TraceLine(UiPollFrameCount(), "screen", "Credits");
  c.slot = ResOpenResFile("credits.res", 0, false);
  ShadeSelectMenuTable();
  c.paused = c.quit = c.drawing = false;
  c.top = c.offset = 0;
  HotkeyInstall(kKeySpace, 1, TogglePause, nullptr);
  HotkeyInstall(kKeyC, 1, ToggleCursor, nullptr);
  Datapath dp{};
  RegionMakeDpath(&dp, "");
  c.file = DatapathOpen(&dp, "credits.txt", "r");
  DatapathFree(&dp);
  // Not fatal: ScrollFrame tests the file and shows the picture without lines.
  if (!c.file) std::fprintf(stderr, "Credits: credits.txt is not in the region's directories\n");
  if (gadget_root* root = gadget_get_root()) {
    ui_install_handler(&root->base.region, kUiMouseMotion, MouseMotion, nullptr, &c.motionHandler);
    ui_install_handler(&root->base.region, kUiMouseButton, MouseButton, nullptr, &c.buttonHandler);
  }
  const Ref ref = MakeRef(kCreditsPicture, 0);
  c.pictureItem = static_cast<uint8_t*>(RefLock(ref));
  std::string error;
  if (c.pictureItem) {
    c.picture = BitmapItemBitmap(c.pictureItem);
    if (!c.picture) c.picture = BitmapItemAttach(c.pictureItem, RefSize(ref), &error);
    if (!c.picture) {
      std::fprintf(stderr, "Credits: picture %u.0: %s\n", kCreditsPicture, error.c_str());
      ResUnlockById(kCreditsPicture);
      // Cleared because the lock has just been undone; CreditsExit would otherwise unlock the
      // picture again.
      c.pictureItem = nullptr;
    }
  }
  // The same size as the picture. Without a picture there is no offscreen canvas and ScrollFrame
  // draws nothing, but it can still leave the screen.
  if (c.picture) c.offscreen = gr_alloc_canvas(Depth16() ? BMT_FLAT16 : BMT_FLAT8, c.picture->w, c.picture->h);
  for (int i = 0; i < 5; ++i) {
    const void* data = ResLock(kFontIds[i]);
    c.fontLocked[i] = data != nullptr;
    c.fonts[i] = gr_font{};
    if (data) gr_font_attach(&c.fonts[i], data, ResSize(kFontIds[i]), kFontIds[i]);
  }
  // The height of font 0 serves for lines in the other fonts as well; a .font directive evens out
  // the difference with its spacing.
  c.baseHeight = gr_string_height(&c.fonts[0], "A");
  c.style = CreditsStyle{};
  c.lines = new CreditsLine[kSlots];
  EmptyRing();
  c.cursorHidden = true;
  LoopModeHideCursor(1);
  if (FlightSoundManager* m = SoundManagerCurrent()) {
    c.music = SoundPlayResource(m->GetMixer(), kCreditsMusic, MusicEnded, &c);
    if (c.music) {
      c.music->SetVolume(-300);
      c.music->Play();
    }
  }
  return 0;
}

int16_t CreditsExit(LoopClient*) {
  Credits& c = g_credits;
  if (SoundSample* music = c.music) {
    // Let go before Stop: if stopping reports the end, MusicEnded finds no match and does not
    // release the sample a second time.
    LetGoOfMusic(c);
    music->Stop();
    music->Release();
  }
  HotkeyRemove(kKeySpace, 1, TogglePause);
  HotkeyRemove(kKeyC, 1, ToggleCursor);
  delete[] c.lines;
  c.lines = nullptr;
  if (c.file) std::fclose(c.file);
  c.file = nullptr;
  if (gadget_root* root = gadget_get_root()) {
    if (c.motionHandler >= 0) ui_remove_handler(&root->base.region, c.motionHandler);
    if (c.buttonHandler >= 0) ui_remove_handler(&root->base.region, c.buttonHandler);
  }
  c.motionHandler = c.buttonHandler = -1;
  if (c.offscreen) gr_free_canvas(c.offscreen);
  c.offscreen = nullptr;
  if (c.pictureItem) {
    ResUnlockById(kCreditsPicture);
    // What was drawn on the picture goes with the screen.
    ResDrop(kCreditsPicture);
  }
  c.pictureItem = nullptr;
  c.picture = nullptr;
  for (int i = 0; i < 5; ++i)
    if (c.fontLocked[i]) ResUnlockById(kFontIds[i]);
  LoopModeHideCursor(0);
  c.cursorHidden = false;
  if (c.slot >= 0) ResCloseFile(c.slot);
  c.slot = -1;
  return 0;
}

int16_t ScrollFrame(LoopClient*) {
  Credits& c = g_credits;
  // Tested before the pause, so that a paused screen can be left too.
  if (c.quit) {
    c.quit = false;
    return LoopModePop(0);
  }
  if (c.paused || !c.offscreen) return 0;
  gr_push_canvas(c.offscreen);
  gr_draw_bitmap(c.picture, 0, 0);
  const int h = c.offscreen->bm.h, w = c.offscreen->bm.w;
  // With an offset of 6 the top line starts at -6, its upper six pixels outside the canvas.
  int y = -c.offset;
  int slot = c.top;
  for (int n = 0; c.file && y < h && n < kSlots - 1; ++n) {
    CreditsLine& line = c.lines[slot];
    // Lines are read as they come into view: a slot with a height keeps its text until it has
    // scrolled out.
    if (line.height < 0) CreditsReadLine(c.file, &c.style, c.baseHeight, Depth16(), &line);
    // Still empty after reading, as after ten directives in a row; the next frame goes on from
    // there.
    if (line.height < 0) break;
    const gr_font* font = &c.fonts[line.font];
    // A negative edge centres the line: a text 100 wide on a canvas of 640 starts at 270.
    const int x = line.edge >= 0 ? line.edge : (w - gr_string_width(font, line.text)) / 2;
    gr_get_canvas()->colour = line.colour;
    gr_draw_font_string(font, line.text, x, y);
    y += line.height;
    slot = (slot + 1) % kSlots;
  }
  gr_pop_canvas();
  // When the offset reaches the height the slot is freed and the next line becomes the top. With a
  // height of 15, that line stood at 1 in the last frame and stands at 0 in the next, so the
  // scroll does not jump.
  if (c.lines[c.top].height >= 0 && ++c.offset >= c.lines[c.top].height) {
    c.lines[c.top].height = -1;
    c.offset = 0;
    c.top = (c.top + 1) % kSlots;
  }
  // Frames between the page's brackets draw straight on the screen.
  gr_canvas* screen = ScreenDisplayCanvas();
  if (screen) gr_push_canvas(screen);
  // The pointer is taken off during the copy, so that the copy does not paint over it.
  ui_mouse_hide(nullptr);
  gr_draw_bitmap(&c.offscreen->bm, 0, 0);
  ui_mouse_show(nullptr);
  if (screen) gr_pop_canvas();
  return 0;
}

LoopClient g_clients[] = {
    {CreditsEnter, nullptr, CreditsExit, nullptr, nullptr, "Credits"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {nullptr, ScrollFrame, nullptr, nullptr, nullptr, "Scroll Credits"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

}  // namespace

void CreditsReadLine(std::FILE* file, CreditsStyle* style, int baseHeight, bool depth16, CreditsLine* line) {
  char buf[128];
  bool rewound = false;
  for (int reads = 0; reads < 10; ++reads) {
    if (!ReadRaw(file, buf)) {
      // The end: the style starts afresh with the file's top.
      *style = CreditsStyle{};
      std::rewind(file);
      // Meeting the end twice in one call means that there is no text line to find; the line is
      // left as it was.
      if (rewound || !ReadRaw(file, buf)) return;  // nothing to read at all
      rewound = true;
    }
    if (buf[0] == '.') {
      char word[128];
      int a = 0, b = 0, c = 0;
      if (std::sscanf(buf, "%127s", word) != 1) continue;
      // The count of converted values must be complete: ".font 2" without a spacing changes
      // nothing.
      if (std::strcmp(word, ".font") == 0 && std::sscanf(buf, "%127s %d %d", word, &a, &b) == 3) {
        // Only fonts 0 to 4 exist: any other number takes font 0.
        style->font = a >= 0 && a < 5 ? a : 0;
        style->spacing = b;
      } else if (std::strcmp(word, ".color") == 0 && std::sscanf(buf, "%127s %d %d %d", word, &a, &b, &c) == 4) {
        style->colour = Colour(a, b, c, depth16);
      } else if (std::strcmp(word, ".edge") == 0 && std::sscanf(buf, "%127s %d", word, &a) == 2) {
        style->edge = a;
      }
      continue;
    }
    // An empty line of the file comes here too and makes a gap of the normal line height.
    line->height = baseHeight + style->spacing;
    line->colour = style->colour;
    line->font = style->font;
    line->edge = style->edge;
    std::snprintf(line->text, sizeof line->text, "%s", buf);
    return;
  }
}

void CreditsEnterMode() { LoopModePush(&g_mode); }
