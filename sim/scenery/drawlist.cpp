#include "scenery/drawlist.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "aircraft/camera.h"
#include "aircraft/cockpit.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "m3d/p3d.h"
#include "qm/dbglog.h"
#include "scenery/irenmode.h"
#include "scenery/models.h"
#include "shell/dofly.h"
#include "terrain/trender.h"
#include "terrain/tlights.h"
#include "world/objpos.h"
#include "world/regions.h"

namespace {

bool g_sorting = true;
void (*g_viewHook)() = nullptr;
TerrainRenderContext g_renderContext;
m3_vector g_camera{};  // the camera's real position while a list is ordered and drawn

ObjRender* Renderer(const ObjGridEntry* e) { return reinterpret_cast<ObjRender*>(e->renderer); }

void DrawEntry(const ObjGridEntry* e, const float offset[3]) {
  ObjRender* r = Renderer(e);
  if (!r || !e->renderer->ops) return;
  const ObjRenderOps* ops = ObjRenderOpsOf(e->renderer);
  if (!e->edgeFlags) {
    ops->ObjRenderDraw(r);
    return;
  }
  // Pieces of a segment that crosses cell edges are clipped to their own cell.
  const float size = 16384.0f / float(1 << e->tile[2]);
  const float west = float(e->tile[0]) * size + offset[0], east = west + size;
  const float south = float(e->tile[1]) * size + offset[1], north = south + size;
  const p3d_plane planes[4] = {{{1, 0, 0}, -west}, {{0, 1, 0}, -south}, {{-1, 0, 0}, east}, {{0, -1, 0}, north}};
  int pushed = 0;
  for (int b = 0; b < 4; ++b)
    if (e->edgeFlags & (1 << b)) {
      p3d_push_user_plane(&planes[b]);
      ++pushed;
    }
  ops->ObjRenderDraw(r);
  while (pushed--) p3d_pop_user_plane();
}

// Draws the entries in order with the camera moved to the origin.
void DrawInOrder(const std::vector<ObjGridEntry*>& order) {
  if (order.empty() || !p3d_get_context()) return;
  const m3_vector saved = *p3d_get_camera_pos();
  const m3_vector origin = {0.0f, 0.0f, saved.z};
  const float offset[3] = {-saved.x, -saved.y, 0.0f};
  p3d_set_camera_pos(&origin);
  ObjRenderSetWorldOffset(offset);
  p3d_refresh();
  p3d_start_frame();
  for (ObjGridEntry* e : order) DrawEntry(e, offset);
  p3d_set_camera_pos(&saved);
  ObjRenderSetWorldOffset(nullptr);
  p3d_start_frame();
}

float Distance2(const ObjGridEntry* e) {
  const float dx = e->centre[0] - g_camera.x, dy = e->centre[1] - g_camera.y;
  return dx * dx + dy * dy;
}

void Spatial(int32_t cx, int32_t cy, int32_t level, std::vector<ObjGridEntry*> list, std::vector<ObjGridEntry*>* out) {
  if (!g_sorting || level >= 9 || list.size() <= 1) {
    if (list.size() >= 2 && list.size() <= 256)
      std::sort(list.begin(), list.end(), [](const ObjGridEntry* a, const ObjGridEntry* b) { return Distance2(a) > Distance2(b); });
    out->insert(out->end(), list.begin(), list.end());
    return;
  }
  const float size = 16384.0f / float(1 << level);
  const float midX = (float(cx) + 0.5f) * size, midY = (float(cy) + 0.5f) * size;
  const bool camEast = g_camera.x >= midX, camNorth = g_camera.y >= midY;
  // Classes by whether the entry reaches into the camera's half: bit 0 along x, bit 1 along y.
  std::vector<ObjGridEntry*> cls[4];
  for (ObjGridEntry* e : list) {
    const bool inX = camEast ? e->centre[0] + e->extent >= midX : e->centre[0] - e->extent < midX;
    const bool inY = camNorth ? e->centre[1] + e->extent >= midY : e->centre[1] - e->extent < midY;
    cls[(inX ? 1 : 0) | (inY ? 2 : 0)].push_back(e);
  }
  auto child = [&](int c, std::vector<ObjGridEntry*>& part) {
    const int xs = (c & 1) ? camEast : !camEast;
    const int ys = (c & 2) ? camNorth : !camNorth;
    Spatial(cx * 2 + xs, cy * 2 + ys, level + 1, std::move(part), out);
  };
  child(0, cls[0]);
  // The camera lies farther from the centre along y: what stays on the far
  // side along y (reaching into the camera's half along x only) goes first.
  const bool yFarther = std::abs(g_camera.y - midY) > std::abs(g_camera.x - midX);
  child(yFarther ? 1 : 2, cls[yFarther ? 1 : 2]);
  child(yFarther ? 2 : 1, cls[yFarther ? 2 : 1]);
  child(3, cls[3]);
}

std::vector<ObjGridEntry*> Order(int32_t cellX, int32_t cellY, int32_t level, ObjGridEntry* list) {
  std::vector<ObjGridEntry*> first, ground, rest, out;
  for (ObjGridEntry* e = list; e; e = e->resultLink) {
    const uint32_t low = e->renderer ? ObjRenderGetFlags(e->renderer) & 3 : 0;
    (low == 1 ? first : low == 0 ? rest : ground).push_back(e);
  }
  out = first;
  out.insert(out.end(), ground.begin(), ground.end());
  Spatial(cellX, cellY, level, std::move(rest), &out);
  return out;
}

void CameraNow() {
  g_camera = p3d_get_context() ? *p3d_get_camera_pos() : m3_vector{0, 0, 0};
}

// The tile's objects, drawn after its terrain.
void TileObjects(int32_t column, int32_t row, ObjGridEntry* list) { ObjDrawListSorted(column, row, 0, list); }

// The viewer: the flight's camera object as its controller placed it this
// frame; before a flight has one, the aircraft. Views from inside an
// aircraft look from its interior model's eye, turned with the aircraft; an
// aircraft without one is looked out of from 1.5 units above its reference
// point. A tower's eye is its cab's own.
bool ViewerCamera(m3_xform* camera) {
  WorldObject* viewer = DoFlyCamera();
  ObjComponent* controller = CameraCurrent();
  const int mode = viewer && controller ? CamGetMode(controller) : 11;
  ObjPosStatic* source = viewer && controller ? CamGetSource(controller) : nullptr;
  WorldObject* inside = source ? source->base.owner : nullptr;
  ObjComponent* insideRenderer = inside ? inside->components[kObjSlotRenderer] : nullptr;
  const bool fromFeature = insideRenderer && ObjRenderFeatureName(insideRenderer);
  float eye[3] = {0, 0, 0};
  const bool hasEye = mode >= 10 && !fromFeature && ObjRenderGetEyePoint(insideRenderer, eye);
  const float lift = mode >= 10 && !fromFeature && !hasEye ? 1.5f : 0.0f;
  if (!viewer) viewer = DoFlyPlane();
  ObjPosStatic* p = viewer ? ObjPos(viewer) : nullptr;
  if (!p) return false;
  float w[3];
  ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
  const float(*m)[3] = ObjPosOpsOf(p)->ObjPosGetMatrix(p);
  for (int r = 0; r < 3; ++r) camera->m.v[r] = {m[r][0], m[r][1], m[r][2]};
  camera->t = {w[0], w[1], w[2] + lift};
  if (hasEye) {
    // The eye in the aircraft's own axes, whatever way the view looks.
    const float(*a)[3] = ObjPosOpsOf(source)->ObjPosGetMatrix(source);
    camera->t.x += a[0][0] * eye[0] + a[1][0] * eye[1] + a[2][0] * eye[2];
    camera->t.y += a[0][1] * eye[0] + a[1][1] * eye[1] + a[2][1] * eye[2];
    camera->t.z += a[0][2] * eye[0] + a[1][2] * eye[1] + a[2][2] * eye[2];
  }
  return true;
}

// The object whose inside the camera shows: hidden for this frame.
ObjComponent* HideSource() {
  ObjComponent* controller = CameraCurrent();
  if (!controller || CamGetMode(controller) < 10) return nullptr;
  ObjPosStatic* source = CamGetSource(controller);
  WorldObject* o = source ? source->base.owner : nullptr;
  ObjComponent* r = o ? o->components[kObjSlotRenderer] : nullptr;
  if (!r) return nullptr;
  ObjRenderSetFlags(r, ObjRenderGetFlags(r) | kRenderHidden);
  return r;
}

}  // namespace

void ObjDrawListSetSorting(bool on) { g_sorting = on; }

void ObjDrawListPlain(int32_t, int32_t, int32_t, ObjGridEntry* list) {
  std::vector<ObjGridEntry*> order;
  for (ObjGridEntry* e = list; e; e = e->resultLink) order.push_back(e);
  DrawInOrder(order);
}

void ObjDrawListSorted(int32_t cellX, int32_t cellY, int32_t level, ObjGridEntry* list) {
  CameraNow();
  DrawInOrder(Order(cellX, cellY, level, list));
}

int ObjDrawListOrder(int32_t cellX, int32_t cellY, int32_t level, ObjGridEntry* list, ObjGridEntry** out, int max) {
  CameraNow();
  const std::vector<ObjGridEntry*> order = Order(cellX, cellY, level, list);
  const int n = std::min(int(order.size()), max);
  std::copy(order.begin(), order.begin() + n, out);
  return n;
}

void RenderSetViewHook(void (*hook)()) { g_viewHook = hook; }

int16_t RenderClientEnter(LoopClient*) {
  TerrainSetSkyHooks(SkyTerrainHooks());
  TerrainSetObjectHook(TileObjects);
  return 0;
}

int16_t RenderClientFrame(LoopClient*) {
  if (g_viewHook) g_viewHook();
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return 0;
  if (!ViewerCamera(&g_renderContext.camera)) {
    if (const TerrainSkyHooks sky = SkyTerrainHooks(); sky.background) sky.background();
    return 0;
  }
  ObjComponent* hidden = HideSource();
  // The cockpit's panel follows the look direction; the scene fills its view
  // window (the whole screen outside the cockpit).
  if (ObjComponent* controller = CameraCurrent(); controller && !ZoarActive() && CamGetMode(controller) == 11)
    CockpitSetView(CockpitViewAngle(CamGetViewMatrix(controller)));
  int vx, vy, vw, vh;
  CockpitGetViewRect(&vx, &vy, &vw, &vh);
  // Kept past the frame: the 3D scene may hold on to the canvas it was begun on.
  static gr_canvas view;
  const bool window = vw > 0 && vh > 0 && (vx != 0 || vy != 0 || vw != c->bm.w || vh != c->bm.h);
  if (window) {
    gr_make_sub_canvas(c, &view, vx, vy, vw, vh);
    gr_push_canvas(&view);
  }
  if (p3d_begin_new_context()) {
    g_renderContext.context = nullptr;
    g_renderContext.zoom = 1.0f;
    // Textures are 8-bit: a 16-bit page shows them through the palette's colours.
    if (const uint16_t* table = gr_get_color_table(0)) gr_select_color_table(table);
    TerrainRenderFrame(&g_renderContext);
    // The object the view is from draws what is seen of it from inside
    // (a tower's cab, an aircraft's cockpit).
    if (hidden) ObjRenderOpsOf(hidden)->ObjRenderDrawInside(reinterpret_cast<ObjRender*>(hidden));
    p3d_end_context();
  }
  if (window) gr_pop_canvas();
  if (hidden) ObjRenderSetFlags(hidden, ObjRenderGetFlags(hidden) & ~kRenderHidden);
  ModelsAge();
  return 0;
}

int16_t RenderClientExit(LoopClient*) {
  TerrainSetObjectHook(nullptr);
  return 0;
}
