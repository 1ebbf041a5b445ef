/*
 * Shows one 3D model at a time inside a menu page and lets the mouse turn or zoom it. Entering the
 * mode gathers the names, then Show replaces the current object with the chosen one and places it
 * before a camera that stays at the origin. Drags change that object's position or matrix and mark
 * the view dirty; the next frame renders it into an 8-bit bitmap and lays it over a saved piece of
 * the page. The model list runs as a mode on top, and g_keep carries the loaded state across it.
 */
#include "pilot/modview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aircraft/planepile.h"
#include "config/config.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "g2/palette.h"
#include "gadget/gadget.h"
#include "input/kbd.h"
#include "m3d/p3d.h"
#include "menus/menulooks.h"
#include "menus/popup.h"
#include "menus/uipoll.h"
#include "pilot/logtabs.h"
#include "platform/trace.h"
#include "res/datapath.h"
#include "res/resacc.h"
#include "scenery/irenmode.h"
#include "scenery/models.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/audio.h"
#include "standins/world.h"
#include "widgets/widgetset.h"
#include "world/objects.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/regions.h"
#include "world/shadtab.h"

namespace {

// Resources of "rmodview.res".
constexpr uint16_t kPicture = 550;  // item 0
constexpr uint16_t kPlaces = 552;   // 0 the models button, 1 back
constexpr uint16_t kView = 553;     // 0 the view's rectangle, 1 and 2 the caption's layouts
constexpr uint16_t kFaces = 554;    // 0-2 the models button, 3-5 back
constexpr uint16_t kList = 555;     // the model list's pop-up
constexpr uint16_t kFirstEntry = 2201;
// These models use entries 2201 to 2218 without gaps, so a list index turns into an entry number
// by addition alone.
constexpr int kOwnModels = 18;
// Resource of each aircraft's file.
constexpr uint16_t kAircraftEntry = 2111;
// The caption's columns: five of 76 pixels across the 380 of its layouts.
constexpr int kCaptionTabCount = 4;
constexpr int16_t kCaptionTabs[kCaptionTabCount] = {76, 152, 228, 304};
constexpr uint32_t kEntrySize = 7;  // the caption's Ref, a byte, the model number
constexpr int kAltKey = 56;
constexpr int kColourSlot = 2;  // the colour table the 8-bit view shows through

// Indexes below `aircraft` are planes, the rest the screen's own models. `list` points into the
// strings of `names`, so the two change together, and `object` and `objectId` are set and cleared
// as a pair. `current` is not reset on exit, so the next visit opens on the same index.
struct ModViewState {
  int slot = -1;
  std::vector<std::string> names;
  std::vector<const char*> list;  // the names, for the model list
  int aircraft = 0;               // aircraft at the head of the names
  int current = 0;
  uint32_t objectId = 0;
  WorldObject* object = nullptr;
  uint32_t caption[2] = {};
  uint16_t colours[256] = {};
} g_mv;

// ModelsButton sets 1, ModViewExit makes it 2 and skips the teardown, ModViewEnter takes 2 off and
// reaches 0, which means an ordinary entry or exit again.
int32_t g_keep = 0;  // the screen is kept while the model list is on top

// Mouse positions are kept relative to the view's top left corner. `saved` and `savedDistance`
// hold the pose at the start of a drag, and at most one of `rotating` and `zooming` is set.
// `dirty` asks ViewFrame for a new picture.
struct ModViewView {
  int16_t x = 0, y = 0, w = 0, h = 0;
  float fov = 60.0f;
  gr_bitmap* render = nullptr;
  gr_bitmap* background = nullptr;
  gadget_base gadget{};
  gr_canvas canvas{};
  p3d_context* context = nullptr;
  int16_t startX = 0, startY = 0;
  float saved[3][3] = {};
  float savedDistance = 0.0f;
  bool rotating = false, zooming = false, dirty = false;
} g_view;

gadget_look g_captionLooks[2];
BoxDesc g_boxDescs[2];
BoxSet g_boxSet;
ButtonDesc g_buttonDescs[2];
ButtonSet g_buttonSet;
BackgroundDesc g_background{MakeRef(kPicture, 0), 0, 0, 0, nullptr};

void Identity(float m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Leaves v as it was and returns false when its length is at most 1e-6; the negated test also
// refuses a NaN length.
bool Normalise(float v[3]) {
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(n > 1e-6f)) return false;
  for (int i = 0; i < 3; ++i) v[i] /= n;
  return true;
}

// Rotation by `units` (65536 a turn) about axis 0, 1 or 2, stored by columns.
void Rotation(int axis, float units, float out[3][3]) {
  // Positive units carry axis i toward axis j: about axis 2, 16384 units are a quarter turn and
  // take x to y.
  const float a = units * 6.2831853f / 65536.0f, c = std::cos(a), s = std::sin(a);
  Identity(out);
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  out[i][i] = c;
  out[i][j] = s;
  out[j][i] = -s;
  out[j][j] = c;
}

ObjPosStatic* Position() { return g_mv.object ? ObjPos(g_mv.object) : nullptr; }

// The radius scales the starting distance, the zoom limits and the drag plane. The fallback of 1
// keeps all three positive for a model without a usable radius.
float Size() {
  ObjRender* r = ObjRenderOf(g_mv.object);
  return r && r->radius > 0.0f ? r->radius : 1.0f;
}

float Distance() {
  ObjPosStatic* p = Position();
  if (!p) return 0.0f;
  float w[3];
  ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
  return w[0];
}

// With y and z at zero the model stays centred on the line of sight, so x alone is its distance.
void SetDistance(float d) {
  if (ObjPosStatic* p = Position()) {
    const float w[3] = {d, 0.0f, 0.0f};
    ObjPosOpsOf(p)->ObjPosSetWorld(p, w);
  }
}

void GetOrientation(float m[3][3]) {
  Identity(m);
  if (ObjPosStatic* p = Position()) std::memcpy(m, ObjPosOpsOf(p)->ObjPosGetMatrix(p), sizeof(float) * 9);
}

void SetOrientation(const float m[3][3]) {
  if (ObjPosStatic* p = Position()) ObjPosOpsOf(p)->ObjPosSetMatrix(p, m);
}

void Place(float factor, int turn, int tilt) {
  SetDistance(factor * Size());
  float m[3][3];
  ModViewStartOrientation(turn, tilt, m);
  SetOrientation(m);
  g_view.dirty = true;
}

// The flush follows at once, so no deletion is left pending when Show creates the next object or
// ModViewExit ends the models.
void DeleteShown() {
  if (g_mv.object) {
    ObjectDelete(g_mv.objectId);
    ObjectFlushDeleted();
  }
  g_mv.object = nullptr;
  g_mv.objectId = 0;
}

// The old object goes before the new entry is read, so a bad entry leaves an empty view and a zero
// caption, not the previous model under a new index.
void Show(int n) {
  const int count = static_cast<int>(g_mv.names.size());
  // An index past either end becomes 0, so stepping on from the last model returns to the first.
  if (n >= count || n < 0) n = 0;
  g_mv.current = n;
  DeleteShown();
  g_view.dirty = true;
  if (count == 0) return;
  uint16_t id = 0;
  std::string owner;
  if (n < g_mv.aircraft) {
    // The entry number is the same for every aircraft; opening this plane's file decides whose
    // entry ResLock finds.
    PlaneResOpen(g_mv.names[static_cast<size_t>(n)].c_str());
    id = kAircraftEntry;
    owner = PlaneResFileName();
  } else {
    // With 5 aircraft, index 7 is the third own model and gives entry 2203.
    id = static_cast<uint16_t>(kFirstEntry + (n - g_mv.aircraft));
    owner = "rmodview.res";
  }
  auto* entry = static_cast<const uint8_t*>(ResLock(id));
  const uint32_t size = entry ? ResSize(id) : 0;
  // An entry too short for its model number is refused: the view stays empty.
  if (!entry || size < kEntrySize) {
    std::fprintf(stderr, "ModView: the model entry %u of %s is %s\n", id, owner.c_str(),
                 entry ? "shorter than 7 bytes" : "missing");
    if (entry) ResUnlockById(id);
    g_mv.caption[0] = g_mv.caption[1] = 0;
  } else {
    // Read byte by byte, low byte first: bytes 0-3 are the caption, byte 4 is skipped, bytes 5-6
    // are the model. 0x2C then 0x01 there give model 300. Both values are copied out before the
    // unlock.
    const uint32_t ref = uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(entry[2]) << 16 | uint32_t(entry[3]) << 24;
    const int16_t model = static_cast<int16_t>(entry[5] | entry[6] << 8);
    ResUnlockById(id);
    g_mv.object = ObjectCreateModel(&g_mv.objectId, model);
    Place(2.3f, 3, -1);
    g_mv.caption[0] = ref;
    // A reference holds its resource in the upper 16 bits and the item below, so adding 1 names
    // the next item, the caption's second line.
    g_mv.caption[1] = ref + 1;
    platform::TraceLine(UiPollFrameCount(), "modview", "show %d %s model %d size %.2f", n,
                        g_mv.names[static_cast<size_t>(n)].c_str(), model, static_cast<double>(Size()));
  }
  // Looks are held by value, so the new references go to the look, to the descriptor's copy and,
  // once the labels are made, to each label's copy. During ModViewEnter there are no labels yet,
  // and the descriptors carry the caption to them.
  for (int i = 0; i < 2; ++i) {
    g_captionLooks[i].value = g_mv.caption[i];
    g_boxDescs[i].look.value = g_mv.caption[i];
    if (g_boxSet.labels && i < g_boxSet.made) g_boxSet.labels[i].look.value = g_mv.caption[i];
  }
  // The captions are drawn on the display each frame, but the model list
  // shows over a picture of the page the screen was composed on: the new
  // caption goes onto the page too, or the list would show the one before.
  for (int32_t i = 0; g_boxSet.labels && i < g_boxSet.made; ++i) {
    gadget_base& label = g_boxSet.labels[i].base;
    if (!(label.flags & kGadgetLinked)) continue;
    const auto flags = label.flags;
    label.flags = static_cast<uint8_t>(label.flags & ~kGadgetScreenDraw);
    gadget_redraw(&label, 0);
    label.flags = flags;
  }
  g_boxSet.redraw = 1;
}

// Only records the row; the model changes when the list closes and ModViewEnter calls Show.
void SetSelection(int32_t row) { g_mv.current = row; }

// A right click shows the next model, a left one the list.
void ModelsButton(uint32_t flags, uint32_t, gadget_base* w) {
  WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 3);
  if (flags & kWidgetRightUp) {
    Show(g_mv.current + 1);
    return;
  }
  // The list is given pointers into g_mv.names, so the names have to stay unchanged while it is
  // up.
  PopupShow(kList, g_mv.list.data(), static_cast<int32_t>(g_mv.list.size()), g_mv.current, SetSelection);
  // The screen stays set up while the list is on top; its return shows the choice.
  g_keep = 1;
}

void BackButton(uint32_t, uint32_t, gadget_base* w) {
  WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 3);
  LoopModePop(0);
}

// The item's size bounds the length, so a text without a terminator ends with its item. A
// reference that cannot be locked gives an empty text.
std::string RefText(uint32_t ref) {
  auto* p = static_cast<const char*>(RefLock(ref));
  if (!p) return "";
  std::string s(p, strnlen(p, RefSize(ref)));
  ResUnlockById(ref >> 16);
  return s;
}

void BuildNames() {
  g_mv.names.clear();
  g_mv.aircraft = PlaneListCount();
  auto add = [](std::string name) {
    // A name slot holds 19 characters and its terminator.
    if (name.size() > kModViewNameSize - 1) name.resize(kModViewNameSize - 1);
    g_mv.names.push_back(name);
  };
  for (int i = 0; i < g_mv.aircraft; ++i) add(PlaneListName(i));
  for (int k = 0; k < kOwnModels; ++k) {
    const uint16_t id = static_cast<uint16_t>(kFirstEntry + k);
    std::string name;
    if (auto* e = static_cast<const uint8_t*>(ResLock(id))) {
      if (ResSize(id) >= 4) name = RefText(uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24);
      ResUnlockById(id);
    }
    // Added even when empty: leaving out a missing entry would shift the later names away from
    // their entry numbers.
    add(name);
  }
  // Pointers are taken only after the last name is added, since a growing vector moves its strings
  // and would leave earlier pointers dangling.
  g_mv.list.clear();
  for (const std::string& n : g_mv.names) g_mv.list.push_back(n.c_str());
}

void MakeTables();

int16_t ModViewEnter(LoopClient* c) {
  // Needed on a kept return too, because the box and button clients build their gadgets anew from
  // these tables.
  MakeTables();
  if (c->keep && *c->keep) {
    // Back from the model list: the screen was kept; show the choice.
    *c->keep -= 2;
    if (*c->keep < 0) *c->keep = 0;
    Show(g_mv.current);
    return 0;
  }
  platform::TraceLine(UiPollFrameCount(), "screen", "ModView");
  MenuSetCursor(MakeRef(400, 0));
  g_mv.slot = ResOpenResFile("rmodview.res", 0, false);
  if (g_mv.slot < 0) std::fprintf(stderr, "ModView: rmodview.res cannot be opened\n");
  Shadtab(0);
  ShadeApplyPalette();
  // The view's 8-bit pixels reach the page through this table, so its entries need the display's
  // own 15 or 16-bit layout.
  if (ScreenGetDepth() == 15) gr_fill_pal15_table(g_mv.colours, ShadePhasePalette());
  else gr_fill_pal16_table(g_mv.colours, ShadePhasePalette());
  gr_set_color_table(g_mv.colours, kColourSlot);
  ShadeSelectMenuTable();
  // Reads the screen's own entries, so rmodview.res has to be open by now; Show in turn needs
  // these names.
  BuildNames();
  Datapath gen{};
  RegionMakeDpath(&gen, "gen");
  ModelsInit(&gen, 0x100000);
  DatapathFree(&gen);
  Show(g_mv.current);
  gadget_set_tab_stops(kCaptionTabCount, kCaptionTabs);
  return 0;
}

int16_t ModViewExit(LoopClient* c) {
  if (c->keep && *c->keep) {
    *c->keep += 1;
    return 0;
  }
  // The object goes first, while the models it was created from are still initialised.
  DeleteShown();
  if (g_mv.slot >= 0) ResCloseFile(g_mv.slot);
  g_mv.slot = -1;
  PlaneResClose();
  gr_set_color_table(nullptr, kColourSlot);
  g_mv.list.clear();
  g_mv.names.clear();
  gadget_set_tab_stops(0, nullptr);
  ModelsTerm();
  // Showing the aircraft opened their files: the chosen one is open again.
  char plane[80] = "";
  config_get_raw("plane", plane, 79);
  PlaneResOpen(plane);
  return 0;
}

// ---- the view

void Blit() {
  // Background and model are put together off screen, so the display receives one finished picture
  // and not the bare background first.
  ModViewView& v = g_view;
  if (!v.background || !v.render) return;
  gr_bitmap* tmp = gr_alloc_bitmap(v.background->type, 0, v.w, v.h);
  if (!tmp) return;
  gr_canvas c;
  gr_init_canvas_on_bitmap(tmp, &c);
  gr_push_canvas(&c);
  gr_draw_bitmap(v.background, 0, 0);
  // The bitmap is BMF_TRANS and Draw cleared it to 0, so pixels the model did not cover let the
  // background show.
  gr_draw_bitmap(v.render, 0, 0);
  gr_pop_canvas();
  // Into the page the screen was composed on and, between frames of a
  // screen that does not flip, straight onto the display.
  gr_draw_bitmap(tmp, v.x, v.y);
  gr_canvas* display = ScreenDisplayCanvas();
  // When the display is already the current canvas, the copy above has reached it and a second is
  // skipped.
  if (display && display != gr_get_canvas()) {
    ScreenLock();
    gr_push_canvas(display);
    gr_draw_bitmap(tmp, v.x, v.y);
    gr_pop_canvas();
    ScreenUnlock();
  }
  gr_free_bitmap(tmp);
}

void Draw() {
  ModViewView& v = g_view;
  if (!v.context) return;
  p3d_begin_context(v.context);
  gr_fill_clip(0);
  // The view is 8-bit: lit colours go through the flight's shade map, not
  // the menus' 16-bit fade table.
  ShadeApplyPalette();
  gr_set_shade_table(ShadeMap(), 16);
  m3_xform camera;
  m3_xform_identity(&camera);
  // An identity camera sits at the origin: zooming and turning move the model, not the viewer.
  p3d_set_view_xform(&camera);
  p3d_refresh();
  p3d_start_frame();
  if (ObjRender* r = ObjRenderOf(g_mv.object)) ObjRenderOpsOf(&r->base)->ObjRenderDraw(r);
  p3d_end_frame();
  p3d_end_context();
  // Puts the menus' table back for the buttons and texts drawn afterwards.
  ShadeSelectMenuTable();
}

void Zoom(int16_t y) {
  // Screen y grows downward, so an upward drag gives a positive dy and a larger distance. Each
  // move starts again from savedDistance, so rounding does not build up over a long drag.
  const int dy = g_view.startY - y;
  if (dy == 0) return;
  SetDistance(ModViewZoomDistance(g_view.savedDistance, dy, Size()));
  g_view.dirty = true;
}

// The two points seen on the plane through the model's front, from its centre.
bool PlanePoint(int16_t x, int16_t y, float depth, float out[3]) {
  m3_vector v;
  p3d_unproject(&v, depth, static_cast<float>(x), static_cast<float>(y));
  // Measured from the plane's centre at (depth, 0, 0), the point the drag's turn is taken about.
  out[0] = v.x - depth;
  out[1] = v.y;
  out[2] = v.z;
  return true;
}

void Rotate(int16_t x, int16_t y) {
  ModViewView& v = g_view;
  if (x == v.startX && y == v.startY) return;
  if (!v.context) return;
  // The plane lies a quarter of the size in front of the model's centre: radius 10 at distance 23
  // gives a depth of 20.5. The nearest zoom, half a size, still leaves the depth positive.
  const float depth = Distance() - 0.25f * Size();
  float p[3], q[3], turn[3][3];
  p3d_begin_context(v.context);
  PlanePoint(v.startX, v.startY, depth, p);
  PlanePoint(x, y, depth, q);
  p3d_end_context();
  if (!ModViewDragTurn(p, q, turn)) return;
  float m[3][3];
  // With the turn on the left, it acts in the viewer's axes on top of the orientation saved when
  // the drag began.
  ModViewMatMul(turn, v.saved, m);
  SetOrientation(m);
  v.dirty = true;
}

void Apply(int16_t x, int16_t y) {
  if (g_view.zooming) Zoom(y);
  else if (g_view.rotating) Rotate(x, y);
}

// Also begins the drag afresh when Alt changes halfway. Only what the new mode works from is
// saved: the distance or the orientation.
void StartDrag(int16_t x, int16_t y, bool zoom) {
  ModViewView& v = g_view;
  v.startX = x;
  v.startY = y;
  v.zooming = zoom;
  v.rotating = !zoom;
  if (zoom) v.savedDistance = Distance();
  else GetOrientation(v.saved);
}

void EndDrag(int16_t x, int16_t y) {
  ModViewView& v = g_view;
  ui_release_events(&v.gadget.region, kUiMouseButton | kUiMouseMotion);
  // The release position still counts as a move, and is applied before the flags are cleared
  // because Apply chooses by them.
  Apply(x, y);
  float m[3][3];
  GetOrientation(m);
  platform::TraceLine(UiPollFrameCount(), "modview", "%s distance %.2f size %.2f nose %.2f %.2f %.2f",
                      v.zooming ? "zoom" : "turn", static_cast<double>(Distance()), static_cast<double>(Size()),
                      static_cast<double>(m[0][0]), static_cast<double>(m[0][1]), static_cast<double>(m[0][2]));
  v.rotating = v.zooming = false;
}

bool MouseButton(int16_t sx, int16_t sy, uint16_t change, gadget_base*) {
  ModViewView& v = g_view;
  const int16_t x = static_cast<int16_t>(sx - v.x), y = static_cast<int16_t>(sy - v.y);
  if (change & kWidgetLeftDown) {
    // The grab keeps motion and the release coming when the pointer leaves the rectangle; without
    // it a drag could miss its end.
    ui_grab_events(&v.gadget.region, kUiMouseButton | kUiMouseMotion);
    StartDrag(x, y, KbIsDownRecorded2(kAltKey) != 0);
    return true;
  }
  if ((change & kWidgetLeftUp) && (v.rotating || v.zooming)) {
    EndDrag(x, y);
    return true;
  }
  return false;
}

bool MouseMove(int16_t sx, int16_t sy, gadget_base*) {
  ModViewView& v = g_view;
  if (!v.rotating && !v.zooming) return false;
  const int16_t x = static_cast<int16_t>(sx - v.x), y = static_cast<int16_t>(sy - v.y);
  const bool alt = KbIsDownRecorded2(kAltKey) != 0;
  if (v.zooming && !alt) {
    StartDrag(x, y, false);  // Alt let go: the drag turns the model from here
  } else if (v.rotating && alt) {
    // Brings the turn up to this point before zooming takes over from here.
    Rotate(x, y);
    StartDrag(x, y, true);
  }
  // Right after a switch this changes nothing, as the start point equals the current one.
  Apply(x, y);
  return true;
}

// A failure still returns 0 and the screen runs on without a view: Draw and Blit test for the
// missing context and bitmaps, and ViewExit releases whatever was made.
int16_t ViewEnter(LoopClient*) {
  ModViewView& v = g_view;
  const Ref rect = MakeRef(kView, 0);
  auto* r = static_cast<const uint8_t*>(RefLock(rect));
  if (!r || RefSize(rect) < kRectItemSize) {
    std::fprintf(stderr, "ModView: the view's rectangle %u.0 is missing or short\n", kView);
    if (r) ResUnlockById(kView);
    return 0;
  }
  v.x = static_cast<int16_t>(r[0] | r[1] << 8);
  v.y = static_cast<int16_t>(r[2] | r[3] << 8);
  v.w = static_cast<int16_t>(r[4] | r[5] << 8);
  v.h = static_cast<int16_t>(r[6] | r[7] << 8);
  ResUnlockById(kView);
  if (v.w <= 0 || v.h <= 0) return 0;
  const gr_canvas* screen = gr_get_canvas();
  v.render = gr_alloc_bitmap(BMT_FLAT8, BMF_TRANS, v.w, v.h);
  v.background = gr_alloc_bitmap(screen ? int(screen->bm.type) : int(BMT_FLAT16), 0, v.w, v.h);
  if (!v.render || !v.background) return 0;
  // Selects the colour table these 8-bit pixels are drawn through.
  v.render->align = kColourSlot;
  // Taken while the page holds only the picture; anything drawn in the rectangle earlier would
  // stay behind every model.
  gr_grab_bitmap(v.background, v.x, v.y);
  gadget_create(&v.gadget, nullptr, v.x, v.y, v.w, v.h, MouseButton, nullptr, nullptr, 0);
  gadget_set_motion_handler(&v.gadget, MouseMove);
  gadget_set_user_data(&v.gadget, &v);
  gr_init_canvas_on_bitmap(v.render, &v.canvas);
  v.context = p3d_alloc_context(nullptr, P3D_CTX_KEPT);
  if (v.context && p3d_borrow_context(v.context)) {
    p3d_set_canvas(&v.canvas);
    // The angle is halved and turned into radians: 60 degrees gives 1 / tan(30 degrees), a zoom of
    // about 1.73.
    p3d_set_zoom(1.0f / std::tan(v.fov * 3.14159265f / 360.0f));
    p3d_release_borrowed();
  }
  v.dirty = true;
  return 0;
}

int16_t ViewFrame(LoopClient*) {
  // A model at rest is not rendered again; only a change of model, pose or screen sets the flag.
  if (!g_view.dirty) return 0;
  Draw();
  Blit();
  g_view.dirty = false;
  return 0;
}

int16_t ViewExit(LoopClient*) {
  ModViewView& v = g_view;
  // Leaving in the middle of a drag would otherwise keep the mouse grabbed for a gadget about to
  // be destroyed.
  if (v.rotating || v.zooming) ui_release_events(&v.gadget.region, kUiMouseButton | kUiMouseMotion);
  v.rotating = v.zooming = false;
  if (v.render) gr_free_bitmap(v.render);
  if (v.background) gr_free_bitmap(v.background);
  v.render = v.background = nullptr;
  if (v.context) p3d_free_context(v.context);
  v.context = nullptr;
  if (v.gadget.flags & kGadgetLinked) gadget_destroy(&v.gadget, false);
  // Clears the linked flag too, so that if the next ViewEnter gives up early, its exit does not
  // destroy this gadget again.
  v.gadget = gadget_base{};
  return 0;
}

void MakeTables() {
  for (int i = 0; i < 2; ++i) {
    gadget_look& l = g_captionLooks[i];
    gadget_look_init(&l);
    l.type = kLookTextRes;
    l.style = kLookTabs;  // from the left, its columns on the caption's tab stops
    l.value = g_mv.caption[i];
    g_boxDescs[i] = BoxDesc{MakeRef(kView, static_cast<uint16_t>(1 + i)), l, nullptr, 0};
    gadget_look face;
    gadget_look_init(&face);
    face.type = kLookBitmapResState;
    // Each button has three state pictures in a row, so those of the second begin at item 3.
    face.value = MakeRef(kFaces, static_cast<uint16_t>(3 * i));
    face.index = 3;
    g_buttonDescs[i] = ButtonDesc{MakeRef(kPlaces, static_cast<uint16_t>(i)), 0, 0, face,
                                  i == 0 ? ModelsButton : BackButton, 0, 0};
  }
  g_boxSet = BoxSet{2, g_boxDescs, nullptr, 1, 0};
  g_buttonSet = ButtonSet{2, g_buttonDescs, nullptr, 0, 0, 0};
}

int16_t ScreenDraw(LoopClient*) {
  // This call covers buttons and text fields only, so the captions get their screen-draw flag in
  // the loop below, once they are made.
  LogScreenDraw(&g_buttonSet, nullptr);
  for (int32_t i = 0; g_boxSet.labels && i < g_boxSet.made; ++i)
    if (g_boxSet.labels[i].base.flags & kGadgetLinked) g_boxSet.labels[i].base.flags |= kGadgetScreenDraw;
  return 0;
}

// The background comes before the view, which grabs it, and ScreenDraw after the boxes and buttons
// whose gadgets it changes. Only the first client has a keep counter; the others are torn down and
// set up again around the model list.
LoopClient g_clients[] = {
    {ModViewEnter, nullptr, ModViewExit, nullptr, &g_keep, "ModView"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_background, nullptr, "Background"},
    {ViewEnter, ViewFrame, ViewExit, nullptr, nullptr, "ModView"},
    {BoxSetClientEnter, BoxSetClientFrame, BoxSetClientExit, &g_boxSet, nullptr, "Box"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_buttonSet, nullptr, "Button"},
    {ScreenDraw, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

}  // namespace

// The exponential changes the distance by the same ratio near or far: 35 pixels up about doubles
// it, 35 down about halves it. The limits need a positive size, which Size provides.
float ModViewZoomDistance(float start, int dy, float size) {
  const float d = start * std::exp(0.02f * static_cast<float>(dy));
  return std::clamp(d, 0.5f * size, 100.0f * size);
}

void ModViewMatMul(const float a[3][3], const float b[3][3], float out[3][3]) {
  // Columns: out's column k is a applied to b's column k.
  float r[3][3];
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) r[k][i] = a[0][i] * b[k][0] + a[1][i] * b[k][1] + a[2][i] * b[k][2];
  // Copied only when complete, so out may be the same array as a or b.
  std::memcpy(out, r, sizeof r);
}

bool ModViewDragTurn(const float p[3], const float q[3], float turn[3][3]) {
  float a[3] = {p[0], p[1], p[2]}, b[3] = {q[0], q[1], q[2]}, axis[3];
  // The axis is at right angles to both points. Points in the same or exactly opposite directions
  // give a zero axis; the function then returns false and leaves turn unset.
  Cross(a, b, axis);
  if (!Normalise(a) || !Normalise(b) || !Normalise(axis)) return false;
  // A = (p, axis, p x axis) and B = (q, axis, q x axis) by columns; the
  // turn B·Aᵀ carries p to q about the axis.
  float pa[3], qa[3];
  Cross(a, axis, pa);
  Cross(b, axis, qa);
  const float* A[3] = {a, axis, pa};
  const float* B[3] = {b, axis, qa};
  // From (0, 1, 0) to (0, 0, 1) the axis is x, and y's column becomes (0, 0, 1): a quarter turn
  // from y to z.
  for (int k = 0; k < 3; ++k)      // column k of the turn: B·Aᵀ·e_k
    for (int i = 0; i < 3; ++i) {  // row i
      float s = 0.0f;
      for (int j = 0; j < 3; ++j) s += B[j][i] * A[j][k];
      turn[k][i] = s;
    }
  return true;
}

// Show passes 3 and -1: 9830.4 units or 54 degrees about z, then -3276.8 units or -18 degrees
// about y. The rightmost factor acts first, so `own` turns in the model's axes and `viewer` tilts
// the result. The model's x axis ends near (-0.56, -0.81, -0.18).
void ModViewStartOrientation(int turn, int tilt, float out[3][3]) {
  float half[3][3], own[3][3], viewer[3][3], m[3][3];
  Rotation(2, 32768.0f, half);
  Rotation(2, static_cast<float>(turn) * 32768.0f / 10.0f, own);
  Rotation(1, static_cast<float>(tilt) * 32768.0f / 10.0f, viewer);
  ModViewMatMul(half, own, m);
  ModViewMatMul(viewer, m, out);
}

void ModViewPush() { LoopModePush(&g_mode); }
LoopMode* ModViewMode() { return &g_mode; }
