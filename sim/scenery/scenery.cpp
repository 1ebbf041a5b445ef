/*
 * Draws an airport's light rows and painted lines as object renderers. The two create functions
 * build a renderer, put it in the object's renderer slot and give it a table of callbacks for
 * visibility, drawing and destruction. A light row is planned anew at each draw, since its colours
 * and cuts can depend on the camera, while a painted line has its quads worked out once at
 * creation. Ends and quads stay relative to the position, whose world place is added at draw time.
 * Both draws need a p3d context and end the object that BeginWorld started.
 */
#include "scenery/scenery.h"

#include "atc/airport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "g2/canvas.h"
#include "m3d/p3d.h"
#include "scenery/irenmode.h"
#include "qmd3d/qmd3d_hw.h"

// Indexed by row type, so the order is fixed by the type numbers. The colour is a starting value:
// LightRowPlan replaces it for type 6 and for stretches of types 4 and 5, where 0 is red, 1 green,
// 3 yellow and 5 white.
const LightRowType kLightRowTypeTable[kLightRowTypes] = {
    {22.86f, 2, 0.15f}, {15.24f, 1, 0.15f}, {22.86f, 1, 0.15f}, {22.86f, 5, 1.5f},
    {22.86f, 5, 2.0f},  {15.24f, 5, 0.6f},  {7.62f, 1, 0.6f},   {22.86f, 5, 10.0f},
    {22.86f, 0, 2.0f},  {22.86f, 5, 1.0f},  {30.48f, 5, 5.0f},
};

namespace {

// A row without an airport burns at full level.
const float kFullIntensity = 1.0f;

float Len(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A string from `from` towards `to`, its first light `skip` metres along,
// `length` long.
LightString Piece(const float from[3], const float to[3], float skip, float length, float spacing, int colour,
                  float size) {
  LightString s;
  float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const float l = Len(d);
  for (int k = 0; k < 3; ++k) {
    // Equal ends give a zero direction instead of a division by zero. The strobes and end lights
    // rely on this, passing the same point twice.
    const float u = l > 0.0f ? d[k] / l : 0.0f;
    s.start[k] = from[k] + u * skip;
    // The end keeps only the direction; it stays at the row's end even when the string is cut
    // short, so `length` says how far the lights go.
    s.end[k] = to[k];
  }
  s.length = length;
  s.spacing = spacing;
  s.colour = colour;
  s.intensity = size;
  return s;
}

// The viewer's distance along the row from end b towards end a.
float Along(const float a[3], const float b[3], const float camera[3]) {
  // Projects the viewer onto the row. The result is negative beyond end b, above the row's length
  // beyond end a, and 0 for a row without length.
  const float u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  const float l = Len(u);
  if (!(l > 0.0f)) return 0.0f;
  return ((camera[0] - b[0]) * u[0] + (camera[1] - b[1]) * u[1] + (camera[2] - b[2]) * u[2]) / l;
}

// A plain string; cut in two where the viewer is level with it, so that each
// part is drawn from its far end to its near end.
void Plain(std::vector<RowLights>* out, const float a[3], const float b[3], float length, float spacing, int colour,
           float size, const float camera[3]) {
  const float t = Along(a, b, camera);
  if (t > 0.0f && t < length) {
    // The cut is moved up to the next whole spacing from end a, so both parts keep the uncut row's
    // light places. With a 1000 m row, 22.86 m spacing and the viewer 333 m from a, t is 667 and
    // 333 / 22.86 = 14.57 rounds up to 15, so k is 342.9 m.
    const float k = std::ceil((length - t) / spacing) * spacing;
    // A cut at or past the end would leave the second part without length, so the row then stays
    // whole.
    if (k > 0.0f && k < length) {
      // The millimetre taken off keeps the light at k out of this part; the next part starts with
      // it, and it would otherwise be drawn twice.
      out->push_back({RowLights::kString, Piece(a, b, 0.0f, k - 0.001f, spacing, colour, size)});
      out->push_back({RowLights::kString, Piece(a, b, k, length - k, spacing, colour, size)});
      return;
    }
  }
  out->push_back({RowLights::kString, Piece(a, b, 0.0f, length, spacing, colour, size)});
}

}  // namespace

std::vector<RowLights> LightRowPlan(int type, const float a[3], const float b[3], float size, const float camera[3]) {
  std::vector<RowLights> out;
  if (type < 0 || type >= kLightRowTypes) return out;
  const LightRowType& rt = kLightRowTypeTable[type];
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float length = Len(d);
  const float sp = rt.spacing;
  int colour = rt.colour;
  switch (type) {
    case 6: {
      // Green seen from one side of the threshold, red from the other.
      const float cross = d[0] * (camera[1] - a[1]) - d[1] * (camera[0] - a[0]);
      // The sign tells the side: positive when the viewer is left of the direction from a to b,
      // which gives green. A viewer exactly in line with the row gets red.
      colour = cross > 0.0f ? 1 : 0;
      Plain(&out, a, b, length, sp, colour, size, camera);
      break;
    }
    case 7:
      // Strobes stand at the two ends only, so the spacing carried along has no effect on their
      // places.
      for (const float* p : {a, b}) out.push_back({RowLights::kFlash, Piece(p, p, 0.0f, 0.0f, sp, colour, size)});
      break;
    case 8:
      for (const float* p : {a, b}) out.push_back({RowLights::kSingle, Piece(p, p, 0.0f, 0.0f, sp, colour, size)});
      break;
    case 10:
      out.push_back({RowLights::kSequence, Piece(a, b, 0.0f, length, sp, colour, size)});
      break;
    case 4: {
      // The far end's last stretch (up to 2000 ft) shows yellow.
      const float c = std::min({length / 2.0f, 609.6f, Along(a, b, camera)});
      if (c > sp) {
        // Since c is more than one spacing, k stays short of the row's end and the yellow string
        // has length. For a 2000 m row, 1390.4 / 22.86 = 60.8 rounds up to 61, so yellow starts at
        // 1394.46 m.
        const float k = std::ceil((length - c) / sp) * sp;
        out.push_back({RowLights::kString, Piece(a, b, 0.0f, k - 0.001f, sp, colour, size)});
        out.push_back({RowLights::kString, Piece(a, b, k, length - k, sp, 3, size)});
      } else {
        out.push_back({RowLights::kString, Piece(a, b, 0.0f, length, sp, colour, size)});
      }
      break;
    }
    case 5: {
      // Centre line: white, then red and white alternating for 3000 ft, then red
      // for the last 1000 ft. A runway shorter than that starts further in.
      const float k1 = std::max(0.0f, std::ceil((length - 914.4f) / sp) * sp);
      const float k2 = std::max(k1, std::ceil((length - 304.8f) / sp) * sp);
      if (k1 > 0.0f) out.push_back({RowLights::kString, Piece(a, b, 0.0f, k1 - 0.001f, sp, colour, size)});
      if (k2 > k1) {
        // The alternation is two interleaved strings at double spacing: red from k1, white one
        // spacing later. A string holds a single colour, so one string could not do it.
        out.push_back({RowLights::kString, Piece(a, b, k1, k2 - k1 - 0.001f, 2 * sp, 0, size)});
        if (k2 - k1 > sp)
          out.push_back({RowLights::kString, Piece(a, b, k1 + sp, k2 - k1 - sp - 0.001f, 2 * sp, 5, size)});
      }
      if (length > k2) out.push_back({RowLights::kString, Piece(a, b, k2, length - k2 - 0.001f, sp, 0, size)});
      break;
    }
    default:
      Plain(&out, a, b, length, sp, colour, size, camera);
      break;
  }
  return out;
}

std::vector<float> LineQuads(const float a[3], const float b[3], float width, float dash) {
  std::vector<float> q;
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float length = Len(d);
  // Written as negated comparisons so that a NaN length or width also gives no quads.
  if (!(length > 0.0f) || !(width > 0.0f)) return q;
  const float u[3] = {d[0] / length, d[1] / length, d[2] / length};
  // Across the line, level: half the width to each side.
  float n[3] = {-u[1], u[0], 0.0f};
  const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1]);
  // A vertical line has no level direction across it, so the x axis stands in and the division by
  // zero is avoided.
  if (nl > 0.0f) n[0] /= nl, n[1] /= nl;
  else n[0] = 1.0f, n[1] = 0.0f;
  const float mid[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  const float w = width / 2.0f;
  auto quad = [&](float from, float to) {
    const float p0[3] = {a[0] + u[0] * from - mid[0], a[1] + u[1] * from - mid[1], a[2] + u[2] * from - mid[2]};
    const float p1[3] = {a[0] + u[0] * to - mid[0], a[1] + u[1] * to - mid[1], a[2] + u[2] * to - mid[2]};
    // Clockwise seen from above.
    const float c[4][3] = {{p0[0] + n[0] * w, p0[1] + n[1] * w, p0[2]},
                           {p1[0] + n[0] * w, p1[1] + n[1] * w, p1[2]},
                           {p1[0] - n[0] * w, p1[1] - n[1] * w, p1[2]},
                           {p0[0] - n[0] * w, p0[1] - n[1] * w, p0[2]}};
    for (const auto& v : c) q.insert(q.end(), v, v + 3);
  };
  if (!(dash > 0.0f)) {
    quad(0.0f, length);
    return q;
  }
  // Dash and gap are equally long and the last dash is cut at the line's end. A 10 m line with 1.3
  // m dashes starts them at 0, 2.6, 5.2 and 7.8 m; the next would start at 10.4 m, past the end.
  for (float at = 0.0f; at < length; at += 2.0f * dash) quad(at, std::min(length, at + dash));
  return q;
}

namespace {

// ---- shared renderer entries ----

ObjRender* R(ObjComponent* c) { return reinterpret_cast<ObjRender*>(c); }
void GetPosition(ObjRender* r, float out[3]) { ObjPosOpsOf(r->position)->ObjPosGetWorld(r->position, out); }
void GetSphere(ObjRender* r, float out[4]) {
  GetPosition(r, out);
  out[3] = r->radius;
}
float GetRadius(ObjRender* r) { return r->radius; }
void GetBounds(ObjRender* r, float mn[3], float mx[3]) {
  std::memcpy(mn, r->boundsMin, 12);
  std::memcpy(mx, r->boundsMax, 12);
}
void SetFlags(ObjRender* r, uint32_t f) { r->flags = f; }
uint32_t GetFlags(ObjRender* r) { return r->flags; }
// These renderers have a single level of detail: a request to change it is accepted and ignored.
int SetLod(ObjRender*, const int16_t*) { return 1; }
int GetLod(ObjRender*, int16_t* out) {
  if (out) out[0] = -1;
  return 1;
}
int LodCount(ObjRender*) { return 1; }
float GetExtent(ObjRender* r) { return r->radius; }

// The object's place with the draw lists' offset (camera-relative).
void Placed(ObjRender* r, float out[3]) {
  // The visibility tests and the draws both go through here, so their points share one frame with
  // the camera position they are compared with.
  GetPosition(r, out);
  const float* off = ObjRenderWorldOffset();
  for (int k = 0; k < 3; ++k) out[k] += off[k];
}

void Bounds(ObjRender* r, const float a[3], const float b[3], float pad) {
  for (int k = 0; k < 3; ++k) {
    r->boundsMin[k] = std::min(a[k], b[k]) - pad;
    r->boundsMax[k] = std::max(a[k], b[k]) + pad;
  }
}

void BeginWorld() {
  // An identity transform lets the callers hand over points already placed in the world. Each call
  // must be paired with p3d_end_object, so the draws make their early returns before calling it.
  m3_xform x{};
  x.m.v[0] = {1, 0, 0};
  x.m.v[1] = {0, 1, 0};
  x.m.v[2] = {0, 0, 1};
  x.t = {0, 0, 0};
  p3d_start_object_xform(&x);
  p3d_start_frame();
  // Clipped: to the view, so that a quad reaching behind the eye is not
  // thrown across the page, and to the edge planes of a piece's cell.
  p3d_set_clip_mode(0);
}

// ---- light rows ----

struct ObjRenderLightRow {
  ObjRender r;
  // Read through the pointer at every draw and visibility test, so a change of the airport's light
  // level shows at once. The level it points to must outlive the row.
  const float* intensity = &kFullIntensity;
  float size = 0.0f;
  int32_t type = 0;
  uint8_t colour = 5;
  // Ends relative to the position, as given at creation; RowEnds turns them into placed points.
  float a[3] = {}, b[3] = {};
  float length = 0.0f, spacing = 1.0f, baseSize = 0.0f;
};
ObjRenderLightRow* Row(ObjRender* r) { return reinterpret_cast<ObjRenderLightRow*>(r); }

void RowDestroy(ObjComponent* c) { delete Row(R(c)); }

void RowEnds(ObjRenderLightRow* row, float a[3], float b[3]) {
  float at[3];
  Placed(&row->r, at);
  for (int k = 0; k < 3; ++k) {
    a[k] = at[k] + row->a[k];
    b[k] = at[k] + row->b[k];
  }
}

void RowDraw(ObjRender* r) {
  ObjRenderLightRow* row = Row(r);
  if ((r->flags & kRenderHidden) || !p3d_get_context()) return;
  // A light level of zero makes the size zero, and the row is left out before any drawing state is
  // touched.
  row->size = row->baseSize * *row->intensity;
  if (!(row->size > 0.0f)) return;
  float a[3], b[3];
  RowEnds(row, a, b);
  const m3_vector* cam = p3d_get_camera_pos();
  const float camera[3] = {cam->x, cam->y, cam->z};
  BeginWorld();
  // Pieces are drawn in the plan's order, which for a plain row cut beside the viewer runs from
  // the far end of each part to its near end.
  for (const RowLights& l : LightRowPlan(row->type, a, b, row->size, camera)) {
    switch (l.kind) {
      case RowLights::kString: LightStringDraw(l.s); break;
      case RowLights::kSingle: LightPointShow(l.s.colour, l.s.start, l.s.intensity); break;
      case RowLights::kFlash: LightPointFlash(l.s.colour, l.s.start, l.s.intensity, 0.3f, 1.0f, 0.0); break;
      case RowLights::kSequence: LightPointSequence(l.s, 1500.0f, 0.12f, 0.5f); break;
    }
  }
  p3d_end_object();
  ObjRenderNoteDrawn(r, 0);
}

bool RowIsVisible(ObjRender* r) {
  ObjRenderLightRow* row = Row(r);
  const float intensity = *row->intensity;
  if ((r->flags & kRenderHidden) || !(intensity > 0.0f)) return false;
  // Without a context there is no camera to test against, so the row counts as visible.
  if (!p3d_get_context()) return true;
  float at[3];
  Placed(r, at);
  const m3_vector* cam = p3d_get_camera_pos();
  const float dx = at[0] - cam->x, dy = at[1] - cam->y, dz = at[2] - cam->z;
  // The reach is 4000 m times the intensity times the root of the base size, measured to the row's
  // position. A base size of 0.15 at full level reaches about 1549 m; half the level halves that.
  if (dx * dx + dy * dy + dz * dz > row->baseSize * intensity * intensity * 16000000.0f) return false;
  float a[3], b[3];
  RowEnds(row, a, b);
  const m3_vector va = {a[0], a[1], a[2]}, vb = {b[0], b[1], b[2]};
  // Culled only when both ends lie outside the same plane. A row crossing the view with its ends
  // off opposite sides has no outcode bit in common and is kept.
  return (p3d_point_outcode(&va) & p3d_point_outcode(&vb)) == 0;
}

// Filled by position, so the entries must follow the order of the members in ObjRenderOps. The
// level callback draws at level 0 or below and does nothing for coarser ones.
const ObjRenderOps kRowOps = {{RowDestroy, nullptr, nullptr, nullptr},
                              RowDraw, RowDraw, GetPosition, GetSphere, GetRadius, GetBounds, SetFlags, GetFlags,
                              SetLod, GetLod, LodCount,
                              [](ObjRender* r, int level) {
                                if (level <= 0) RowDraw(r);
                              },
                              RowIsVisible, GetExtent};

// ---- painted lines ----

struct ObjRenderLine {
  ObjRender r;
  float dash = 0.0f, width = 0.0f;
  int32_t colour = 15;
  float a[3] = {}, b[3] = {};
  // Twelve floats to a quad, four corners of x, y and z, built by LineQuads.
  std::vector<float> quads;  // corners relative to the midpoint
};
ObjRenderLine* Line(ObjRender* r) { return reinterpret_cast<ObjRenderLine*>(r); }

void LineDestroy(ObjComponent* c) { delete Line(R(c)); }

// A palette index as the pixel the page takes (the 3D device draws flat
// polygons in palette colours: it takes the index).
int32_t Pixel(int32_t index) {
  const gr_canvas* c = gr_get_canvas();
  const uint16_t* table = gr_get_color_table(0);
  // Only a 16-bit canvas drawn in software needs the table. The mask keeps the lookup within 256
  // entries.
  if (c && c->bm.type == BMT_FLAT16 && table && !qmd3d_active()) return table[index & 0xFF];
  return index;
}

void LineDraw(ObjRender* r) {
  ObjRenderLine* l = Line(r);
  if ((r->flags & kRenderHidden) || !p3d_get_context() || l->quads.empty()) return;
  float at[3];
  Placed(r, at);
  BeginWorld();
  // Looked up at each draw, since it depends on the canvas and on whether the 3D device is active.
  const int32_t pixel = Pixel(l->colour);
  p3d_set_color(pixel);
  // The flat set-up takes its colour from the polygon source.
  p3d_set_texture(p3d_source(uint32_t(pixel)));
  p3d_set_poly_mode(0);
  for (size_t q = 0; q + 12 <= l->quads.size(); q += 12) {
    struct {
      p3d_point point;
      uint8_t spare[64];
    } pts[4]{};
    p3d_point* ptrs[4];
    for (int i = 0; i < 4; ++i) {
      // The corners are stored relative to the midpoint, so the current place is added here and
      // the quads need no rebuilding when the world offset moves.
      const m3_vector v = {at[0] + l->quads[q + 3 * size_t(i)], at[1] + l->quads[q + 3 * size_t(i) + 1],
                           at[2] + l->quads[q + 3 * size_t(i) + 2]};
      p3d_transform_points(1, &pts[i].point, &v);
      ptrs[i] = &pts[i].point;
    }
    p3d_draw_poly(4, ptrs);
  }
  p3d_end_object();
  ObjRenderNoteDrawn(r, 0);
}

bool LineIsVisible(ObjRender* r) {
  ObjRenderLine* l = Line(r);
  if (r->flags & kRenderHidden) return false;
  if (!p3d_get_context()) return true;
  float at[3];
  Placed(r, at);
  const m3_vector* cam = p3d_get_camera_pos();
  // Narrower than half a pixel where it comes nearest: not worth drawing. (At
  // the midpoint alone a long runway line would vanish under a viewer standing
  // at its end.)
  const float d[3] = {l->b[0] - l->a[0], l->b[1] - l->a[1], l->b[2] - l->a[2]};
  const float c[3] = {cam->x - at[0] - l->a[0], cam->y - at[1] - l->a[1], cam->z - at[2] - l->a[2]};
  const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // The share of the way from a to b at which the line comes nearest the viewer, held to 0..1 so
  // that a viewer beyond an end is measured to that end. A line without length uses end a.
  const float f = dd > 0.0f ? std::clamp((c[0] * d[0] + c[1] * d[1] + c[2] * d[2]) / dd, 0.0f, 1.0f) : 0.0f;
  const float dx = c[0] - d[0] * f, dy = c[1] - d[1] * f, dz = c[2] - d[2] * f;
  const float px = p3d_project_size(1.0f, 1.0f);
  // The squared form of width * px / distance < 0.5, where px is what one metre covers at one
  // metre; it needs no square root and no division by the distance.
  if ((dx * dx + dy * dy + dz * dz) * 0.25f > l->width * l->width * px * px) return false;
  // Each half of the line by a sphere that holds it (a sphere of the width
  // alone would lose a long line seen across its middle).
  const float half[3] = {(l->b[0] - l->a[0]) / 4, (l->b[1] - l->a[1]) / 4, (l->b[2] - l->a[2]) / 4};
  const float radius = Len(half) + l->width;
  for (int s : {-1, 1}) {
    const m3_vector c = {at[0] + half[0] * float(s), at[1] + half[1] * float(s), at[2] + half[2] * float(s)};
    if (p3d_sphere_outcode(&c, radius, nullptr) == 0) return true;
  }
  return false;
}

const ObjRenderOps kLineOps = {{LineDestroy, nullptr, nullptr, nullptr},
                               LineDraw, LineDraw, GetPosition, GetSphere, GetRadius, GetBounds, SetFlags, GetFlags,
                               SetLod, GetLod, LodCount,
                               [](ObjRender* r, int level) {
                                 if (level <= 0) LineDraw(r);
                               },
                               LineIsVisible, GetExtent};

}  // namespace

ObjComponent* ObjRenderLightRowCreate(WorldObject* object, const float a[3], const float b[3], int type,
                                      ObjPosStatic* position, Airport* airport) {
  // Checked before anything is allocated, because the type indexes the table below; the object is
  // left untouched.
  if (type < 0 || type >= kLightRowTypes) return nullptr;
  auto* row = new ObjRenderLightRow;
  // Without an airport the pointer keeps its default, the constant full level.
  if (airport) row->intensity = AirportGetLightLevel(airport);
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  row->length = Len(d);
  // Replaces the whole render base, so the bounds have to be filled in after it.
  row->r = ObjRender{{&kRowOps.base, object}, position, 2, row->length / 2.0f, {}, {}, 15};
  Bounds(&row->r, a, b, 0.0f);
  std::memcpy(row->a, a, 12);
  std::memcpy(row->b, b, 12);
  row->type = type;
  row->colour = uint8_t(kLightRowTypeTable[type].colour);
  row->spacing = kLightRowTypeTable[type].spacing;
  row->baseSize = kLightRowTypeTable[type].baseSize;
  row->size = row->baseSize;
  // The object now holds the renderer, which is freed through RowDestroy in the callback table.
  object->components[kObjSlotRenderer] = &row->r.base;
  return &row->r.base;
}

ObjComponent* ObjRenderLineCreate(WorldObject* object, const float a[3], const float b[3], int colour, float width,
                                  float dash, ObjPosStatic* position) {
  auto* l = new ObjRenderLine;
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  // The width is added to the radius and to the bounds, so that they also hold the painted edges
  // beyond the centre line.
  l->r = ObjRender{{&kLineOps.base, object}, position, 2, Len(d) / 2.0f + width, {}, {}, 15};
  Bounds(&l->r, a, b, width);
  std::memcpy(l->a, a, 12);
  std::memcpy(l->b, b, 12);
  l->colour = colour;
  l->width = width;
  l->dash = dash;
  // The ends as given are relative to the midpoint; the quads are too.
  l->quads = LineQuads(a, b, width, dash);
  object->components[kObjSlotRenderer] = &l->r.base;
  return &l->r.base;
}
