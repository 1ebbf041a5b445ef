/*
 * Draws short messages from a text resource in a translucent, edged box over the current canvas.
 * BoxFrame gathers a frame's conditions and passes them to BoxFrameWith, which decides which items
 * are up and draws them through BoxDrawMessage. The box is filled by replacing the pixels under it
 * through a lookup table, which FlightTextInitColors builds for the canvas depth and
 * BoxDrawMessage renews when that depth changes. The shared g_box holds the table and which items
 * are up, so the cockpit panel is refreshed when a box goes away and not on the frames after.
 */
#include "aircraft/statusbox.h"

#include <cstring>
#include <vector>

#include "aircraft/camera.h"
#include "g2/canvas.h"
#include "g2/font.h"
#include "gadget/gadget.h"
#include "res/resacc.h"
#include "shell/screen.h"
#include "shell/tilereq.h"
#include "standins/aircraft.h"
#include "world/objfact.h"

namespace {

constexpr uint32_t kFontId = 409;
constexpr uint16_t kTextId = 413;
// The tint's share of a mixed pixel; the picture keeps the other 0.6.
constexpr float kWeight = 0.4f;

struct BoxState {
  bool shown[4] = {};
  std::vector<uint8_t> table;
  int tableDepth = 0;
};
BoxState g_box;

// Follows the canvas current at the call, so the same screen mode can give different answers. With
// no canvas, or one that is not BMT_FLAT16, the depth is 8; the screen only decides between 15 and
// 16.
int Depth() {
  gr_canvas* c = gr_get_canvas();
  if (!c || c->bm.type != BMT_FLAT16) return 8;
  return ScreenGetDepth() == 15 ? 15 : 16;
}

// The panel is refreshed only on the change from shown to hidden, so this can be called for a
// hidden item on each frame at no cost.
void Unshow(int item) {
  if (g_box.shown[item]) CockpitRefreshPanel();
  g_box.shown[item] = false;
}

// The colour is first matched to the palette and then packed from the matched entry, so wide modes
// use palette colours too. An entry of 192, 192, 192 at depth 15 gives 24 in each channel, 0x6318.
// Without a palette the result is 0.
uint32_t Pixel(int r, int g, int b) {
  const uint8_t* pal = ScreenGetPalette();
  const int index = pal ? gr_nearest_colour(float(r), float(g), float(b), pal) : 0;
  const int depth = Depth();
  if (depth == 8 || !pal) return static_cast<uint32_t>(index);
  const uint8_t* c = pal + index * 3;
  if (depth == 15) return static_cast<uint32_t>((c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3);
  return static_cast<uint32_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
}

// One of the two byte tables of a 5-5-5 or 5-6-5 pixel: each channel part
// the byte holds scaled by the weight's complement, the tint added once (in
// the high byte's table), so that low + high is the mixed pixel.
void BuildWideTables(uint16_t* low, uint16_t* high, bool six, bool lightTint) {
  const int gBits = six ? 6 : 5, rShift = six ? 11 : 10;
  const int rMax = 31, gMax = (1 << gBits) - 1, bMax = 31;
  auto pack = [&](float r, float g, float b) {
    return static_cast<uint16_t>(static_cast<int>(r) << rShift | static_cast<int>(g) << 5 |
                                 static_cast<int>(b));
  };
  const float keep = 1.0f - kWeight, tint = lightTint ? kWeight : 0.0f;
  for (int v = 0; v < 256; ++v) {
    // Green straddles the two bytes, so each table scales only the green bits its byte holds. For
    // 0xFFFF in 5-6-5 the low entry has green 7 * 0.6 = 4 and the high entry 56 * 0.6 = 33,
    // together 37. Each part is truncated, which keeps the sum within its channel: with the light
    // tint green reaches 58 + 4 = 62 of 63, so nothing carries into red.
    const int lo = v, hi = v << 8;
    low[v] = pack(0.0f, keep * float((lo >> 5) & gMax), keep * float(lo & bMax));
    high[v] = pack(keep * float((hi >> rShift) & rMax) + tint * rMax,
                   keep * float((hi >> 5) & gMax) + tint * gMax, tint * bMax);
  }
}

}  // namespace

std::string BoxText(int item) {
  const Ref ref = MakeRef(kTextId, static_cast<uint16_t>(item));
  const auto* p = static_cast<const char*>(RefLock(ref));
  if (!p) return {};
  // The length is bounded by the resource's size, so an item without a terminator is not read past
  // its end. Trailing blanks and line ends are dropped because the box's width follows from the
  // length.
  size_t n = strnlen(p, RefSize(ref));
  while (n > 0 && (p[n - 1] == '\n' || p[n - 1] == '\r' || p[n - 1] == ' ')) --n;
  std::string text(p, n);
  ResUnlockById(kTextId);
  return text;
}

void FlightTextInitColors(int keep) {
  const int depth = Depth();
  // A nonzero keep holds on to the table only at an unchanged depth. The time of day is not
  // compared, so a new tint needs a call with keep 0.
  if (!g_box.table.empty() && keep && depth == g_box.tableDepth) return;
  g_box.table.clear();
  // Dark phases of the day (dawn, dusk, night) tint light, the others darken.
  const int phase = TimeOfDayPhase();
  const bool light = phase == 0 || phase == 4 || phase == 5;
  g_box.tableDepth = depth;
  if (depth == 8) {
    g_box.table.resize(256);
    const uint8_t* pal = ScreenGetPalette();
    const float tint[3] = {light ? 0xfc * kWeight : 0.0f, light ? 0xe3 * kWeight : 0.0f,
                           light ? 0x1f * kWeight : 0.0f};
    for (int i = 0; i < 256; ++i) {
      // Without a palette the table maps each index to itself and the box leaves the picture as it
      // was.
      if (!pal) {
        g_box.table[size_t(i)] = static_cast<uint8_t>(i);
        continue;
      }
      const uint8_t* c = pal + i * 3;
      const float keepW = 1.0f - kWeight;
      g_box.table[size_t(i)] = static_cast<uint8_t>(gr_nearest_colour(
          c[0] * keepW + tint[0], c[1] * keepW + tint[1], c[2] * keepW + tint[2], pal));
    }
    return;
  }
  // Two tables of 256 16-bit entries, the low byte's first. BoxDrawMessage relies on this order
  // when it reads the high byte's entry at 256 + byte.
  g_box.table.resize(1024);
  uint16_t low[256], high[256];
  BuildWideTables(low, high, depth == 16, light);
  std::memcpy(g_box.table.data(), low, sizeof low);
  std::memcpy(g_box.table.data() + 512, high, sizeof high);
}

// The pointer goes into g_box.table and holds only until the table is rebuilt or reset. An empty
// table gives nullptr and size 0.
const uint8_t* FlightTextTable(int* size) {
  if (size) *size = static_cast<int>(g_box.table.size());
  return g_box.table.empty() ? nullptr : g_box.table.data();
}

void BoxReset() { g_box = BoxState{}; }

void BoxDrawMessage(const char* text, float x, float y) {
  gr_canvas* screen = gr_get_canvas();
  if (!screen || !screen->bm.bits || !text) return;
  if (g_box.table.empty() || g_box.tableDepth != Depth()) FlightTextInitColors(0);
  const int n = static_cast<int>(std::strlen(text));
  // Eight pixels a character, half as much again for the margins: 20 characters give 240 pixels,
  // with the text starting 40 in.
  const int e = static_cast<int>(n * 8 * 1.5);
  const int W = screen->bm.w, H = screen->bm.h;
  // x and y place the box's centre as fractions of the canvas. On 640 by 480, 0.5 and 0.25 put a
  // 240-wide box's corner at 200, 96.
  int left = static_cast<int>(W * x - e / 2.0f), top = static_cast<int>(H * y - 24.0f);
  constexpr int kHeight = 48;
  // Only the part of the box on the canvas is drawn.
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(left + e, static_cast<int>(W)),
            y1 = std::min(top + kHeight, static_cast<int>(H));
  // Also the way out for an empty text, whose box has no width.
  if (x1 <= x0 || y1 <= y0) return;
  const bool wide = screen->bm.type == BMT_FLAT16;
  for (int row = y0; row < y1; ++row) {
    uint8_t* line = screen->bm.bits + static_cast<size_t>(row) * screen->bm.row;
    for (int col = x0; col < x1; ++col) {
      if (wide) {
        auto* p = reinterpret_cast<uint16_t*>(line) + col;
        const auto* low = reinterpret_cast<const uint16_t*>(g_box.table.data());
        *p = static_cast<uint16_t>(low[*p & 0xff] + low[256 + (*p >> 8)]);
      } else {
        line[col] = g_box.table[line[col]];
      }
    }
  }
  gr_canvas box;
  gr_make_sub_canvas(screen, &box, left, top, e, kHeight);
  gr_push_canvas(&box);
  if (const gr_font* f = gadget_font(kFontId)) {
    const int tx = (e - 8 * n) / 2;
    // The black copy, one pixel right and down, goes first so that the white text lies over its
    // own shadow.
    box.colour = Pixel(0, 0, 0);
    gr_draw_font_string(f, text, tx + 1, 17);
    box.colour = Pixel(255, 255, 255);
    gr_draw_font_string(f, text, tx, 16);
  }
  // Light top and left edges and dark bottom and right ones make the box look raised.
  box.colour = Pixel(192, 192, 192);
  gr_draw_hline(0, 0, e - 1);
  gr_draw_vline(0, 0, kHeight - 1);
  box.colour = Pixel(64, 64, 64);
  gr_draw_hline(0, kHeight - 1, e - 1);
  gr_draw_vline(e - 1, 0, kHeight - 1);
  gr_pop_canvas();
  // The sub-canvas's bits were registered with the display to follow the
  // page when it moves; left registered, the next lock would rewrite this
  // stack frame long gone.
  gr_close_canvas(&box);
}

int BoxFrameWith(bool fileWait, bool viewingPlayer, bool parkedRunning, bool needsStart) {
  int drawn = 0;
  if (fileWait) {
    g_box.shown[1] = true;
    BoxDrawMessage(BoxText(1).c_str(), 0.5f, 0.3f);
    drawn = 1;
  } else {
    Unshow(1);
  }
  // shown[1] was settled just above, so it tells whether the file wait is up in this frame. While
  // it is, both reminders are taken down.
  if (viewingPlayer && !g_box.shown[1]) {
    if (parkedRunning) {
      g_box.shown[2] = true;
      BoxDrawMessage(BoxText(2).c_str(), 0.5f, 0.25f);
      drawn = 2;
    } else {
      Unshow(2);
    }
    if (needsStart) {
      g_box.shown[3] = true;
      BoxDrawMessage(BoxText(3).c_str(), 0.5f, 0.25f);
      drawn = 3;
    } else {
      Unshow(3);
    }
  } else {
    Unshow(2);
    Unshow(3);
  }
  return drawn;
}

int16_t BoxFrame(LoopClient*) {
  WorldObject* player = ObjectFind(PlayerPlaneId());
  ObjComponent* cam = CameraCurrent();
  // viewing is false without a player or a camera, which keeps a null player out of the two plane
  // queries below.
  const bool viewing = player && cam && CamGetSource(cam) == ObjPos(player);
  BoxFrameWith(TileReadRetrying().load(), viewing, viewing && PlaneParkedWithEngineRunning(player),
               viewing && PlaneNeedsEngineStart(player));
  return 0;
}
