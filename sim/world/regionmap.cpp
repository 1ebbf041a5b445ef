/*
 * Draws a map of the current region with its outline and airport names, and over it position marks
 * and a progress bar. RegionMapSetup reads the zoom and offset, draws the page and switches
 * marking on; marks are ignored while it is off. World positions pass through the region's
 * transform to map units and from there to pixels, and the labels and the marks share that path.
 * Drawing of marks belongs between RegionMapBeginDraw and RegionMapEndDraw, which select and lock
 * the display and give it back.
 */
#include "world/regionmap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "g2/canvas.h"
#include "g2/font.h"
#include "gadget/gadget.h"
#include "qm/dbglog.h"
#include "res/resacc.h"
#include "scenery/glow.h"
#include "shell/gametime.h"
#include "shell/screen.h"
#include "world/regions.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

constexpr uint32_t kOutline = 905;
constexpr uint32_t kFont = 409;
constexpr Ref kHeading = MakeRef(413, 4);

struct MapState {
  bool marking = false;
  int32_t start = 0, target = 0;
  float zoom = 1.0f;
  float offset[2] = {0.0f, 0.0f};
} g_map;

// One pixel, clipped by the canvas.
void Plot(int x, int y) { gr_draw_hline(x, y, x); }

// Bresenham's line with both ends drawn. One error term serves all slopes, and x and y may both
// step in one round: from 0,0 to 2,1 it plots 0,0, then 1,1, then 2,1.
void Line(int x0, int y0, int x1, int y1) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Plot(x0, y0);
    if (x0 == x1 && y0 == y1) return;
    // Kept aside because the first test changes err, and the second must judge the old value.
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// Puts a signed little-endian value together byte by byte, so the data need not be aligned.
int16_t I16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

void SetColour(int which) {
  if (gr_canvas* c = gr_get_canvas()) c->colour = ColorUi(which);
}

}  // namespace

// Map units are those of a 640 x 480 page, with x counted from 160 and stretched by 1.3. On a 1280
// x 960 canvas the map point 160, 240 lands on 0, 480.
void RegionMapScreenPoint(const float map[2], int w, int h, int* x, int* y) {
  *x = int((map[0] - 160.0f) * (float(w) / 640.0f) * 1.3f);
  *y = int(map[1] * (float(h) / 480.0f));
}

void RegionMapWorldToMap(const float p[3], float map[2]) {
  const auto& m = RegionCurrent().mapTransform;
  // The third row is the shift, and the zoom scales it too. Height plays no part. The configured
  // offset is not applied here but only to the outline.
  for (int i = 0; i < 2; ++i) map[i] = (m[0][i] * p[0] + m[1][i] * p[1] + m[2][i]) * g_map.zoom;
}

void RegionMapDrawPage(const uint8_t* outline, uint32_t bytes, const gr_font* font, const char* heading) {
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  const int w = c->bm.w, h = c->bm.h;
  SetColour(kShadeWhite);
  if (font && heading) gr_draw_font_string(font, heading, 200, 4);
  int32_t count = 0;
  const char(*names)[5] = AirportsGetNames(&count);
  for (int32_t i = 0; font && names && i < count; ++i) {
    const Airport* airport = AirportByIndex(i);
    if (!airport) continue;
    float centre[3], map[2];
    AirportGetCenter(airport, centre);
    RegionMapWorldToMap(centre, map);
    int x, y;
    RegionMapScreenPoint(map, w, h, &x, &y);
    // Four characters are copied and the end is set here, so the name is drawn correctly even if
    // all four are in use.
    char name[5];
    std::memcpy(name, names[i], 4);
    name[4] = 0;
    gr_draw_font_string(font, name, x, y);
  }
  // The outline: pairs of map units, ended by a negative x; read within its bytes.
  if (!outline || bytes < 4) return;
  int px = 0, py = 0;
  for (uint32_t at = 0; at + 4 <= bytes; at += 4) {
    const float map[2] = {float(I16(outline + at)) + g_map.offset[0], float(I16(outline + at + 2)) + g_map.offset[1]};
    // Tests the stored x, not the shifted one, so a negative offset cannot end the outline early.
    if (I16(outline + at) < 0) break;
    int x, y;
    RegionMapScreenPoint(map, w, h, &x, &y);
    // The first point has nothing to join to and only becomes the start of the next line.
    if (at) Line(px, py, x, y);
    px = x, py = y;
  }
}

void RegionMapSetup() {
  float zoom = 1.0f, offset[2] = {0.0f, 0.0f};
  // A missing, zero or negative zoom falls back to 1, and the offset counts only when both of its
  // values are present.
  if (config_get_value("reg_fbo_map_zoom", kConfigFloat, &zoom) && zoom > 0.0f) g_map.zoom = zoom;
  else g_map.zoom = 1.0f;
  int count = 2;
  if (config_get_values("reg_fbo_map_offset", kConfigFloat, offset, &count) && count == 2)
    g_map.offset[0] = offset[0], g_map.offset[1] = offset[1];
  else g_map.offset[0] = g_map.offset[1] = 0.0f;
  const uint32_t bytes = ResSize(kOutline);
  const auto* outline = static_cast<const uint8_t*>(bytes ? ResLock(kOutline) : nullptr);
  const gr_font* font = gadget_font(kFont);
  std::string heading;
  if (const auto* text = static_cast<const char*>(RefLock(kHeading))) {
    // The length is bounded by the resource's size in case the text has no end mark. The copy lets
    // the resource be unlocked before the drawing starts.
    heading.assign(text, strnlen(text, RefSize(kHeading)));
    ResUnlockById(kHeading >> 16);
  }
  if (!outline || !font)
    LogWrite(LogFormat("region map: %s%s", outline ? "" : "no outline (resource 905) ", font ? "" : "no label font (resource 409)"),
             __FILE__, __LINE__);
  // The label font's coverage glyphs blend through the menus' fade rows.
  ShadeSelectMenuTable();
  for (int page = 0; page < 2; ++page) {
    ScreenSelectDisplay();
    ScreenLock();
    RegionMapDrawPage(outline, bytes, font, heading.empty() ? nullptr : heading.c_str());
    ScreenUnlock();
    ScreenSelectOffscreen();
  }
  ShadeSelectTable();
  // Unlocked only now, because both passes above read the outline.
  if (outline) ResUnlockById(kOutline);
  g_map.start = int32_t(g_gameClock.time);
  // A target set earlier is kept unless it lies before the start, so the bar's span is not
  // negative.
  if (g_map.target < g_map.start) g_map.target = g_map.start;
  g_map.marking = true;
}

// Each call needs a RegionMapEndDraw to release the lock. The yellow set here is the colour of the
// marks that follow.
void RegionMapBeginDraw() {
  ScreenSelectDisplay();
  ScreenLock();
  SetColour(kShadeYellow);
}

void RegionMapEndDraw() {
  ScreenUnlock();
  ScreenSelectOffscreen();
}

void RegionMapMarkPosition(const float world[3]) {
  if (!g_map.marking) return;
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  float map[2];
  RegionMapWorldToMap(world, map);
  int x, y;
  RegionMapScreenPoint(map, c->bm.w, c->bm.h, &x, &y);
  // Two diagonals make a cross of 3 x 3 pixels centred on the position.
  Line(x - 1, y - 1, x + 1, y + 1);
  Line(x - 1, y + 1, x + 1, y - 1);
}

void RegionMapDrawBar(int32_t start, int32_t now, int32_t target) {
  gr_canvas* c = gr_get_canvas();
  // An empty span would divide by zero below.
  if (!c || target == start) return;
  const int h = c->bm.h;
  // 64 bits, since seconds times 100 would overflow 32 bits after about 21 million seconds.
  const int p = int(int64_t(now - start) * 100 / (target - start));
  // 3.5 pixels for each percent, up from the bottom edge: 50 percent on a canvas 480 high starts
  // at 480 - 175 = 305. The white box with the number sits on top and rises with it.
  const int y0 = h - int(float(p) * 3.5f);
  SetColour(kShadeBlue);
  gr_fill_rect(20, y0, 70, h);
  SetColour(kShadeWhite);
  gr_fill_rect(20, y0 - 20, 70, y0);
  if (const gr_font* font = gadget_font(kFont)) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", p);
    SetColour(kShadeBlack);
    ShadeSelectMenuTable();
    gr_draw_font_string(font, text, 30, y0 - 15);
    ShadeSelectTable();
  }
}

// The scheduler's time: in the warm-up the game clock already stands at the
// target while the callbacks run through the period.
void RegionMapDrawProgress() { RegionMapDrawBar(g_map.start, int32_t(SchedTime()), g_map.target); }

int RegionMapDisable(int value) {
  // Stops the marks only; the start and target stay, and the bar can still be drawn.
  g_map.marking = false;
  return value;
}

void RegionMapSetTarget(int32_t seconds) { g_map.target = seconds; }
// Also switches marking on, so marks can be drawn again after RegionMapDisable without a new
// setup.
void RegionMapSetStart(int32_t seconds) {
  g_map.start = seconds;
  g_map.marking = true;
}
bool RegionMapMarking() { return g_map.marking; }
