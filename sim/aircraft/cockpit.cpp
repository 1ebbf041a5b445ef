/*
 * Keeps the instrument panel around the 3D view in step with the camera, the screen size and the
 * phase of the day. CockpitSetView picks a panel set, then loads its window rectangle, picture,
 * gauges and overlay pieces, and CockpitReleaseView undoes that. CockpitClientFrame switches
 * between the two and paints the panel, then the gauges, then the text band. State lives in the
 * single g_cp, whose viewKind of 0 means that nothing is loaded. Resource locks and bitmap copies
 * taken while loading are held until release, so every change of view has to pass through
 * CockpitReleaseView.
 */
#include "aircraft/cockpit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "aircraft/avionics.h"
#include "aircraft/body.h"
#include "aircraft/camera.h"
#include "aircraft/gauges.h"
#include "comtools/comtools.h"
#include "dispdev/dispdev.h"
#include "g2/bmitem.h"
#include "g2/font.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/screen.h"
#include "world/objfact.h"
#include "world/raindrop.h"

namespace {

// State behind the panel shown now. The gauges get pointers to this struct's gauges and font
// members, so it has to outlive them and stay at one address.
struct CockpitModule {
  CockpitPanel panel;
  GaugePanel gauges;
  // The last front panel chosen, 1 or 2. Looking left, right or back leaves it alone, so looking
  // ahead again returns to the same panel.
  int lastFrontKind = 1;
  // textOn is what is drawn now; the other two remember the player's choice for the cockpit and
  // for outside views separately.
  bool textOn = false, textOnCockpit = false, textOnOutside = false;
  uint32_t textColours[4] = {};
  gr_font font{};  // the text displays' font
  uint16_t fontId = 0;
  DisplayHookLink link;
  uint32_t hookId = 0;
  int loadedW = 0, loadedH = 0;  // the screen the panel was loaded for
  bool shading = false;          // sunrise and sunset: the panel in the phase's colours
  // Owned copy that stands in for the locked picture while shading is on; null otherwise.
  gr_bitmap* shadedPicture = nullptr;
  // Parts of the panel picture laid over the scene each frame (pixels).
  struct Piece {
    int x, y, w, h;
  };
  std::vector<Piece> pieces;
  // Window pieces of the aircraft seen from the view, cut from its overlay picture.
  struct Overlay {
    int x, y;
    gr_bitmap* bitmap;
  };
  std::vector<Overlay> overlays;
};
CockpitModule g_cp;

bool CameraInCockpit() {
  ObjComponent* camera = CameraCurrent();
  return camera && CamGetMode(camera) == 11;
}
// A replaceable test rather than a direct call, so that CockpitSetModeSource can decide the answer
// without a camera.
bool (*g_inCockpit)() = CameraInCockpit;

// Measures the offscreen canvas, or the current one when that has no pixels yet. With neither,
// both sizes come out as 0.
void ScreenSize(int* w, int* h) {
  gr_canvas* c = ScreenOffscreenCanvas();
  if (!c || !c->bm.bits) c = gr_get_canvas();
  *w = c ? c->bm.w : 0;
  *h = c ? c->bm.h : 0;
}

// Never below 1, so that a requested redraw paints at least once.
int PageCount() { return std::max(1, ScreenPageCount()); }

// Goes through memcpy because resource bytes need not be aligned for a float and may not be read
// through a float pointer.
float LeFloat(const uint8_t* p) {
  const uint32_t u = ResLe32(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

Avionics* PlayerAvionics() { return AvionicsOf(DoFlyPlane()); }

// RefGet takes no lock of its own here; the pointer is good because LoadPanel keeps the picture
// locked for as long as panel.picture is set.
const gr_bitmap* PanelPicture() {
  if (!g_cp.panel.picture) return nullptr;
  if (g_cp.shadedPicture) return g_cp.shadedPicture;
  void* data = RefGet(g_cp.panel.picture);
  return data ? BitmapItemBitmap(data) : nullptr;
}

// Gauges may still point at this font, so they must be freed first. CockpitSetView and
// CockpitClientExit both release the view before coming here.
void ReleaseFont() {
  if (g_cp.fontId) ResUnlockById(g_cp.fontId);
  g_cp.fontId = 0;
  g_cp.font = gr_font{};
}

// Reads a view record: picture reference at byte 0, overlay reference at 4, gauge resource id at
// 8. The caller has checked that it holds 10 bytes. A picture of 0 leaves the window at the full
// screen.
void LoadPanel(const uint8_t* view, int kind, int W, int H) {
  const uint32_t picture = ResLe32(view);
  const uint16_t gaugeId = ResLe16(view + 8);
  if (picture == 0) return;
  const Ref rectRef = MakeRef(kPanelViewRects, static_cast<uint16_t>(kind - 1));
  const uint8_t* rects = static_cast<const uint8_t*>(RefLock(rectRef));
  if (!rects || RefSize(rectRef) < 16) {
    if (rects) ResUnlockById(kPanelViewRects);
    std::fprintf(stderr, "Cockpit: panel view window %u.%d is missing\n", kPanelViewRects, kind - 1);
    return;
  }
  CockpitPanel& p = g_cp.panel;
  // Rectangles are stored as fractions of the screen, so on a 640 pixel wide screen 0.25 becomes
  // 160. The first one is the window left for the 3D view.
  p.viewX = static_cast<int16_t>(W * LeFloat(rects));
  p.viewY = static_cast<int16_t>(H * LeFloat(rects + 4));
  p.viewW = static_cast<int16_t>(W * LeFloat(rects + 8));
  p.viewH = static_cast<int16_t>(H * LeFloat(rects + 12));
  // Further rectangles, to the -1 that ends them (or the item's end).
  const uint32_t rectBytes = RefSize(rectRef);
  g_cp.pieces.clear();
  // Four bytes are enough to test for the end mark, but a rectangle needs 16, hence the second
  // check inside the loop.
  for (uint32_t at = 16; at + 4 <= rectBytes && LeFloat(rects + at) != -1.0f; at += 16) {
    if (at + 16 > rectBytes) {
      std::fprintf(stderr, "Cockpit: panel view window %u.%d ends inside a rectangle\n", kPanelViewRects, kind - 1);
      break;
    }
    // Truncation can lose part of a pixel, so width and height get one more: 0.333 of 640 is
    // 213.12, kept as 214. The frame code cuts any excess at the picture's edge.
    g_cp.pieces.push_back({static_cast<int>(W * LeFloat(rects + at)), static_cast<int>(H * LeFloat(rects + at + 4)),
                           static_cast<int>(W * LeFloat(rects + at + 8)) + 1,
                           static_cast<int>(H * LeFloat(rects + at + 12)) + 1});
  }
  ResUnlockById(kPanelViewRects);
  // The picture stays locked while the panel shows.
  void* item = RefLock(picture);
  if (!item || !BitmapItemBitmap(item)) {
    if (item) ResUnlockById(picture >> 16);
    std::fprintf(stderr, "Cockpit: panel picture %u.%u is missing\n", picture >> 16, picture & 0xFFFF);
    // Without a picture there is nothing to frame the window, so the 3D view gets the whole screen
    // back and no gauges are loaded.
    p.viewX = p.viewY = 0;
    p.viewW = static_cast<int16_t>(W), p.viewH = static_cast<int16_t>(H);
    return;
  }
  // Set only once the lock is held, because CockpitReleaseView unlocks whatever this names. The
  // upper 16 bits are the resource id.
  p.picture = picture;
  p.redrawCount = PageCount();
  // Must come before the gauges are set up, since they are handed PanelPicture(), which prefers
  // this copy.
  if (g_cp.shading) g_cp.shadedPicture = GaugeShadedCopy(BitmapItemBitmap(item));
  if (gaugeId != 0) {
    g_cp.gauges = GaugePanel{};
    g_cp.gauges.screenW = W, g_cp.gauges.screenH = H;
    g_cp.gauges.picture = PanelPicture();
    g_cp.gauges.font = g_cp.fontId ? &g_cp.font : nullptr;
    g_cp.gauges.avionics = PlayerAvionics();
    g_cp.gauges.shade = g_cp.shading;
    p.gauges = GaugesLoad(gaugeId, &g_cp.gauges);
    GaugesInitControls(p.gauges);
    // A panel with gauges replaces the text band. The cockpit choice itself is kept in
    // textOnCockpit.
    g_cp.textOn = false;
    p.redrawCount = PageCount();
  }
}

// The window pieces of a view: rectangles of its overlay picture copied once.
void LoadOverlays(const uint8_t* view, int kind, int W, int H) {
  const uint32_t overlay = ResLe32(view + 4);
  if (overlay == 0) return;
  const Ref rectRef = MakeRef(kPanelOverlayRects, static_cast<uint16_t>(kind - 1));
  const uint8_t* rects = static_cast<const uint8_t*>(RefLock(rectRef));
  if (!rects) {
    std::fprintf(stderr, "Cockpit: window pieces %u.%d are missing\n", kPanelOverlayRects, kind - 1);
    return;
  }
  const uint32_t rectBytes = RefSize(rectRef);
  void* item = RefLock(overlay);
  const gr_bitmap* source = item ? BitmapItemBitmap(item) : nullptr;
  gr_bitmap* shaded = g_cp.shading ? GaugeShadedCopy(source) : nullptr;
  if (shaded) source = shaded;
  if (!source) {
    std::fprintf(stderr, "Cockpit: window piece picture %u.%u is missing\n", overlay >> 16, overlay & 0xFFFF);
  } else {
    // Bytes per pixel: 2 for 16-bit pictures, otherwise 1. The row copy below scales both its
    // start and its length by this.
    const int bpp = source->type == BMT_FLAT16 ? 2 : 1;
    for (uint32_t at = 0; at + 16 <= rectBytes && LeFloat(rects + at) != -1.0f; at += 16) {
      const int x = static_cast<int>(W * LeFloat(rects + at)), y = static_cast<int>(H * LeFloat(rects + at + 4));
      // Cut to the picture: a rectangle reaching past it keeps what lies inside.
      const int w = std::min(static_cast<int>(W * LeFloat(rects + at + 8)), source->w - x);
      const int h = std::min(static_cast<int>(H * LeFloat(rects + at + 12)), source->h - y);
      if (x < 0 || y < 0 || w <= 0 || h <= 0) continue;
      gr_bitmap* piece = gr_alloc_bitmap(source->type, source->flags & BMF_TRANS, w, h);
      for (int r = 0; r < h; ++r)
        std::memcpy(piece->bits + r * piece->row, source->bits + (y + r) * source->row + x * bpp,
                    static_cast<size_t>(w) * bpp);
      // Inserted at the front, so the pieces are drawn in reverse order and the first rectangle of
      // the list ends up on top.
      g_cp.overlays.insert(g_cp.overlays.begin(), {x, y, piece});
    }
  }
  // The pieces hold their own pixels by now, so the shaded copy and the lock on the picture can
  // both go.
  if (shaded) gr_free_bitmap(shaded);
  if (item) ResUnlockById(overlay >> 16);
  ResUnlockById(kPanelOverlayRects);
}

// Overlays own their bitmaps and are freed one by one; pieces are only rectangles into the panel
// picture.
void FreeOverlays() {
  for (auto& o : g_cp.overlays) gr_free_bitmap(o.bitmap);
  g_cp.overlays.clear();
  g_cp.pieces.clear();
}

// Turns the band on and fixes its colours for the present light, so they change only when this
// runs again. Entry 0 is the lettering, 1 the background, 2 the middle line and 3 the lines on
// either side of it.
void TextColours() {
  g_cp.textOn = true;
  const bool light = GaugeLightPhase();
  // The dark band line's blue is held to what a colour can have.
  static const int kDark[4][3] = {{100, 70, 0}, {20, 20, 40}, {40, 40, 255}, {10, 10, 20}};
  static const int kLight[4][3] = {{200, 200, 0}, {100, 100, 100}, {180, 180, 180}, {80, 80, 80}};
  for (int i = 0; i < 4; ++i) {
    const int* c = light ? kLight[i] : kDark[i];
    g_cp.textColours[i] = GaugeColour(c[0], c[1], c[2]);
  }
}

// Draws a 21 pixel band along the bottom edge, and nothing on a screen no higher than that.
// Without the font the bare band still appears; without avionics the labels stand with no values.
void DrawText() {
  int W, H;
  ScreenSize(&W, &H);
  gr_canvas* c = gr_get_canvas();
  if (!c || W <= 0 || H <= 21) return;
  const void* data = ResLock(kPanelTextFont);
  gr_font font{};
  const bool haveFont = data && gr_font_attach(&font, data, ResSize(kPanelTextFont), kPanelTextFont);
  // The canvas is shared with other drawing, so its colour is put back at the end.
  const uint32_t old = c->colour;
  c->colour = g_cp.textColours[1];
  gr_fill_rect(0, H - 21, W, H);
  c->colour = g_cp.textColours[2];
  gr_draw_hline(0, H - 20, W - 1);
  c->colour = g_cp.textColours[3];
  gr_draw_hline(0, H - 21, W - 1);
  gr_draw_hline(0, H - 19, W - 1);
  if (haveFont) {
    c->colour = g_cp.textColours[0];
    const int y = H - 17;
    gr_draw_font_string(&font, "Altitude:", static_cast<int>(W * 0.02), y);
    gr_draw_font_string(&font, "Airspeed:", static_cast<int>(W * 0.35), y);
    gr_draw_font_string(&font, "Heading:", static_cast<int>(W * 0.7), y);
    if (Avionics* a = PlayerAvionics()) {
      ObjComponent* d = reinterpret_cast<ObjComponent*>(a);
      char buf[32];
      // Metres to feet, cut to a whole number: 500 m shows as 1640 ft.
      std::snprintf(buf, sizeof buf, "%5d ft", static_cast<int>(a->ops->DeviceGetAltitude(d) / 0.3048f));
      gr_draw_font_string(&font, buf, static_cast<int>(W * 0.15), y);
      std::snprintf(buf, sizeof buf, "%3d kts", static_cast<int>(a->ops->DeviceGetAirspeed(d) / 0.508f));
      gr_draw_font_string(&font, buf, static_cast<int>(W * 0.5), y);
      // Radians to whole degrees: 1.0 shows as 57.
      std::snprintf(buf, sizeof buf, "%3d ", static_cast<int>(a->ops->DeviceGetHeading(d) / 0.0174532925f));
      gr_draw_font_string(&font, buf, static_cast<int>(W * 0.85), y);
    }
  }
  c->colour = old;
  if (data) ResUnlockById(kPanelTextFont);
}

// The band as last chosen for the views now shown: the outside choice outside,
// the cockpit choice inside when no gauges take the panel.
void RestoreText() {
  const bool cockpit = g_inCockpit();
  if ((!cockpit && g_cp.textOnOutside) || (cockpit && g_cp.textOnCockpit && !g_cp.panel.gauges)) TextColours();
  else g_cp.textOn = false;
}

}  // namespace

// The hook id stays 0 when there is no display device, and the exit then skips unlinking. The
// front panel is loaded at once; if the camera is outside, the first frame releases it again.
int16_t CockpitClientEnter(LoopClient*) {
  if (IWinDisplayDevice* device = AppQuery<IWinDisplayDevice>(&IID_IWinDisplayDevice)) {
    g_cp.link = DisplayHookLink{};
    g_cp.hookId = device->LinkHook(CockpitDisplayHook);
    device->Release();
  }
  g_cp.textOn = false;
  RainDropsSetPanelKindSource(CockpitGetPanelKind);
  RainDropsSetBeforeHook(CockpitDrawOverlays);
  CockpitSetView(1);
  return 0;
}

int16_t CockpitClientExit(LoopClient*) {
  if (IWinDisplayDevice* device = AppQuery<IWinDisplayDevice>(&IID_IWinDisplayDevice)) {
    if (g_cp.hookId) device->UnlinkHook(g_cp.hookId);
    device->Release();
  }
  g_cp.hookId = 0;
  RainDropsSetPanelKindSource(nullptr);
  RainDropsSetBeforeHook(nullptr);
  // The view goes before the font because its gauges may use that font.
  CockpitReleaseView();
  ReleaseFont();
  return 0;
}

// Only requests the repaint; the following calls of CockpitClientFrame carry it out.
void CockpitDisplayHook(DisplayHookRecord* record) {
  if (!hook_chain_link(&g_cp.link, record)) return;
  // The display's pictures were lost and restored: paint the panel on every page again.
  if (record->event == kDisplayEventRedraw && g_cp.panel.picture) g_cp.panel.redrawCount = PageCount();
}

// Paints the whole picture only while redrawCount lasts, one page a frame: with two pages, two
// full paints, then just the pieces that the scene has covered.
int16_t CockpitClientFrame(LoopClient*) {
  const bool cockpit = g_inCockpit();
  CockpitPanel& p = g_cp.panel;
  if (cockpit) {
    // The view kind follows the camera until the renderer tells it the look
    // direction; a new screen size takes the panel set of that size.
    int W, H;
    ScreenSize(&W, &H);
    if (p.viewKind != 0 && (W != g_cp.loadedW || H != g_cp.loadedH)) {
      // Kept aside because the release sets viewKind to 0. The release is needed, as
      // CockpitSetView does nothing when asked for the kind already showing.
      const int kind = p.viewKind;
      CockpitReleaseView();
      CockpitSetView(kind);
    }
    if (p.viewKind == 0) CockpitSetView(g_cp.lastFrontKind);
    if (p.redrawCount > 0 && p.picture) {
      --p.redrawCount;
      if (const gr_bitmap* pic = PanelPicture()) gr_draw_bitmap(pic, 0, 0);
    } else if (const gr_bitmap* pic = PanelPicture()) {
      // The scene was drawn over the window: its panel pieces go back on top.
      for (const auto& piece : g_cp.pieces) {
        const int w = std::min(piece.w, pic->w - piece.x), h = std::min(piece.h, pic->h - piece.y);
        if (piece.x < 0 || piece.y < 0 || w <= 0 || h <= 0) continue;
        gr_bitmap part;
        gr_make_sub_bitmap(pic, &part, piece.x, piece.y, w, h);
        gr_draw_bitmap(&part, piece.x, piece.y);
      }
    }
    // Gauges follow the picture in the same frame, since a full repaint would otherwise cover
    // them.
    if (p.gauges) GaugesDraw(p.gauges);
  } else {
    CockpitReleaseView();
  }
  if (g_cp.textOn) DrawText();
  return 0;
}

// Loads the panel for a view kind, in steps that may each end early. The window is first set to
// the full screen, so a stop at any step leaves a usable view. viewKind is set even then, which
// keeps the frame code from trying again every frame.
void CockpitSetView(int kind) {
  CockpitPanel& p = g_cp.panel;
  if (kind == p.viewKind) return;
  CockpitReleaseView();
  p.viewKind = static_cast<uint8_t>(kind);
  p.cleared = 0;
  if (kind == 1 || kind == 2) g_cp.lastFrontKind = kind;
  // Whatever it comes to, the view's panel goes to the trace.
  struct Traced {
    ~Traced() {
      const CockpitPanel& q = g_cp.panel;
      if (q.viewKind == 0 || !platform::TraceEnabled()) return;
      platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "cockpit", "view %d window %d %d %d %d gauges %d",
                          q.viewKind, q.viewX, q.viewY, q.viewW, q.viewH, GaugeCount(q.gauges));
    }
  } traced;
  int W, H;
  ScreenSize(&W, &H);
  g_cp.loadedW = W, g_cp.loadedH = H;
  p.viewX = p.viewY = 0;
  p.viewW = static_cast<int16_t>(W), p.viewH = static_cast<int16_t>(H);
  p.picture = 0, p.redrawCount = 0, p.gauges = nullptr;
  // The panel set of this screen size.
  const uint8_t* sets = static_cast<const uint8_t*>(ResLock(kPanelSets));
  if (!sets) return;
  // The resource starts with its number of items, so the lock is needed only for this read.
  const int count = ResLe16(sets);
  ResUnlockById(kPanelSets);
  uint16_t light = 0, dark = 0, font = 0;
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    const Ref ref = MakeRef(kPanelSets, static_cast<uint16_t>(i));
    const uint8_t* set = static_cast<const uint8_t*>(RefLock(ref));
    if (!set) continue;
    // A set is five 16-bit values: width, height, light panels, dark panels and font. Only an
    // exact match of the size counts.
    if (RefSize(ref) >= 10 && ResLe16(set) == W && ResLe16(set + 2) == H) {
      found = true;
      light = ResLe16(set + 4), dark = ResLe16(set + 6), font = ResLe16(set + 8);
    }
    ResUnlockById(kPanelSets);
  }
  if (!found) return;  // no panel for this screen: the 3D view fills it
  // The font stays locked from view to view and is changed only when the set names another one.
  if (font != g_cp.fontId) {
    ReleaseFont();
    if (font) {
      const void* data = ResLock(font);
      if (data && gr_font_attach(&g_cp.font, data, ResSize(font), font)) {
        g_cp.fontId = font;
      } else {
        if (data) ResUnlockById(font);
        std::fprintf(stderr, "Cockpit: panel font %u is missing\n", font);
      }
    }
  }
  if (kind == 0) return;
  // Phases 1 to 3 take the light set, with 1 and 3 also shaded; 0, 4 and 5 take the dark set, and
  // any other gives no panel. The phase is read only here, so a panel on show keeps its look until
  // the view is next set.
  const int32_t phase = TimeOfDayPhase();
  g_cp.shading = phase == 1 || phase == 3;
  const uint16_t set = phase >= 1 && phase <= 3 ? light : phase == 0 || phase == 4 || phase == 5 ? dark : 0;
  if (set == 0) return;
  // Kinds count from 1 and items from 0: the left view, kind 4, is item 3.
  const Ref ref = MakeRef(set, static_cast<uint16_t>(kind - 1));
  const uint8_t* view = static_cast<const uint8_t*>(RefLock(ref));
  if (!view) return;
  if (RefSize(ref) >= 10) {
    LoadPanel(view, kind, W, H);
    LoadOverlays(view, kind, W, H);
  }
  else std::fprintf(stderr, "Cockpit: panel view %u.%d is %u bytes, 10 needed\n", set, kind - 1, RefSize(ref));
  ResUnlockById(set);
}

// Does nothing when no view is loaded, so the frame code can call it on every outside frame.
void CockpitReleaseView() {
  CockpitPanel& p = g_cp.panel;
  if (p.viewKind == 0) return;
  p.viewKind = 0;
  // Gauges go first because they were given the panel picture, which is unlocked or freed next.
  GaugesFree(p.gauges);
  p.gauges = nullptr;
  if (p.picture) ResUnlockById(p.picture >> 16);
  p.picture = 0;
  if (g_cp.shadedPicture) gr_free_bitmap(g_cp.shadedPicture);
  g_cp.shadedPicture = nullptr;
  FreeOverlays();
  p.redrawCount = 0;
  int W, H;
  ScreenSize(&W, &H);
  p.viewX = p.viewY = 0;
  p.viewW = static_cast<int16_t>(W), p.viewH = static_cast<int16_t>(H);
  // Has to follow the clearing of the gauges, as RestoreText brings the cockpit band back only
  // when there are none.
  RestoreText();
}

// Uses only the forward row's horizontal part, so pitch does not matter. The circle is cut into
// eight 45 degree sectors, two to each side, with the first and last both ahead. Forward (0, -1)
// gives 270 degrees, which is the right view, 5.
int CockpitViewAngle(const float (*m)[3]) {
  float a = std::atan2(m[0][1], m[0][0]);
  if (a < 0.0f) a += 6.2831853f;
  const int sector = static_cast<int>(a / 0.7853981625f);
  switch (sector) {
    case 1: case 2: return 4;
    case 3: case 4: return 3;
    case 5: case 6: return 5;
    default: return g_cp.lastFrontKind;
  }
}

// Gives the full screen outside the cockpit or whenever the panel's window is empty.
void CockpitGetViewRect(int* x, int* y, int* w, int* h) {
  int W, H;
  ScreenSize(&W, &H);
  if (g_inCockpit() && g_cp.panel.viewKind != 0 && g_cp.panel.viewW > 0 && g_cp.panel.viewH > 0) {
    *x = g_cp.panel.viewX, *y = g_cp.panel.viewY, *w = g_cp.panel.viewW, *h = g_cp.panel.viewH;
  } else {
    *x = 0, *y = 0, *w = W, *h = H;
  }
}

// Reports the front panel even while a side or back view is showing.
int CockpitGetPanelKind() { return g_cp.lastFrontKind; }

void CockpitDrawOverlays() {
  if (!g_inCockpit() || g_cp.overlays.empty()) return;
  // The part of the aircraft each side shows; gone parts show no window pieces.
  const int kind = g_cp.panel.viewKind;
  // One bit for each side view; a front view uses 15, so any one intact group is enough to keep
  // its pieces.
  const uint8_t bit = kind == 3 ? 8 : kind == 4 ? 2 : kind == 5 ? 4 : 15;
  WorldObject* plane = DoFlyPlane();
  ObjComponent* body = plane ? plane->components[kObjSlotBody] : nullptr;
  if (body && !(BodyGetIntactGroups(body) & bit)) return;
  // Pieces are placed in screen pixels while drawing is relative to the 3D window: a piece at 100
  // with the window at 40 is drawn at 60.
  for (const auto& o : g_cp.overlays) gr_draw_bitmap(o.bitmap, o.x - g_cp.panel.viewX, o.y - g_cp.panel.viewY);
}

// Switching off asks for a full repaint, since the band's pixels would otherwise stay on the
// panel. The new state is remembered only for the side, inside or outside, where the key was used.
void CockpitToggleText() {
  if (g_cp.textOn) {
    g_cp.textOn = false;
    if (g_cp.panel.picture) g_cp.panel.redrawCount = PageCount();
  } else {
    TextColours();
  }
  if (g_inCockpit()) g_cp.textOnCockpit = g_cp.textOn;
  else g_cp.textOnOutside = g_cp.textOn;
}

void CockpitRefreshPanel() {
  if (g_cp.panel.picture) g_cp.panel.redrawCount = PageCount();
}

// Tunes radio 0 and marks it changed. Ignored without avionics or radio, after an electrical
// failure, or for a frequency of zero or less.
void CockpitSetComFrequency(double mhz) {
  Avionics* a = PlayerAvionics();
  if (!a || mhz <= 0.0 || AvionicsElectricalFailed(a)) return;
  ComRadio* r = a->ops->DeviceGetComRadio(reinterpret_cast<ObjComponent*>(a), 0);
  if (!r) return;
  r->frequency = static_cast<float>(mhz);
  r->changed = 1;
}

// Returns 0 when there are no avionics or no radio, a value CockpitComFrequency's counterpart
// refuses to set.
float CockpitComFrequency() {
  Avionics* a = PlayerAvionics();
  if (!a) return 0.0f;
  ComRadio* r = a->ops->DeviceGetComRadio(reinterpret_cast<ObjComponent*>(a), 0);
  return r ? r->frequency : 0.0f;
}

bool CockpitComOn() {
  Avionics* a = PlayerAvionics();
  if (!a) return false;
  ComRadio* r = a->ops->DeviceGetComRadio(reinterpret_cast<ObjComponent*>(a), 0);
  return r && r->on;
}

const CockpitPanel& CockpitState() { return g_cp.panel; }
bool CockpitTextOn() { return g_cp.textOn; }
// Null restores the camera test, so g_inCockpit can be called without a check.
void CockpitSetModeSource(bool (*inCockpit)()) { g_inCockpit = inCockpit ? inCockpit : CameraInCockpit; }
