#include "planner/planner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aircraft/planepile.h"
#include "atc/airport.h"
#include "atc/controller.h"
#include "config/config.h"
#include "atc/runway.h"
#include "g2/canvas.h"
#include "g2/bmitem.h"
#include "g2/font.h"
#include "gadget/gadget.h"
#include "gadget/hotkey.h"
#include "menus/popup.h"
#include "menus/uipoll.h"
#include "planner/designer.h"
#include "planner/fltplan.h"
#include "planner/plannermap.h"
#include "pilot/quickflight.h"
#include "platform/files.h"
#include "qm/message.h"
#include "res/datapath.h"
#include "world/datum.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "scenery/glow.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "world/regions.h"

namespace {

constexpr uint16_t kVisitPopup = 734;
constexpr uint16_t kPlannerTexts = 702;
constexpr uint32_t kOutline = 905;
constexpr int kHit = 7;  // pixels around an airport's point that take its clicks

struct Planner {
  int variant = 0;
  int slots[3] = {-1, -1, -1};
  bool armed = false;
  bool redraw = true;
  bool pending = false;  // a pop-up or the naming mode over the map
  int32_t motion = -1, button = -1;
  int visitPoint = -1;
  int16_t mouseX = 0, mouseY = 0;
  std::vector<std::string> rowTexts;
  std::vector<const char*> rows;
  std::string typed;
  // The panels and layers: notepad and toolbar shown at every push.
  bool notepad = true, toolbar = true, poiShown = false, poiLoaded = false, aircraft = true, help = false;
  bool nameNext = false;  // the save list's new-plan row: name the plan when the map is back
  int padX = 436, padY = 36, page = 0;
  int hoverAirport = -1, hoverPoi = -1;
  // A press on a panel, a route marker or a toolbar button, held until its release.
  enum { kNone, kPad, kMarker, kTool } grab = kNone;
  int grabbed = -1, grabX = 0, grabY = 0;
  bool moved = false;
  bool zoomFrame = false;
  bool covered = false;  // left for a pop-up or the naming mode
  bool pictureFaultShown = false;
} g_pl;

constexpr uint16_t kToolbarPlaces = 700;
constexpr uint16_t kMapPictures = 704;  // 704-715 by level x 4 + layer, their palettes 12 on
constexpr uint16_t kNotepadLabels = 650;
constexpr int kToolW = 32, kToolH = 24;
constexpr int kPadW = 200, kPadLines = 20, kPadH = 17 + 14 * kPadLines;
constexpr int kDragSlack = 3;  // pixels a press may wander and still be a click

std::string Text(int item, const char* fallback) {
  const uint32_t ref = MakeRef(kPlannerTexts, uint16_t(item));
  auto* p = static_cast<const char*>(RefLock(ref));
  std::string s = p ? std::string(p, strnlen(p, RefSize(ref))) : std::string(fallback);
  if (p) ResUnlockById(kPlannerTexts);
  return s;
}

void SetColour(int r, int g, int b) {
  if (gr_canvas* c = gr_get_canvas()) c->colour = ColorRgbToPixel(r, g, b);
}

void Line(float x0f, float y0f, float x1f, float y1f) {
  int x0 = int(std::lround(x0f)), y0 = int(std::lround(y0f));
  const int x1 = int(std::lround(x1f)), y1 = int(std::lround(y1f));
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (int guard = 0; guard < 8192; ++guard) {
    gr_draw_hline(x0, y0, x0);
    if (x0 == x1 && y0 == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

int AirportCountNow() {
  int32_t count = 0;
  AirportsGetNames(&count);
  return count;
}

bool AirportPoint(int index, float at[2], float world[3]) {
  const Airport* a = AirportByIndex(index);
  if (!a) return false;
  AirportGetCenter(a, world);
  MapWorldToScreen(at, world);
  return true;
}

bool Shown(int index);

int AirportUnder(int x, int y) {
  for (int i = 0; i < AirportCountNow(); ++i) {
    if (!Shown(i)) continue;
    float at[2], w[3];
    if (AirportPoint(i, at, w) && std::fabs(at[0] - float(x)) <= kHit && std::fabs(at[1] - float(y)) <= kHit) return i;
  }
  return -1;
}

int RoutePointUnder(int x, int y) {
  for (int i = PlannerRouteCount() - 1; i >= 0; --i) {
    float at[2];
    MapWorldToScreen(at, PlannerRoutePoint(i)->pos);
    if (std::fabs(at[0] - float(x)) <= kHit && std::fabs(at[1] - float(y)) <= kHit) return i;
  }
  return -1;
}

// The symbols: a frame in the marker's colour around a filled centre.
void Symbol(float cx, float cy, int r, int g, int b) {
  const int x = int(std::lround(cx)), y = int(std::lround(cy));
  SetColour(r, g, b);
  gr_fill_rect(x - 4, y - 4, x + 5, y + 5);
  SetColour(0, 0, 0);
  gr_draw_rect(x - 5, y - 5, x + 6, y + 6);
}

std::string Label(int item) {
  const uint32_t ref = MakeRef(kNotepadLabels, uint16_t(item));
  auto* p = static_cast<const char*>(RefLock(ref));
  std::string t = p ? std::string(p, strnlen(p, RefSize(ref))) : std::string();
  if (p) ResUnlockById(kNotepadLabels);
  return t;
}

const gr_font* PadFont() {
  for (uint32_t id : {405u, 402u, 409u})
    if (const gr_font* f = gadget_font(id)) return f;
  return nullptr;
}

// The toolbar: what each of the 13 places does in this variant (none: not drawn).
enum Tool { kToolNone, kToolLayer1, kToolLayer0, kToolAircraft, kToolPoi, kToolZoom, kToolQuick, kToolSave,
            kToolLoad, kToolDelete, kToolClear, kToolFly, kToolReturn, kToolHelp };
constexpr int kToolItems = 14;
Tool ToolOf(int item) {
  static const Tool kPlan[kToolItems] = {kToolNone, kToolLayer1, kToolLayer0, kToolNone, kToolPoi, kToolZoom,
                                         kToolQuick, kToolSave, kToolLoad, kToolDelete, kToolClear, kToolFly,
                                         kToolReturn, kToolHelp};
  static const Tool kInFlight[kToolItems] = {kToolNone, kToolLayer1, kToolLayer0, kToolAircraft, kToolPoi, kToolZoom,
                                             kToolNone, kToolNone, kToolNone, kToolNone, kToolNone, kToolReturn,
                                             kToolNone, kToolHelp};
  if (item <= 0 || item >= kToolItems) return kToolNone;
  switch (g_pl.variant) {
    case 0: return kPlan[item];
    case 2: return kInFlight[item];
    case 1: return item == 12 ? kToolReturn : kToolNone;
    default: return item == 10 ? kToolPoi : item == 11 ? kToolZoom : item == 12 ? kToolReturn : kToolNone;
  }
}

void ToolPlace(int item, int* x, int* y) {
  *x = 4 + 36 * (item - 1), *y = 4;
  const uint32_t ref = MakeRef(kToolbarPlaces, uint16_t(item));
  if (auto* p = static_cast<const uint8_t*>(RefLock(ref))) {
    if (RefSize(ref) >= 4) *x = int16_t(uint16_t(p[0] | p[1] << 8)), *y = int16_t(uint16_t(p[2] | p[3] << 8));
    ResUnlockById(kToolbarPlaces);
  }
}

int ToolUnder(int x, int y) {
  if (!g_pl.toolbar) return -1;
  for (int item = 1; item < kToolItems; ++item) {
    int tx, ty;
    if (ToolOf(item) == kToolNone) continue;
    ToolPlace(item, &tx, &ty);
    if (x >= tx && x < tx + kToolW && y >= ty && y < ty + kToolH) return item;
  }
  return -1;
}

bool PadUnder(int x, int y) {
  return g_pl.notepad && x >= g_pl.padX && x < g_pl.padX + kPadW && y >= g_pl.padY && y < g_pl.padY + kPadH;
}

// Points of interest: the region's "poi.txt", read when the layer is first shown.
void PoiLoadOnce() {
  if (g_pl.poiLoaded) return;
  Datapath dp{};
  RegionMakeDpath(&dp, ".");
  std::FILE* f = DatapathOpen(&dp, "poi.txt", "r");
  DatapathFree(&dp);
  if (!f) ReportError(1, "failed to open POI file\n");
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  const int count = PoiParse(text.data(), static_cast<unsigned long>(text.size()));
  g_pl.poiLoaded = true;
  platform::TraceLine(UiPollFrameCount(), "planner", "poi %d", count);
}

int PoiUnder(int x, int y) {
  if (!g_pl.poiShown || g_pl.variant == 1) return -1;
  for (int i = 0; i < PoiCount(); ++i) {
    float at[2];
    MapWorldToScreen(at, PoiPosition(i));
    if (std::fabs(at[0] - float(x)) <= kHit && std::fabs(at[1] - float(y)) <= kHit) return i;
  }
  return -1;
}

std::string Frequency(const std::string& label, double mhz) {
  char line[64];
  std::snprintf(line, sizeof line, "%s%6.2f", label.c_str(), mhz + 0.001);
  return line;
}

const char* AirportName(const Airport* a) {
  if (!a) return "";
  const char* name = AirportGetName(a);
  return name && name[0] ? name : AirportGetIdent(a);
}

// Page 0: names, the point under the mouse, from and to, the radio lines;
// the pages after it the leg log, three legs a page.
void NotepadLines(std::string lines[kPadLines]) {
  const int pages = (PlannerRouteCount() + 4) / 3;
  if (g_pl.page >= pages) g_pl.page = 0;
  if (g_pl.page > 0) {
    PlannerComputeLegs();
    int n = 0;
    const int first = 1 + 3 * (g_pl.page - 1);
    char text[96];
    int totalMinutes = 0, totalDistance = 0;
    for (int i = 1; i < PlannerRouteCount(); ++i) {
      totalMinutes += int(PlannerRouteLeg(i)->minutes), totalDistance += PlannerRouteLeg(i)->distance;
    }
    for (int i = first; i < first + 3 && i < PlannerRouteCount() && n + 5 <= kPadLines; ++i) {
      const PlanLeg& leg = *PlannerRouteLeg(i);
      std::snprintf(text, sizeof text, "%s %d", Label(8).c_str(), i);
      lines[n++] = text;
      const Airport* a = leg.airport >= 0 ? AirportByIndex(leg.airport) : nullptr;
      if (leg.pattern) {
        std::snprintf(text, sizeof text, "  %s %d ft.", Label(14).c_str(), int(leg.patternAltitude));
        lines[n++] = text, lines[n++] = std::string("  ") + AirportName(a);
      } else if (leg.stopOver) {
        lines[n++] = "  " + Label(0), lines[n++] = std::string("  ") + AirportName(a);
      }
      std::snprintf(text, sizeof text, "%d %s %s %d", int(leg.distance), Label(21).c_str(), Label(11).c_str(),
                    int(leg.minutes));
      lines[n++] = text;
      std::snprintf(text, sizeof text, "%s %d%c", Label(10).c_str(), int(leg.course), 127);
      lines[n++] = text;
      ++n;
      if (i == PlannerRouteCount() - 1 && n + 2 <= kPadLines) {
        std::snprintf(text, sizeof text, "%s %d", Label(6).c_str(), totalMinutes);
        lines[n++] = text;
        std::snprintf(text, sizeof text, "%s %d NM", Label(7).c_str(), totalDistance);
        lines[n++] = text;
      }
    }
    return;
  }
  const Airport* current = AirportCurrent();
  const Airport* named = current;
  if (g_pl.hoverAirport >= 0) {
    named = AirportByIndex(g_pl.hoverAirport);
    lines[0] = Label(3), lines[1] = std::string(" ") + AirportName(named);
  } else if (g_pl.hoverPoi >= 0) {
    named = nullptr;
    lines[0] = Label(16), lines[1] = std::string(" ") + PoiName(g_pl.hoverPoi);
  } else {
    lines[0] = Label(2), lines[1] = std::string(" ") + AirportName(current);
  }
  float w[3];
  MapScreenToWorld(w, float(g_pl.mouseX), float(g_pl.mouseY));
  double ll[2];
  RegionLocalToLatLong(ll, w);
  char lat[32], lon[32], text[64];
  LatLongFormat(lat, ll[0]);
  LatLongFormat(lon, -ll[1]);  // west shown positive
  lines[3] = Label(12);
  std::snprintf(text, sizeof text, "   %sN", lat);
  lines[4] = text;
  lines[5] = Label(13);
  std::snprintf(text, sizeof text, "   %sW", lon);
  lines[6] = text;
  lines[8] = Label(4), lines[9] = AirportName(current);
  const int d = PlannerDestination();
  if (d >= 0 && PlannerRoutePoint(d))
    lines[10] = Label(5), lines[11] = AirportName(AirportByIndex(PlannerRoutePoint(d)->airport));
  if (named) {
    const double atis = AirportGetAtisFrequency(named);
    const AtcController* ground = AirportGetGround(named);
    if (atis == 0.0) {
      lines[13] = "Private Field", lines[14] = "No Radio";
    } else if (ground && ground->kind == 4) {
      lines[13] = Frequency(Label(20), AirportGetGroundFrequency(named));
    } else {
      lines[13] = Frequency(Label(17), atis);
      lines[14] = Frequency(Label(18), AirportGetGroundFrequency(named));
      lines[15] = Frequency(Label(19), AirportGetTowerFrequency(named));
    }
  }
}

void DrawPanels() {
  const gr_font* font = PadFont();
  if (g_pl.toolbar)
    for (int item = 1; item < kToolItems; ++item) {
      const Tool t = ToolOf(item);
      if (t == kToolNone) continue;
      const uint16_t flags = MapViewCurrent()->flags;
      const bool lit = (t == kToolLayer1 && (flags & 2)) || (t == kToolLayer0 && (flags & 1)) ||
                       (t == kToolAircraft && g_pl.aircraft) || (t == kToolPoi && g_pl.poiShown) ||
                       (t == kToolHelp && g_pl.help) || (t == kToolZoom && g_pl.zoomFrame);
      static const char* const kFaces[] = {"", "A", "V", "S", "I", "Z", "O", "Sv", "Ld", "Dl", "Clr", "Fly", "Ret", "?"};
      const char* face = (t == kToolReturn && g_pl.variant == 2 && item == 11) ? "M" : kFaces[t];
      int x, y;
      ToolPlace(item, &x, &y);
      if (lit) SetColour(200, 160, 40);
      else SetColour(90, 90, 100);
      gr_fill_rect(x, y, x + kToolW, y + kToolH);
      SetColour(255, 255, 255);
      gr_draw_rect(x, y, x + kToolW, y + kToolH);
      if (font) gr_draw_font_string(font, face, x + 5, y + 5);
    }
  if (g_pl.notepad) {
    const int x = g_pl.padX, y = g_pl.padY;
    SetColour(235, 230, 200);
    gr_fill_rect(x, y, x + kPadW, y + kPadH);
    SetColour(0, 0, 0);
    gr_draw_rect(x, y, x + kPadW, y + kPadH);
    std::string lines[kPadLines];
    NotepadLines(lines);
    if (font)
      for (int n = 0; n < kPadLines; ++n)
        if (!lines[n].empty()) gr_draw_font_string(font, lines[n].c_str(), x + 10, y + 17 + 14 * n - 12);
  }
  if (g_pl.zoomFrame) {
    // The part of the view that the next level fills, centred on the mouse.
    const MapView& v = *MapViewCurrent();
    const float ratio = v.scales[v.level] / v.scales[std::min(v.level + 1, kMapZoomLevels - 1)];
    const int w = int(float(v.screenW) * ratio), h = int(float(v.screenH) * ratio);
    int l = g_pl.mouseX - w / 2, t = g_pl.mouseY - h / 2;
    if (v.level == 0) l = std::clamp(l, 0, v.screenW - w), t = std::clamp(t, 0, v.screenH - h);
    SetColour(0, 0, 0);
    gr_draw_rect(l, t, l + w, t + h);
  }
}

// The map picture of the zoom level and layer value with its palette, at
// (0, 0) at level 0 and at the scroll above it; false when the region's
// resource files hold none (the outline is drawn then).
bool DrawPicture(gr_canvas* c, const MapView& v) {
  const int index = v.level * 4 + (g_pl.variant == 1 || g_pl.variant == 3 ? 0 : v.flags & 3);
  const uint16_t pictureId = uint16_t(kMapPictures + index), paletteId = uint16_t(kMapPictures + 12 + index);
  const uint32_t pictureRef = MakeRef(pictureId, 0), paletteRef = MakeRef(paletteId, 0);
  auto* picture = static_cast<const uint8_t*>(RefLock(pictureRef));
  auto* palette = static_cast<const uint8_t*>(picture ? RefLock(paletteRef) : nullptr);
  BitmapItemHeader h;
  std::string error;
  const bool ok = picture && palette && RefSize(paletteRef) >= 768 &&
                  BitmapItemParse(picture, RefSize(pictureRef), &h, &error) && h.type == BMT_FLAT8;
  if (ok) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = ColorRgbToPixel(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    const int ox = v.level ? v.scrollX : 0, oy = v.level ? v.scrollY : 0;
    const uint8_t* pixels = picture + kBitmapItemHeaderSize;
    const bool direct = c->bm.type == BMT_FLAT16 && c->bm.bits;
    for (int y = 0; y < c->bm.h; ++y) {
      const int py = y - oy;
      if (py < 0 || py >= h.h) continue;
      const uint8_t* row = pixels + size_t(py) * h.row;
      auto* out = direct ? reinterpret_cast<uint16_t*>(c->bm.bits + size_t(y) * c->bm.row) : nullptr;
      for (int x = 0; x < c->bm.w; ++x) {
        const int px = x - ox;
        if (px < 0 || px >= h.w) continue;
        if (out) out[x] = uint16_t(colours[row[px]]);
        else gr_set_pixel(colours[row[px]], x, y);
      }
    }
  } else if (picture && !g_pl.pictureFaultShown) {
    g_pl.pictureFaultShown = true;
    std::fprintf(stderr, "map picture %u: %s: the region's outline is drawn instead\n", pictureId,
                 error.empty() ? "no palette or not an 8-bit picture" : error.c_str());
  }
  if (palette) ResUnlockById(paletteId);
  if (picture) ResUnlockById(pictureId);
  return ok;
}

void DrawMap() {
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  const MapView& v = *MapViewCurrent();
  // The map: its picture, or water and the region's outline as its coast.
  SetColour(30, 70, 130);
  gr_fill_rect(0, 0, c->bm.w, c->bm.h);
  const bool pictured = DrawPicture(c, v);
  const uint32_t bytes = pictured ? 0 : ResSize(kOutline);
  if (const auto* outline = static_cast<const uint8_t*>(bytes ? ResLock(kOutline) : nullptr)) {
    SetColour(120, 170, 90);
    float px = 0, py = 0;
    for (uint32_t at = 0; at + 4 <= bytes; at += 4) {
      const int16_t mx = int16_t(uint16_t(outline[at] | outline[at + 1] << 8));
      const int16_t my = int16_t(uint16_t(outline[at + 2] | outline[at + 3] << 8));
      if (mx < 0) break;
      // Outline points are map units; the view's scale and offset place them.
      const float s = v.scales[v.level];
      float off[2] = {float(v.scrollX), float(v.scrollY)};
      if (v.level == 0) {
        const float zero[3] = {0, 0, 0};
        float base[2];
        MapWorldToScreen(base, zero);
        off[0] = base[0] - v.transform[2][0] * s, off[1] = base[1] - v.transform[2][1] * s;
      }
      const float x = float(mx) * s + off[0], y = float(my) * s + off[1];
      if (at) Line(px, py, x, y);
      px = x, py = y;
    }
    ResUnlockById(kOutline);
  }
  // Airports: white symbols, kinds told apart by their centre.
  for (int i = 0; i < AirportCountNow(); ++i) {
    float at[2], w[3];
    if (!Shown(i) || !AirportPoint(i, at, w)) continue;
    Symbol(at[0], at[1], 255, 255, 255);
    SetColour(0, 0, 160);
    const int x = int(at[0]), y = int(at[1]);
    gr_fill_rect(x - 1, y - 1, x + 2, y + 2);
  }
  // The route: yellow lines between the points' centres, then the markers.
  const int n = PlannerRouteCount();
  SetColour(255, 255, 0);
  // At level 2 the legs carry a tick every two minutes of flight, counted on
  // from leg to leg.
  const double tickEvery = 120.0 * double(PlannerSpeed());
  double travelled = 0.0;
  for (int i = 1; i < n; ++i) {
    float a[2], b[2];
    const float* from = PlannerRoutePoint(i - 1)->pos;
    const float* to = PlannerRoutePoint(i)->pos;
    MapWorldToScreen(a, from);
    MapWorldToScreen(b, to);
    Line(a[0], a[1], b[0], b[1]);
    const double length = std::hypot(double(to[0]) - from[0], double(to[1]) - from[1]);
    const float dx = b[0] - a[0], dy = b[1] - a[1], pixels = std::sqrt(dx * dx + dy * dy);
    if (v.level == 2 && tickEvery > 0.0 && length > 0.0 && pixels > 0.0f) {
      const float nx = -dy / pixels * 3.0f, ny = dx / pixels * 3.0f;
      for (double k = std::floor(travelled / tickEvery) + 1; k * tickEvery <= travelled + length; k += 1.0) {
        const float f = float((k * tickEvery - travelled) / length);
        const float px = a[0] + f * dx, py = a[1] + f * dy;
        Line(px - nx, py - ny, px + nx, py + ny);
      }
    }
    travelled += length;
  }
  if (g_pl.variant == 0)
    for (int i = 0; i < n; ++i) {
      float a[2];
      MapWorldToScreen(a, PlannerRoutePoint(i)->pos);
      if (i == 0) Symbol(a[0], a[1], 0, 200, 0);
      else if (PlannerRoutePoint(i)->destination) Symbol(a[0], a[1], 220, 0, 0);
      else Symbol(a[0], a[1], 255, 220, 0);
    }
  // Points of interest: small cyan diamonds.
  if (g_pl.poiShown && g_pl.variant != 1)
    for (int i = 0; i < PoiCount(); ++i) {
      float at[2];
      MapWorldToScreen(at, PoiPosition(i));
      const int x = int(std::lround(at[0])), y = int(std::lround(at[1]));
      SetColour(0, 220, 220);
      for (int k = 0; k <= 4; ++k) gr_draw_hline(x - k, y - 4 + k, x + k), gr_draw_hline(x - k, y + 4 - k, x + k);
    }
  // The in-flight map: the track in red, the aircraft's square and arrow in white.
  if (g_pl.variant == 2 && g_pl.aircraft && MapTrackCount() > 0) {
    SetColour(255, 0, 0);
    float prev[2];
    for (int i = 0; i < MapTrackCount(); ++i) {
      float p[2];
      MapWorldToScreen(p, MapTrackPoint(i));
      if (i) Line(prev[0], prev[1], p[0], p[1]);
      prev[0] = p[0], prev[1] = p[1];
    }
    float p[2], d[2] = {0.0f, 1.0f};
    MapWorldToScreen(p, MapTrackPoint(MapTrackCount() - 1));
    if (MapTrackCount() > 1) {
      float q[2];
      MapWorldToScreen(q, MapTrackPoint(MapTrackCount() - 2));
      const float dx = p[0] - q[0], dy = p[1] - q[1], len = std::sqrt(dx * dx + dy * dy);
      if (len > 0.0f) d[0] = dx / len, d[1] = dy / len;
    }
    d[0] *= 5.3333335f, d[1] *= 5.3333335f;
    const float nn[2] = {-d[1], d[0]};
    SetColour(255, 255, 255);
    const float l = p[0] - 16, t = p[1] - 16, r = p[0] + 16, b = p[1] + 16;
    Line(l, t, r, t), Line(r, t, r, b), Line(r, b, l, b), Line(l, b, l, t);
    const float tx = p[0] - 2 * d[0], ty = p[1] - 2 * d[1];
    Line(p[0] + d[0], p[1] + d[1], tx, ty);
    Line(tx + 0.75f * nn[0], ty + 0.75f * nn[1], tx, ty);
    Line(tx - 0.75f * nn[0], ty - 0.75f * nn[1], tx, ty);
    Line(p[0] + 2 * nn[0], p[1] + 2 * nn[1], p[0] - 2 * nn[0], p[1] - 2 * nn[1]);
  }
  DrawPanels();
}

bool SmallField(const Airport* a);
bool AircraftCapable();

// The selectors leave out the small fields unless the aircraft can use them.
bool Shown(int index) {
  if (g_pl.variant != 1 && g_pl.variant != 3) return true;
  const Airport* a = AirportByIndex(index);
  return !SmallField(a) || AircraftCapable();
}

void TraceRoute(const char* what) {
  const int n = PlannerRouteCount();
  platform::TraceLine(UiPollFrameCount(), "planner", "%s points %d destination %d", what, n, PlannerDestination());
}

void VisitChosen(int32_t row) {
  g_pl.pending = false;
  if (row >= 0 && g_pl.visitPoint >= 0) {
    PlannerVisit(g_pl.visitPoint, row);
    if (row == 2 && PlannerRoutePoint(g_pl.visitPoint))
      if (const Airport* a = AirportByIndex(PlannerRoutePoint(g_pl.visitPoint)->airport))
        platform::TraceLine(UiPollFrameCount(), "planner", "destination %s", AirportGetIdent(a));
  }
  g_pl.visitPoint = -1;
  g_pl.redraw = true;
  TraceRoute("visit");
}

// The quick-flight start chosen in the selector (variant 3).
DoFlyStart g_selection{};
bool g_haveSelection = false;
std::vector<int32_t> g_ends;  // the listed runway ends of the chosen airport
float g_airPoint[3] = {};

// Aircraft that may use the small fields (kinds 3 and 7): bit 1 of byte 4 of
// the aircraft's description.
bool AircraftCapable() {
  char plane[80] = "";
  if (config_get_raw("plane", plane, sizeof plane - 1) && plane[0]) PlaneResOpen(plane);
  auto* d = static_cast<const uint8_t*>(ResLock(2050));
  const bool capable = d && ResSize(2050) > 4 && (d[4] & 2) != 0;
  if (d) ResUnlockById(2050);
  return capable;
}

bool SmallField(const Airport* a) { return a && (AirportGetKind(a) == 3 || AirportGetKind(a) == 7); }

void Select(uint8_t kind, const float pos[3], int32_t n) {
  g_selection = DoFlyStart{};
  g_selection.kind = kind;
  for (int i = 0; i < 3; ++i) g_selection.orientation[i][i] = 1.0f;
  if (pos)
    for (int i = 0; i < 3; ++i) g_selection.pos[i] = pos[i];
  g_selection.n = n;
  g_haveSelection = true;
  platform::TraceLine(UiPollFrameCount(), "planner", "start kind %d n %d at %.0f %.0f %.1f", kind, n,
                      double(g_selection.pos[0]), double(g_selection.pos[1]), double(g_selection.pos[2]));
}

void StartChosen(int32_t row) {
  g_pl.pending = false;
  const int n = int(g_ends.size());
  if (row == 0) Select(0, nullptr, 0);
  else if (row >= 1 && row <= n) Select(1, nullptr, g_ends[size_t(row - 1)]);
  else if (row > n && row <= 2 * n) Select(3, nullptr, g_ends[size_t(row - 1 - n)]);
  if (row >= 0) LoopModePop(0);
}

void AltitudeChosen(int32_t row) {
  g_pl.pending = false;
  if (row < 0 || row >= int32_t(g_pl.rowTexts.size())) return;
  // The row's text is the height in feet; the start takes metres above the terrain.
  const float feet = float(std::atoi(g_pl.rowTexts[size_t(row)].c_str()));
  const float pos[3] = {g_airPoint[0], g_airPoint[1], feet * 0.3048f};
  Select(2, pos, 0);
  LoopModePop(0);
}

void OfferAltitudes(int x, int y) {
  g_pl.rowTexts.clear();
  for (int i = 14; i <= 18; ++i) g_pl.rowTexts.push_back(Text(i, "1000"));
  g_pl.rows.clear();
  for (const std::string& t : g_pl.rowTexts) g_pl.rows.push_back(t.c_str());
  g_pl.pending = true;
  // Kept on the screen: five rows of 22 and the list's width.
  const int16_t px = int16_t(std::min(x, MapViewCurrent()->screenW - 240));
  const int16_t py = int16_t(std::min(y, MapViewCurrent()->screenH - 5 * 22 - 4));
  PopupShowAt(kVisitPopup, px, py, g_pl.rows.data(), 5, 0, AltitudeChosen);
}

void SelectorAirport(int index, int x, int y) {
  Airport* a = AirportByIndex(index);
  if (!a) return;
  AirportSelect(AirportGetIdent(a));
  platform::TraceLine(UiPollFrameCount(), "planner", "airport %s", AirportGetIdent(a));
  if (SmallField(a) && AircraftCapable()) {
    Select(0, nullptr, 0);
    LoopModePop(0);
    return;
  }
  g_ends.clear();
  g_pl.rowTexts = {Text(19, "Parking")};
  for (int32_t i = 0; i < 8; ++i)
    if (const RunwayEnd* end = AirportGetRunway(a, i)) {
      g_ends.push_back(i);
      g_pl.rowTexts.push_back(Text(20, "Take off") + " " + RunwayGetName(end));
    }
  for (int32_t i : g_ends) g_pl.rowTexts.push_back(Text(21, "Approach") + " " + RunwayGetName(AirportGetRunway(a, i)));
  g_pl.rows.clear();
  for (const std::string& t : g_pl.rowTexts) g_pl.rows.push_back(t.c_str());
  g_pl.pending = true;
  platform::TraceLine(UiPollFrameCount(), "planner", "offer %zu", g_pl.rows.size());
  PopupShowAt(kVisitPopup, int16_t(x), int16_t(y), g_pl.rows.data(), int32_t(g_pl.rows.size()), 0, StartChosen);
}

void AirportClicked(int index, int x, int y) {
  if (g_pl.variant == 3) {
    SelectorAirport(index, x, y);
    return;
  }
  if (g_pl.variant == 1) {
    if (const Airport* a = AirportByIndex(index)) {
      PlannerRouteForget();
      AirportSelect(AirportGetIdent(a));
      platform::TraceLine(UiPollFrameCount(), "planner", "airport %s", AirportGetIdent(a));
    }
    LoopModePop(0);
    return;
  }
  float at[2], w[3];
  if (g_pl.variant != 0 || !AirportPoint(index, at, w) || !PlannerAddPoint(w, index)) return;
  g_pl.visitPoint = PlannerRouteCount() - 1;
  TraceRoute("airport");
  g_pl.rowTexts = {Text(0, "Stop over"), Text(1, "Enter pattern"), Text(13, "Destination")};
  g_pl.rows.clear();
  for (const std::string& s : g_pl.rowTexts) g_pl.rows.push_back(s.c_str());
  g_pl.pending = true;
  g_pl.redraw = true;
  PopupShowAt(kVisitPopup, int16_t(x), int16_t(y), g_pl.rows.data(), 3, 0, VisitChosen);
}

bool MouseMotion(ui_event* e, ui_region*, void*) {
  const int dx = e->x - g_pl.mouseX, dy = e->y - g_pl.mouseY;
  g_pl.mouseX = e->x, g_pl.mouseY = e->y;
  if (g_pl.pending) return false;
  if (g_pl.grab != Planner::kNone &&
      (std::abs(e->x - g_pl.grabX) > kDragSlack || std::abs(e->y - g_pl.grabY) > kDragSlack))
    g_pl.moved = true;
  if (g_pl.grab == Planner::kPad && g_pl.moved) {
    const MapView& v = *MapViewCurrent();
    g_pl.padX = std::clamp(g_pl.padX + dx, 0, std::max(0, v.screenW - kPadW - 1));
    g_pl.padY = std::clamp(g_pl.padY + dy, 0, std::max(0, v.screenH - kPadH - 1));
  } else if (g_pl.grab == Planner::kMarker && g_pl.moved) {
    float w[3];
    MapScreenToWorld(w, float(e->x), float(e->y));
    PlannerMovePoint(g_pl.grabbed, w, -1);
  }
  const int airport = AirportUnder(e->x, e->y), poi = airport < 0 ? PoiUnder(e->x, e->y) : -1;
  g_pl.hoverAirport = airport, g_pl.hoverPoi = poi;
  // The notepad follows the mouse; the frame and a drag follow it too.
  if (g_pl.notepad || g_pl.zoomFrame || g_pl.moved) g_pl.redraw = true;
  return false;
}

void ToolPressed(int item, bool right);
void MarkerDropped(int index, int x, int y);

bool MouseButton(ui_event* e, ui_region*, void*) {
  g_pl.mouseX = e->x, g_pl.mouseY = e->y;
  if (g_pl.pending) return false;
  const bool leftDown = e->data & ui_down_bit(0), leftUp = e->data & ui_up_bit(0);
  const bool rightDown = e->data & ui_down_bit(1), rightUp = e->data & ui_up_bit(1);
  if (g_pl.zoomFrame) {
    // The frame takes every button: a release zooms in where it stands.
    if (leftUp || rightUp) {
      g_pl.zoomFrame = false;
      MapZoom(1, e->x, e->y);
      g_pl.redraw = true;
      platform::TraceLine(UiPollFrameCount(), "planner", "zoom %d scroll %d %d", MapViewCurrent()->level,
                          MapViewCurrent()->scrollX, MapViewCurrent()->scrollY);
    }
    return true;
  }
  if (leftDown || rightDown) {
    g_pl.moved = false;
    g_pl.grabX = e->x, g_pl.grabY = e->y;
    if (const int item = ToolUnder(e->x, e->y); item > 0) {
      g_pl.grab = Planner::kTool, g_pl.grabbed = item;
      return true;
    }
    if (PadUnder(e->x, e->y)) {
      g_pl.grab = Planner::kPad;
      return true;
    }
    if (leftDown && g_pl.variant == 0)
      if (const int i = RoutePointUnder(e->x, e->y); i > 0 && AirportUnder(e->x, e->y) < 0) {
        g_pl.grab = Planner::kMarker, g_pl.grabbed = i;
        return true;
      }
    g_pl.grab = Planner::kNone;
  }
  bool clicked = false;
  if ((leftUp || rightUp) && g_pl.grab != Planner::kNone) {
    const auto grab = g_pl.grab;
    g_pl.grab = Planner::kNone;
    if (grab == Planner::kTool) {
      if (ToolUnder(e->x, e->y) == g_pl.grabbed) ToolPressed(g_pl.grabbed, rightUp);
    } else if (grab == Planner::kPad && !g_pl.moved) {
      // A click turns the notepad's page: left on, right back.
      const int pages = (PlannerRouteCount() + 4) / 3;
      g_pl.page = rightUp ? (g_pl.page + pages - 1) % pages : (g_pl.page + 1) % pages;
      platform::TraceLine(UiPollFrameCount(), "planner", "notepad page %d", g_pl.page);
    } else if (grab == Planner::kPad) {
      platform::TraceLine(UiPollFrameCount(), "planner", "notepad at %d %d", g_pl.padX, g_pl.padY);
    } else if (grab == Planner::kMarker && g_pl.moved) {
      MarkerDropped(g_pl.grabbed, e->x, e->y);
    } else if (grab == Planner::kMarker) {
      // Not moved: an ordinary click where the marker is.
      clicked = leftUp;
    }
    g_pl.redraw = true;
    if (!clicked) return true;
  }
  if (!clicked) {
    if (leftDown) {
      g_pl.armed = true;
      return true;
    }
    if (!leftUp || !g_pl.armed) return false;
  }
  g_pl.armed = false;
  // The in-flight map shows; it does not edit.
  if (g_pl.variant == 2) return true;
  const int airport = AirportUnder(e->x, e->y);
  if (airport >= 0) {
    AirportClicked(airport, e->x, e->y);
    return true;
  }
  float w[3];
  MapScreenToWorld(w, float(e->x), float(e->y));
  // A point of interest gives its own position.
  if (const int poi = PoiUnder(e->x, e->y); poi >= 0) std::memcpy(w, PoiPosition(poi), sizeof w);
  if (g_pl.variant == 3) {
    for (int i = 0; i < 3; ++i) g_airPoint[i] = w[i];
    OfferAltitudes(e->x, e->y);
    return true;
  }
  if (g_pl.variant != 0) return true;
  if (PlannerAddPoint(w, -1)) {
    g_pl.redraw = true;
    TraceRoute("point");
  }
  return true;
}

void PlanChosen(int32_t row) {
  g_pl.pending = false;
  if (row >= 0 && row < PlanListCount() && PlanLoadFile(PlanListName(row), true)) {
    PlannerFromPlan();
    platform::TraceLine(UiPollFrameCount(), "planner", "loaded %s", PlanListName(row));
  }
  g_pl.redraw = true;
  TraceRoute("load");
}

void SaveChosen(int32_t row) {
  g_pl.pending = false;
  if (row == 0) {
    // Named when the map is back, over which the naming mode opens.
    g_pl.nameNext = true;
  } else if (row > 0 && row <= PlanListCount()) {
    PlannerToPlan();
    const std::string path = std::string("plans\\") + PlanListName(row - 1);
    const bool ok = PlanWriteFile(path.c_str(), true);
    platform::TraceLine(UiPollFrameCount(), "planner", "saved %s \"%s\" %d", path.c_str(), PlanCurrent()->name, ok ? 1 : 0);
  }
  g_pl.redraw = true;
}

bool KeySave(uint16_t, uint32_t, void*) {
  if (g_pl.pending || (g_pl.variant != 0 && g_pl.variant != 2)) return true;
  if (g_pl.variant == 2) {
    // The route goes into the plan block that the adventure is written with.
    PlannerToPlan();
    AdventureDesignerPush();
    return true;
  }
  PlanListBuild();
  if (PlanListCount() == 0) {
    PlannerToPlan();
    g_pl.pending = true;
    g_pl.typed.clear();
    LoopModePush(FlightPlanSaveMode());
    return true;
  }
  // With plans: a new plan, or one written over.
  g_pl.rowTexts = {Text(4, "New plan")};
  for (int i = 0; i < PlanListCount(); ++i) g_pl.rowTexts.push_back(PlanListDisplayName(i));
  g_pl.rows.clear();
  for (const std::string& t : g_pl.rowTexts) g_pl.rows.push_back(t.c_str());
  g_pl.pending = true;
  PopupShowAt(kVisitPopup, 300, 220, g_pl.rows.data(), int32_t(g_pl.rows.size()), 0, SaveChosen);
  return true;
}

void DeleteChosen(int32_t row) {
  g_pl.pending = false;
  if (row >= 0 && row < PlanListCount()) {
    const std::string path = std::string("plans\\") + PlanListName(row);
    const bool gone = platform::RemoveFile(platform::ResolvePath(path));
    if (!gone) std::fprintf(stderr, "%s: the plan cannot be deleted\n", path.c_str());
    platform::TraceLine(UiPollFrameCount(), "planner", "deleted %s %d", path.c_str(), gone ? 1 : 0);
  }
  g_pl.redraw = true;
}

bool KeyDeletePlan(uint16_t, uint32_t, void*) {
  if (g_pl.pending || g_pl.variant != 0) return true;
  PlanListBuild();
  g_pl.rowTexts.clear();
  for (int i = 0; i < PlanListCount(); ++i) g_pl.rowTexts.push_back(PlanListDisplayName(i));
  g_pl.rows.clear();
  for (const std::string& t : g_pl.rowTexts) g_pl.rows.push_back(t.c_str());
  if (g_pl.rows.empty()) return true;
  g_pl.pending = true;
  PopupShowAt(kVisitPopup, 300, 220, g_pl.rows.data(), int32_t(g_pl.rows.size()), 0, DeleteChosen);
  return true;
}

bool KeyLoad(uint16_t, uint32_t, void*) {
  if (g_pl.pending || g_pl.variant != 0) return true;
  PlanListBuild();
  g_pl.rowTexts.clear();
  for (int i = 0; i < PlanListCount(); ++i) g_pl.rowTexts.push_back(PlanListDisplayName(i));
  g_pl.rows.clear();
  for (const std::string& s : g_pl.rowTexts) g_pl.rows.push_back(s.c_str());
  if (g_pl.rows.empty()) return true;
  g_pl.pending = true;
  PopupShowAt(kVisitPopup, 200, 100, g_pl.rows.data(), int32_t(g_pl.rows.size()), 0, PlanChosen);
  return true;
}

bool KeyClear(uint16_t, uint32_t, void*) {
  if (g_pl.variant != 0) return true;
  PlannerClearRoute();
  g_pl.poiShown = false;
  g_pl.redraw = true;
  TraceRoute("clear");
  return true;
}

bool KeyDelete(uint16_t, uint32_t, void*) {
  if (g_pl.variant != 0) return true;
  const int i = RoutePointUnder(g_pl.mouseX, g_pl.mouseY);
  if (i > 0 && PlannerDeletePoint(i)) {
    g_pl.redraw = true;
    TraceRoute("delete");
  }
  return true;
}

void ZoomIn() {
  if (MapViewCurrent()->level >= kMapZoomLevels - 1) return;
  g_pl.zoomFrame = true;
  g_pl.redraw = true;
  platform::TraceLine(UiPollFrameCount(), "planner", "zoom frame");
}

void ZoomOut() {
  if (MapViewCurrent()->level == 0) return;
  MapZoom(-1, g_pl.mouseX, g_pl.mouseY);
  g_pl.redraw = true;
  platform::TraceLine(UiPollFrameCount(), "planner", "zoom %d scroll %d %d", MapViewCurrent()->level,
                      MapViewCurrent()->scrollX, MapViewCurrent()->scrollY);
}

bool KeyZoom(uint16_t, uint32_t, void* data) {
  if (g_pl.pending || g_pl.variant == 1) return true;
  const int request = int(reinterpret_cast<intptr_t>(data));
  if (request > 0) ZoomIn();
  else ZoomOut();
  return true;
}

bool KeyFly(uint16_t, uint32_t, void*) {
  if (g_pl.pending || g_pl.variant == 1 || g_pl.variant == 3) return true;
  if (g_pl.variant == 0) {
    PlannerToPlan();
    DoFlySetStart(nullptr);
    LoopModeSwitch(DoFlyMode());
  } else {
    LoopModePop(0);
  }
  return true;
}

bool KeyReturn(uint16_t, uint32_t, void*) {
  if (g_pl.zoomFrame) {
    // Escape ends the zoom frame, not the map.
    g_pl.zoomFrame = false;
    g_pl.redraw = true;
    return true;
  }
  if (!g_pl.pending) LoopModePop(0);
  return true;
}

// The single keys' switches.
enum Switch { kSwLayer1, kSwLayer0, kSwPoi, kSwToolbar, kSwNotepad, kSwHelp, kSwAircraft };
void Toggle(int which) {
  MapView& v = *MapViewCurrent();
  switch (which) {
    case kSwLayer1: v.flags ^= 2; break;
    case kSwLayer0: v.flags ^= 1; break;
    case kSwPoi:
      if (!g_pl.poiShown) PoiLoadOnce();
      g_pl.poiShown = !g_pl.poiShown;
      break;
    case kSwToolbar: g_pl.toolbar = !g_pl.toolbar; break;
    case kSwNotepad: g_pl.notepad = !g_pl.notepad; break;
    case kSwHelp: g_pl.help = !g_pl.help; break;
    case kSwAircraft: g_pl.aircraft = !g_pl.aircraft; break;
  }
  g_pl.redraw = true;
  platform::TraceLine(UiPollFrameCount(), "planner", "switches layers %d poi %d toolbar %d notepad %d help %d aircraft %d",
                      v.flags & 3, g_pl.poiShown, g_pl.toolbar, g_pl.notepad, g_pl.help, g_pl.aircraft);
}

bool KeyToggle(uint16_t, uint32_t, void* data) {
  const int which = int(reinterpret_cast<intptr_t>(data));
  if (g_pl.pending) return true;
  // The start selector knows the toolbar and notepad keys only, the airport
  // picker none; the aircraft is the in-flight map's.
  if (g_pl.variant == 1 || (g_pl.variant == 3 && which != kSwToolbar && which != kSwNotepad)) return true;
  if (which == kSwAircraft && g_pl.variant != 2) return true;
  Toggle(which);
  return true;
}

bool KeyQuickFlight(uint16_t, uint32_t, void*) {
  if (g_pl.pending || g_pl.variant != 0) return true;
  QuickFlightOpenFromAirport();
  return true;
}

void ToolPressed(int item, bool right) {
  platform::TraceLine(UiPollFrameCount(), "planner", "tool %d%s", item, right ? " right" : "");
  switch (ToolOf(item)) {
    case kToolLayer1: Toggle(kSwLayer1); break;
    case kToolLayer0: Toggle(kSwLayer0); break;
    case kToolAircraft: Toggle(kSwAircraft); break;
    case kToolPoi: Toggle(kSwPoi); break;
    case kToolZoom: right ? ZoomOut() : ZoomIn(); break;
    case kToolQuick: KeyQuickFlight(0, 0, nullptr); break;
    case kToolSave: KeySave(0, 0, nullptr); break;
    case kToolLoad: KeyLoad(0, 0, nullptr); break;
    case kToolDelete: KeyDeletePlan(0, 0, nullptr); break;
    case kToolClear: KeyClear(0, 0, nullptr); break;
    case kToolFly: KeyFly(0, 0, nullptr); break;
    case kToolReturn: LoopModePop(0); break;
    case kToolHelp: Toggle(kSwHelp); break;
    case kToolNone: break;
  }
}

// A route marker dropped: on an airport it becomes that airport's point and
// its visit is chosen; elsewhere it stays where it was dropped.
void MarkerDropped(int index, int x, int y) {
  float w[3];
  MapScreenToWorld(w, float(x), float(y));
  const int airport = AirportUnder(x, y);
  float at[2];
  if (airport >= 0) AirportPoint(airport, at, w);
  PlannerMovePoint(index, w, airport);
  TraceRoute(airport >= 0 ? "dropped airport" : "dropped");
  if (airport < 0) return;
  g_pl.visitPoint = index;
  g_pl.rowTexts = {Text(0, "Stop over"), Text(1, "Enter pattern"), Text(13, "Destination")};
  g_pl.rows.clear();
  for (const std::string& t : g_pl.rowTexts) g_pl.rows.push_back(t.c_str());
  g_pl.pending = true;
  PopupShowAt(kVisitPopup, int16_t(x), int16_t(y), g_pl.rows.data(), 3, 0, VisitChosen);
}

struct PlannerKey {
  uint16_t code;
  hotkey_fn handler;
  intptr_t data;
};
constexpr PlannerKey kKeys[] = {
    {0x573, KeySave, 0},       {0x56C, KeyLoad, 0},          {0x56E, KeyClear, 0},        {0x2953, KeyDelete, 0},
    {0x17A, KeyZoom, 1},       {0x178, KeyZoom, -1},         {0x566, KeyFly, 0},          {0x11B, KeyReturn, 0},
    {0x564, KeyDeletePlan, 0}, {0x16F, KeyQuickFlight, 0},   {0x161, KeyToggle, kSwLayer1},
    {0x176, KeyToggle, kSwLayer0}, {0x169, KeyToggle, kSwPoi}, {0x162, KeyToggle, kSwToolbar},
    {0x16E, KeyToggle, kSwNotepad}, {0x168, KeyToggle, kSwHelp}, {0x173, KeyToggle, kSwAircraft},
};
constexpr PlannerKey kInFlightReturn = {0x16D, KeyReturn, 0};

int16_t PlannerEnter(LoopClient* client) {
  g_pl.variant = int(reinterpret_cast<intptr_t>(client->data));
  // Back from a pop-up or the naming mode (its callback may have cleared pending).
  const bool back = g_pl.pending || g_pl.covered;
  g_pl.pending = g_pl.covered = false;
  platform::TraceLine(UiPollFrameCount(), "screen", "%s %d", g_pl.variant == 1 || g_pl.variant == 3 ? "FBO selector" : "FlightPlanner",
                      g_pl.variant);
  const char* const files[3] = {"rfltplan.res", "rfbomap.res", "rnotepad.res"};
  for (int i = 0; i < 3; ++i)
    if (g_pl.slots[i] < 0) g_pl.slots[i] = ResOpenResFile(files[i], 0, false);
  if (!back) {
    g_pl.notepad = g_pl.toolbar = true;
    g_pl.zoomFrame = false;
    g_pl.grab = Planner::kNone;
    MapView* v = MapViewCurrent();
    if (gr_canvas* d = ScreenDisplayCanvas()) v->screenW = d->bm.w, v->screenH = d->bm.h;
    const auto& m = RegionCurrent().mapTransform;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 2; ++k) v->transform[r][k] = m[r][k];
    if (g_pl.variant != 0 || PlannerRouteCount() == 0) PlannerReset();
    if (PlanTakeLoaded()) PlannerFromPlan();
    if (PlannerRouteCount() == 0)
      if (Airport* a = AirportCurrent()) {
        float w[3];
        AirportGetCenter(a, w);
        PlannerRouteStart(w, AirportIndexOf(a));
      }
    TraceRoute("enter");
    for (int i = 0; i < AirportCountNow(); ++i) {
      float at[2], w[3];
      if (AirportPoint(i, at, w))
        platform::TraceLine(UiPollFrameCount(), "planner", "airport %d %s at %d %d", i,
                            AirportGetIdent(AirportByIndex(i)), int(at[0]), int(at[1]));
    }
  }
  if (gadget_root* root = gadget_get_root()) {
    ui_install_handler(&root->base.region, kUiMouseMotion, MouseMotion, nullptr, &g_pl.motion);
    ui_install_handler(&root->base.region, kUiMouseButton, MouseButton, nullptr, &g_pl.button);
  }
  for (const PlannerKey& k : kKeys) HotkeyInstall(k.code, 1, k.handler, reinterpret_cast<void*>(k.data));
  if (g_pl.variant == 2) HotkeyInstall(kInFlightReturn.code, 1, kInFlightReturn.handler, nullptr);
  g_pl.redraw = true;
  if (g_pl.nameNext) {
    // The save list's new-plan row: the naming mode over the map.
    g_pl.nameNext = false;
    PlannerToPlan();
    g_pl.pending = true;
    g_pl.typed.clear();
    LoopModePush(FlightPlanSaveMode());
  }
  return 0;
}

int16_t PlannerExit(LoopClient*) {
  g_pl.covered = g_pl.pending;
  if (gadget_root* root = gadget_get_root()) {
    if (g_pl.motion >= 0) ui_remove_handler(&root->base.region, g_pl.motion);
    if (g_pl.button >= 0) ui_remove_handler(&root->base.region, g_pl.button);
  }
  g_pl.motion = g_pl.button = -1;
  for (const PlannerKey& k : kKeys) HotkeyRemove(k.code, 1, k.handler);
  if (g_pl.variant == 2) HotkeyRemove(kInFlightReturn.code, 1, kInFlightReturn.handler);
  // Under a pop-up or the naming mode the files stay open for the return.
  if (!g_pl.pending)
    for (int& slot : g_pl.slots) {
      if (slot >= 0) ResCloseFile(slot);
      slot = -1;
    }
  return 0;
}

int16_t PlannerFrame(LoopClient*) {
  if (g_pl.redraw) {
    g_pl.redraw = false;
    ScreenDrawBoth(DrawMap);
  }
  return 0;
}

#define PLANNER_CLIENTS(variant, name)                                                                   \
  {                                                                                                       \
    {PlannerEnter, PlannerFrame, PlannerExit, reinterpret_cast<void*>(intptr_t(variant)), nullptr, name}, \
        {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},                            \
        {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},                  \
        {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},                                      \
        {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},                  \
        {nullptr, nullptr, nullptr, nullptr, nullptr, ""},                                                \
  }
LoopClient g_clients[4][6] = {PLANNER_CLIENTS(0, "FlightPlanner"), PLANNER_CLIENTS(1, "FBO selector"),
                              PLANNER_CLIENTS(2, "FlightPlanner"), PLANNER_CLIENTS(3, "FBO selector")};
#undef PLANNER_CLIENTS
LoopMode g_modes[4] = {{LOOPMODE_HIDE_CURSOR, g_clients[0]},
                       {LOOPMODE_HIDE_CURSOR, g_clients[1]},
                       {LOOPMODE_HIDE_CURSOR, g_clients[2]},
                       {LOOPMODE_HIDE_CURSOR, g_clients[3]}};

LoopMode* Mode(int variant) { return &g_modes[variant]; }

// "FlightPlanSave": the plan's name typed over the map; Enter saves it as
// the next free plans\fplanNNN.pln, Escape goes back without saving.
int32_t g_saveKeys = -1;

void DrawSaveBox() {
  SetColour(20, 20, 40);
  gr_fill_rect(160, 200, 480, 260);
  SetColour(255, 255, 255);
  gr_draw_rect(160, 200, 480, 260);
  if (const gr_font* font = gadget_font(402) ? gadget_font(402) : gadget_font(409)) {
    gr_draw_font_string(font, "Plan name:", 170, 206);
    const std::string shown = g_pl.typed + "_";
    gr_draw_font_string(font, shown.c_str(), 170, 232);
  }
}

bool SaveKey(ui_event* e, ui_region*, void*) {
  const uint16_t key = e->data;
  if (!(key & 0x100)) return true;
  const int ch = key & 0xFF;
  if (key == 0x10D) {
    PlannerToPlan();
    char written[64] = "";
    if (PlanSaveNew(g_pl.typed.c_str(), written, sizeof written))
      platform::TraceLine(UiPollFrameCount(), "planner", "saved %s \"%s\"", written, g_pl.typed.c_str());
    LoopModePop(0);
  } else if (key == 0x11B) {
    LoopModePop(0);
  } else if (key == 0x108) {
    if (!g_pl.typed.empty()) g_pl.typed.pop_back();
  } else if (!(key & 0x800) && !(key & 0x400) && ch >= 32 && ch < 127 && g_pl.typed.size() < size_t(kPlanNameSize - 1)) {
    g_pl.typed.push_back(char(ch));
  }
  ScreenDrawBoth(DrawSaveBox);
  return true;
}

int16_t SaveEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "FlightPlanSave");
  if (gadget_root* root = gadget_get_root()) ui_install_handler(&root->base.region, kUiCookedKey, SaveKey, nullptr, &g_saveKeys);
  ScreenDrawBoth(DrawSaveBox);
  return 0;
}

int16_t SaveExit(LoopClient*) {
  if (gadget_root* root = gadget_get_root(); root && g_saveKeys >= 0) ui_remove_handler(&root->base.region, g_saveKeys);
  g_saveKeys = -1;
  g_pl.redraw = true;
  return 0;
}

LoopClient g_saveClients[] = {
    {SaveEnter, nullptr, SaveExit, nullptr, nullptr, "FlightPlanSave"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_saveMode = {LOOPMODE_HIDE_CURSOR, g_saveClients};

}  // namespace

void PlannerPush() { LoopModePush(Mode(0)); }
void PlannerPushInFlight() { LoopModePush(Mode(2)); }
void AirportPickerPush() { LoopModePush(Mode(1)); }
void FboSelectorPush(bool start) {
  if (start) g_haveSelection = false;
  LoopModePush(Mode(start ? 3 : 1));
}
const DoFlyStart* FboSelection() { return g_haveSelection ? &g_selection : nullptr; }
void FboSelectionForget() { g_haveSelection = false; }
LoopMode* PlannerMode() { return Mode(0); }
LoopMode* FlightPlanSaveMode() { return &g_saveMode; }
