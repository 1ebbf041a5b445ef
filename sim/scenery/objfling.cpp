/*
 * Turns an airport's field file into world objects, one for each element that is used, and can
 * write the file form back to bytes. A loader calls ReadField, which finds the file and has
 * FieldParse check it; SegmentObject then builds an object between the two points an element
 * names. Because FieldParse refuses any index outside the point list, the loaders index points
 * without further tests. AirportFieldCreate looks at the phase of the day once, loads either
 * lights or lines, and owns the resulting ids until FieldDestroy deletes those objects.
 */
#include "scenery/objfling.h"

#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/runway.h"
#include "platform/trace.h"
#include "shell/gametime.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "qm/dbglog.h"
#include "res/datapath.h"
#include "scenery/scenery.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/regions.h"

// Indexed by the low byte of an element's type, which ObjflingLoadLines limits to 0 .. 2 first.
// Kind 2 is the dashed one: colour 15, 0.4 m wide, 1.3 m dashes.
const FieldLineKind kFieldLineKinds[3] = {{15, 0.6f, 0.0f}, {62, 0.4f, 0.0f}, {15, 0.4f, 1.3f}};

namespace {

// Built byte by byte, so the data needs no alignment and the host's byte order does not matter.
// The casts come before the shifts so that a high top byte is not shifted into the sign of an int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float LeF(const uint8_t* p) {
  const uint32_t v = Le32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
// The float's bits are copied, not converted, so a value that was read is written back exactly.
void PutF(std::vector<uint8_t>* out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(out, v);
}

}  // namespace

// Walks the file with the cursor `at` and tests the bytes left before each read. On failure `out`
// may be partly filled and must not be used; `why` may be null. Bytes after the last element are
// ignored.
bool FieldParse(const uint8_t* data, size_t size, FieldFile* out, std::string* why) {
  *out = FieldFile{};
  auto fail = [&](const std::string& w) {
    if (why) *why = w;
    return false;
  };
  size_t at = 0;
  if (size < 20) return fail("shorter than its header");
  out->header = Le32(data);
  for (int k = 0; k < 3; ++k) out->headerValues[k] = LeF(data + 4 + 4 * k);
  const int32_t n = int32_t(Le32(data + 16));
  at = 20;
  // Dividing the bytes left, instead of multiplying the count, cannot overflow and stops a huge
  // count before the resize allocates for it. It is only a first bound, as a point may take 24
  // bytes: with 84 bytes left, counts up to 5 pass.
  if (n < 0 || size_t(n) > (size - at) / 16) return fail("point count " + std::to_string(n) + " does not fit the file");
  out->points.resize(size_t(n));
  for (FieldPoint& p : out->points) {
    // Needed in spite of the count check, because the 8 extra bytes of earlier kind 1 points use
    // up room that check had counted for later points.
    if (size - at < 16) return fail("point list runs past the end");
    p.kind = Le32(data + at);
    for (int k = 0; k < 3; ++k) p.position[k] = LeF(data + at + 4 + 4 * k);
    at += 16;
    // Only the low byte selects the kind, so 0x101 also carries the extra bytes. FieldBytes must
    // use the same test, or everything after the point would shift by 8.
    if ((p.kind & 0xFF) == 1) {
      if (size - at < 8) return fail("point list runs past the end");
      std::memcpy(p.extra, data + at, 8);
      at += 8;
    }
  }
  if (size - at < 4) return fail("no element count");
  const int32_t m = int32_t(Le32(data + at));
  at += 4;
  // Elements have a fixed 12 bytes, so this one check covers the whole loop below. With 24 bytes
  // left, 2 passes and 9 is refused.
  if (m < 0 || size_t(m) > (size - at) / 12) return fail("element count " + std::to_string(m) + " does not fit the file");
  out->elements.resize(size_t(m));
  for (size_t i = 0; i < out->elements.size(); ++i, at += 12) {
    FieldElement& e = out->elements[i];
    e.a = int32_t(Le32(data + at));
    e.b = int32_t(Le32(data + at + 4));
    e.type = int32_t(Le32(data + at + 8));
    // An index outside the list would read past the points.
    if (e.a < 0 || e.a >= n || e.b < 0 || e.b >= n)
      return fail("element " + std::to_string(i) + " names point " + std::to_string(e.a < 0 || e.a >= n ? e.a : e.b) +
                  " of " + std::to_string(n));
  }
  return true;
}

// The inverse of FieldParse. Kinds and types are written with their upper bits, which the loaders
// ignore, so that a parsed file without trailing bytes comes back byte for byte.
std::vector<uint8_t> FieldBytes(const FieldFile& f) {
  std::vector<uint8_t> out;
  Put32(&out, f.header);
  for (float v : f.headerValues) PutF(&out, v);
  Put32(&out, uint32_t(f.points.size()));
  for (const FieldPoint& p : f.points) {
    Put32(&out, p.kind);
    for (float v : p.position) PutF(&out, v);
    if ((p.kind & 0xFF) == 1) out.insert(out.end(), p.extra, p.extra + 8);
  }
  Put32(&out, uint32_t(f.elements.size()));
  for (const FieldElement& e : f.elements) {
    Put32(&out, uint32_t(e.a));
    Put32(&out, uint32_t(e.b));
    Put32(&out, uint32_t(e.type));
  }
  return out;
}

namespace {

// The airport's field file read and checked; false (logged) when refused.
bool ReadField(const char* ident, const char* file, FieldFile* out) {
  Datapath dp{};
  char dir[32];
  std::snprintf(dir, sizeof dir, "airports\\%.8s", ident);
  RegionMakeDpath(&dp, dir);
  std::FILE* f = DatapathOpen(&dp, file, "rb");
  char where[512] = {};
  // The directory is asked for while the path still exists; it serves only to name the file in the
  // message.
  if (f && DatapathLastDir(&dp)) std::snprintf(where, sizeof where, "%s%s", DatapathLastDir(&dp), file);
  DatapathFree(&dp);
  // A missing file is not reported: the airport simply has no such field.
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // fread returns 0 both at the end and on an error, so the flag tells them apart. It has to be
  // read before the file is closed.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  std::string why = bad ? std::string("read error") : std::string();
  if (bad || !FieldParse(bytes.data(), bytes.size(), out, &why)) {
    // The airport is left without the field: said once a file, on the log
    // and on stderr, so that the missing lights are not taken for the airport's own.
    static std::set<std::string> said;
    const std::string name = where[0] ? where : file;
    if (said.insert(name).second) {
      char text[700];
      std::snprintf(text, sizeof text, "\"%s\" is unreadable: %s; the airport has no %s", name.c_str(),
                    why.c_str(), std::strcmp(file, "lights.fld") == 0 ? "field lights" : "field lines");
      LogWrite(text, __FILE__, __LINE__);
      std::fprintf(stderr, "%s\n", text);
    }
    return false;
  }
  return true;
}

void Midpoint(const float a[3], const float b[3], float mid[3], float ra[3], float rb[3]) {
  // The ends become offsets from the middle: 100 and 200 give the middle 150 and the offsets -50
  // and 50.
  for (int k = 0; k < 3; ++k) {
    mid[k] = (a[k] + b[k]) / 2;
    ra[k] = a[k] - mid[k];
    rb[k] = b[k] - mid[k];
  }
}

const float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// An object with a segment position from a to b and the renderer `make` gives.
template <typename Make>
uint32_t SegmentObject(const float a[3], const float b[3], Make make) {
  float mid[3], ra[3], rb[3];
  Midpoint(a, b, mid, ra, rb);
  uint32_t id = 0;
  WorldObject* o = ObjectNewId(&id);
  ObjPosSegment* pos = ObjPosSegmentCreate(o, a, b);
  // The renderer is made after the position because it takes a pointer to it, and before the
  // attach, which needs the renderer.
  ObjComponent* renderer = make(o, ra, rb, &pos->point);
  if (!renderer) {
    // The position is not filed yet: it goes without touching the grid.
    delete pos;
    // Clears the slot so that ObjectDelete finds no pointer to the position just freed.
    o->components[kObjSlotPosition] = nullptr;
    ObjectDelete(id);
    return 0;
  }
  // Filed at the middle, the point the renderer's two offsets are measured from.
  ObjPosSegmentAttach(pos, renderer, mid, 0);
  // No rotation: the offsets already lie along the world's axes.
  ObjPosOpsOf(&pos->point)->ObjPosSetMatrix(&pos->point, kIdentity);
  return id;
}

}  // namespace

std::vector<uint32_t> ObjflingLoadLights(const char* ident) {
  std::vector<uint32_t> ids;
  Airport* airport = ident ? AirportFind(ident) : nullptr;
  if (!airport) return ids;
  FieldFile file;
  if (!ReadField(ident, "lights.fld", &file)) return ids;
  // A real ground controller's field lights only the rows of its active
  // runways; an uncontrolled field lights every row.
  const bool controlled = AgentGetKind(AirportGetGround(airport)) == kAgentGround;
  for (const FieldElement& e : file.elements) {
    // The upper bits of the type are ignored: 0x305 is row type 5.
    const int type = e.type & 0xFF;
    if (type >= kLightRowTypes) continue;  // no such row
    const float* a = file.points[size_t(e.a)].position;
    const float* b = file.points[size_t(e.b)].position;
    // Types 0 to 2 are made whatever runway is active.
    if (controlled && type > 2) {
      const float mid[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
      const RunwayEnd* near = AirportNearestRunway(airport, mid);
      bool made;
      // These rows look at the runway end nearest to each of their own ends and are made when
      // either is active. `near`, taken at the middle, only names the runway in the trace here.
      if (type >= 3 && type <= 5) {
        const RunwayEnd* ra = AirportNearestRunway(airport, a);
        const RunwayEnd* rb = AirportNearestRunway(airport, b);
        made = (ra && RunwayIsActive(ra)) || (rb && RunwayIsActive(rb));
        // Puts the end at the active runway first, since the renderer is given its ends in this
        // order. Only the pointers change places; the file's points stay as they are.
        if (rb && RunwayIsActive(rb)) std::swap(a, b);
      } else if (type == 6 || type == 8) {
        // Lit with the runway in use from either direction. The remaining types below need the
        // nearest end itself to be active.
        made = near && (RunwayIsActive(near) || (RunwayGetReciprocal(near) && RunwayIsActive(RunwayGetReciprocal(near))));
      } else {
        made = near && RunwayIsActive(near);
      }
      if (!made) {
        platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "airport",
                            "%s light row %zu type %d left out: runway %s inactive", ident,
                            static_cast<size_t>(&e - file.elements.data()), type, near ? RunwayGetName(near) : "-");
        continue;
      }
    }
    const uint32_t id = SegmentObject(a, b,
                                      [&](WorldObject* o, const float* ra, const float* rb, ObjPosStatic* p) {
                                        return ObjRenderLightRowCreate(o, ra, rb, type, p, airport);
                                      });
    // An id of 0 means no renderer was made, and SegmentObject has already removed the object.
    if (id) ids.push_back(id);
  }
  platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "airport", "%s light rows %zu of %zu level %.2f",
                      ident, ids.size(), file.elements.size(), AirportGetLightLevel(airport)[0]);
  return ids;
}

std::vector<uint32_t> ObjflingLoadLines(const char* ident) {
  std::vector<uint32_t> ids;
  // Unlike the lights, the lines need no Airport, so an ident that AirportFind does not know can
  // still have them.
  if (!ident) return ids;
  FieldFile file;
  if (!ReadField(ident, "lines.fld", &file)) return ids;
  for (const FieldElement& e : file.elements) {
    const int kind = e.type & 0xFF;
    if (kind > 2) continue;  // no such marking
    const FieldLineKind& k = kFieldLineKinds[kind];
    const uint32_t id = SegmentObject(file.points[size_t(e.a)].position, file.points[size_t(e.b)].position,
                                      [&](WorldObject* o, const float* ra, const float* rb, ObjPosStatic* p) {
                                        return ObjRenderLineCreate(o, ra, rb, k.colour, k.width, k.dash, p);
                                      });
    if (id) ids.push_back(id);
  }
  return ids;
}

// ---- the airport object's field component ----

struct AirportField {
  // Must stay the first member: FieldDestroy casts the component pointer back to the whole
  // AirportField.
  ObjComponent base;
  char ident[9] = {};
  Airport* airport = nullptr;
  std::vector<uint32_t> lights, lines;
};

namespace {

void FieldDestroy(ObjComponent* c) {
  auto* f = reinterpret_cast<AirportField*>(c);
  // The row and line objects belong to this component and go with it.
  for (uint32_t id : f->lights) ObjectDelete(id);
  for (uint32_t id : f->lines) ObjectDelete(id);
  delete f;
}
const ObjCompOps kFieldOps = {FieldDestroy, nullptr, nullptr, nullptr};

// The dark phases of the day (dawn, dusk, night) show the lights.
bool DarkPhase(int32_t phase) { return phase == 0 || phase == 4 || phase == 5; }

}  // namespace

ObjComponent* AirportFieldCreate(WorldObject* object, const char* ident) {
  auto* f = new AirportField;
  f->base = {&kFieldOps, object};
  std::snprintf(f->ident, sizeof f->ident, "%.8s", ident ? ident : "");
  f->airport = AirportFind(f->ident);
  // Only one of the two lists is filled. A later change of phase does not touch them; that takes a
  // new component.
  if (DarkPhase(TimeOfDayPhase())) f->lights = ObjflingLoadLights(f->ident);
  else f->lines = ObjflingLoadLines(f->ident);
  object->components[kObjSlotField] = &f->base;
  return &f->base;
}

// The reference is valid only as long as the component lives.
const std::vector<uint32_t>& AirportFieldLights(const AirportField* f) { return f->lights; }
const std::vector<uint32_t>& AirportFieldLines(const AirportField* f) { return f->lines; }
