/*
 * Reads mesh bytes into a checked PboMesh, writes a description back to such bytes, shares loaded
 * meshes by name and poses their moving parts. PboParse copies the input into one block, points
 * the vertex, normal, face and moving arrays into it, and decodes nodes and parts into vectors.
 * PboCacheGet runs that parser on a cache miss and hands out raw pointers that PboCacheRelease
 * counts down. ModelModifierApply overwrites vertices in the shared block from the rest positions,
 * so every holder of the mesh sees the pose. ModelModifierRestore relies on the range the latest
 * apply left in a static, so the two must be paired before the next apply.
 */
#include "1model/1pbo.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "0error/0error.h"
#include "0file/0file.h"
#include "platform/trace.h"

namespace {

// The bytes are joined as unsigned, because shifting a high byte into the sign bit of an int is
// not portable. FF FF FF FF gives -1.
int32_t Get32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return int32_t(v);
}
void Put32(uint8_t* p, int32_t value) {
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Copied with memcpy because a double in a node or part record can sit at any byte offset.
double GetDouble(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}
void PutDouble(uint8_t* p, double d) { std::memcpy(p, &d, 8); }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // A message longer than 255 characters is cut, and still ends in a zero.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// These three tables share one index order with PboMesh::offset: vertex, normal, face, node, part,
// moving. A change in one must be made in all.
const char* const kArrayNames[6] = {"vertex", "normal", "face", "node", "part", "moving-vertex"};
constexpr int kRecordBytes[6] = {8, 8, 28, kPboNodeBytes, kPboPartBytes, 16};
// The in-place arrays are read through typed pointers, so their offsets must
// suit the record's alignment; nodes and parts are decoded and need none.
constexpr int kAlign[6] = {2, 2, 2, 1, 1, 4};

PboBspNode DecodeNode(const uint8_t* p) {
  PboBspNode n{};
  for (int i = 0; i < 3; ++i) n.point[i] = GetDouble(p + 8 * i);
  for (int i = 0; i < 3; ++i) n.normal[i] = GetDouble(p + 24 + 8 * i);
  n.count[0] = Get16(p + 48);
  n.count[1] = Get16(p + 50);
  n.index[0] = Get16(p + 52);
  n.index[1] = Get16(p + 54);
  return n;
}
// Bytes 24-47, 120-123 and 128-131 of the record are not decoded; after a parse they exist only in
// the block.
PboPart DecodePart(const uint8_t* p) {
  PboPart part{};
  for (int i = 0; i < 3; ++i) part.origin[i] = GetDouble(p + 8 * i);
  for (int i = 0; i < 9; ++i) part.matrix[i] = GetDouble(p + 48 + 8 * i);
  part.animated = Get32(p + 124);
  return part;
}

bool AllFinite(const double* d, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(d[i])) return false;
  return true;
}

}  // namespace

void PboEncodeNode(const PboBspNode& n, uint8_t* out) {
  std::memset(out, 0, kPboNodeBytes);
  for (int i = 0; i < 3; ++i) PutDouble(out + 8 * i, n.point[i]);
  for (int i = 0; i < 3; ++i) PutDouble(out + 24 + 8 * i, n.normal[i]);
  Put16(out + 48, n.count[0]);
  Put16(out + 50, n.count[1]);
  Put16(out + 52, n.index[0]);
  Put16(out + 54, n.index[1]);
}

// The clearing matters for the bytes no field covers, 24-47, 120-123 and 128-131, which would
// otherwise keep whatever the output buffer held.
void PboEncodePart(const PboPart& p, uint8_t* out) {
  std::memset(out, 0, kPboPartBytes);
  for (int i = 0; i < 3; ++i) PutDouble(out + 8 * i, p.origin[i]);
  for (int i = 0; i < 9; ++i) PutDouble(out + 48 + 8 * i, p.matrix[i]);
  Put32(out + 124, p.animated);
}

// The checks build on each other: counts, then array extents, then the pointers, then the contents
// read through them. Moving a step up can make it read memory that has not been bounded yet. A
// failure returns null and frees the partly filled mesh; `error` may be null.
std::unique_ptr<PboMesh> PboParse(const uint8_t* data, size_t size, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return std::unique_ptr<PboMesh>();
  };
  if (size < size_t(kPboHeaderBytes))
    return fail(Format("truncated: %zu bytes, the header takes %d", size, kPboHeaderBytes));
  // Sizes and offsets are kept as int32_t, so a larger file could not be described.
  if (size > 0x7FFFFFFF) return fail("larger than 2 GB");
  auto mesh = std::make_unique<PboMesh>();
  PboMesh& m = *mesh;
  m.size = int32_t(size);
  // The mesh owns its copy, so the caller may drop its buffer. A new byte array is aligned for
  // these records, which is why checking the offsets alone is enough below.
  m.block.reset(new uint8_t[size]);
  std::memcpy(m.block.get(), data, size);
  const uint8_t* b = m.block.get();
  m.word0 = Get32(b + 0);
  m.vertexCount = Get32(b + 4);
  m.normalCount = Get32(b + 8);
  m.faceCount = Get32(b + 12);
  m.word16 = Get32(b + 16);
  m.scaleShift = Get32(b + 20);
  m.radius = Get32(b + 24);
  m.refs = Get32(b + 28);
  m.word32 = Get32(b + 32);
  m.movingCount = Get32(b + 36);
  for (int i = 0; i < 3; ++i) m.refPoint[i] = GetDouble(b + 40 + 8 * i);
  for (int i = 0; i < 6; ++i) m.offset[i] = Get32(b + 64 + 4 * i);
  // A name may fill all 32 bytes, so the last one is forced to zero in the decoded copy. The block
  // keeps the byte it had.
  std::memcpy(m.name, b + 88, 32);
  m.name[31] = '\0';

  if (m.vertexCount < 0 || m.normalCount < 0 || m.faceCount < 0 || m.movingCount < 0)
    return fail(Format("negative count (vertices %d, normals %d, faces %d, moving vertices %d)",
                       m.vertexCount, m.normalCount, m.faceCount, m.movingCount));
  if (m.vertexCount > kPboMaxVertices || m.normalCount > kPboMaxVertices)
    return fail(Format("%d vertices and %d normals, at most %d each", m.vertexCount,
                       m.normalCount, kPboMaxVertices));
  if (m.normalCount < m.vertexCount)
    return fail(Format("%d normals for %d vertices", m.normalCount, m.vertexCount));
  // The limit keeps the shifts in Unshift and Reshift within their integers: -32768 times 2^15 is
  // -2^30, which fits 32 bits.
  if (m.scaleShift < -kPboMaxShift || m.scaleShift > kPboMaxShift)
    return fail(Format("scale shift %d outside -%d..%d", m.scaleShift, kPboMaxShift, kPboMaxShift));
  if (!AllFinite(m.refPoint, 3)) return fail("reference point is not a number");

  // Array extents; node and part counts are the room up to the next array.
  int64_t begin[6], end[6];
  // The zeros stand for nodes and parts, which have no count in the header and are worked out from
  // the offsets.
  const int64_t counts[6] = {m.vertexCount, m.normalCount, m.faceCount, 0, 0, m.movingCount};
  for (int i = 0; i < 6; ++i) {
    // An offset equal to the file size passes, so an empty array may sit at the very end.
    int64_t off = m.offset[i];
    if (off < kPboHeaderBytes || off > int64_t(size))
      return fail(Format("%s array at %lld, outside %d..%zu", kArrayNames[i], (long long)off,
                         kPboHeaderBytes, size));
    begin[i] = off;
  }
  // The room runs to the nearest array that starts later, or to the end of the file, and a
  // remainder is ignored: 120 bytes of node room give 2 nodes of 56 and leave 8 over. An array at
  // the same offset does not limit the room; if both then hold records, the overlap check refuses
  // the mesh.
  for (int i : {3, 4}) {
    int64_t next = int64_t(size);
    for (int j = 0; j < 6; ++j)
      if (j != i && begin[j] > begin[i]) next = std::min(next, begin[j]);
    int64_t n = (next - begin[i]) / kRecordBytes[i];
    if (i == 3) m.nodeCount = int32_t(n); else m.partCount = int32_t(n);
  }
  for (int i = 0; i < 6; ++i) {
    int64_t n = i == 3 ? m.nodeCount : i == 4 ? m.partCount : counts[i];
    // Done in 64 bits, so a huge face or moving count gives a large end and not a wrapped one.
    end[i] = begin[i] + n * kRecordBytes[i];
    if (end[i] > int64_t(size))
      return fail(Format("truncated: %lld %s records at %lld pass the end (%zu bytes)", (long long)n,
                         kArrayNames[i], (long long)begin[i], size));
    if (begin[i] % kAlign[i] != 0 && end[i] > begin[i])
      return fail(Format("%s array at odd offset %lld", kArrayNames[i], (long long)begin[i]));
  }
  // The ranges are half open, so arrays may touch. An empty array may lie on the edge of another
  // but not strictly inside it.
  for (int i = 0; i < 6; ++i)
    for (int j = i + 1; j < 6; ++j)
      if (begin[i] < end[j] && begin[j] < end[i])
        return fail(Format("%s and %s arrays overlap", kArrayNames[i], kArrayNames[j]));
  // The tree walk below starts at node 0 without asking whether it exists.
  if (m.nodeCount < 1) return fail("no partition node");

  uint8_t* w = m.block.get();
  m.vertices = reinterpret_cast<PboVertex*>(w + begin[0]);
  m.normals = reinterpret_cast<const PboNormal*>(w + begin[1]);
  m.faces = reinterpret_cast<RasterFace*>(w + begin[2]);
  m.moving = reinterpret_cast<const PboMovingVertex*>(w + begin[5]);
  m.nodes.resize(size_t(m.nodeCount));
  // Each record in the room is checked, including nodes that no link reaches, since the count
  // comes from space and not from the tree.
  for (int i = 0; i < m.nodeCount; ++i) {
    m.nodes[size_t(i)] = DecodeNode(b + begin[3] + int64_t(i) * kPboNodeBytes);
    if (!AllFinite(m.nodes[size_t(i)].point, 3) || !AllFinite(m.nodes[size_t(i)].normal, 3))
      return fail(Format("node %d: plane is not a number", i));
  }
  m.parts.resize(size_t(m.partCount));
  for (int i = 0; i < m.partCount; ++i) {
    m.parts[size_t(i)] = DecodePart(b + begin[4] + int64_t(i) * kPboPartBytes);
    if (!AllFinite(m.parts[size_t(i)].origin, 3) || !AllFinite(m.parts[size_t(i)].matrix, 9))
      return fail(Format("part %d: origin or axes are not numbers", i));
  }

  for (int f = 0; f < m.faceCount; ++f)
    for (const FaceCorner& c : m.faces[f].corner) {
      if (c.vertex >= m.vertexCount)
        return fail(Format("face %d uses vertex %d of %d", f, c.vertex, m.vertexCount));
      if (c.light >= m.normalCount)
        return fail(Format("face %d uses normal %d of %d", f, c.light, m.normalCount));
    }

  // The drawer walks the tree from node 0 without a visited set: every child
  // must be reached exactly once, or a cycle would never end.
  std::vector<uint8_t> reached(size_t(m.nodeCount), 0);
  // An explicit stack keeps a deep tree off the call stack. Nodes are marked when pushed, so each
  // is pushed at most once and the loop ends after at most nodeCount rounds.
  std::vector<int32_t> stack{0};
  reached[0] = 1;
  while (!stack.empty()) {
    int32_t i = stack.back();
    stack.pop_back();
    const PboBspNode& n = m.nodes[size_t(i)];
    for (int k = 0; k < 2; ++k) {
      // A nonzero count makes this side a run of faces starting at index[k], with nothing to
      // descend into. Index 1 with count 2 needs faces 1 and 2, so a mesh of 2 faces is refused.
      if (n.count[k] != 0) {
        if (int32_t(n.index[k]) + n.count[k] > m.faceCount)
          return fail(Format("node %d: faces %d..%d of %d", i, n.index[k],
                             n.index[k] + n.count[k] - 1, m.faceCount));
        continue;
      }
      if (n.index[k] >= m.nodeCount)
        return fail(Format("node %d: child %d of %d", i, n.index[k], m.nodeCount));
      // A child shared by two parents is refused here as well as a true loop.
      if (reached[n.index[k]])
        return fail(Format("node %d: child %d is reached twice (a cycle)", i, n.index[k]));
      reached[n.index[k]] = 1;
      stack.push_back(n.index[k]);
    }
  }

  for (int r = 0; r < m.movingCount; ++r) {
    const PboMovingVertex& mv = m.moving[r];
    // Both fields are signed, so the lower bound needs its own test. These checks let the
    // modifiers index vertices and parts directly.
    if (mv.vertex < 0 || mv.vertex >= m.vertexCount)
      return fail(Format("moving vertex %d uses vertex %d of %d", r, mv.vertex, m.vertexCount));
    if (mv.part < 0 || mv.part >= m.partCount)
      return fail(Format("moving vertex %d uses part %d of %d", r, mv.part, m.partCount));
  }
  return mesh;
}

// Lays out and fills a file without validating it, so a description with bad indices yields bytes
// that PboParse refuses.
std::vector<uint8_t> PboWrite(const PboDescription& d) {
  const size_t counts[6] = {d.vertices.size(), d.normals.size(), d.faces.size(),
                            d.nodes.size(),    d.parts.size(),   d.moving.size()};
  int32_t off[6];
  int64_t at = kPboHeaderBytes;
  // `at` is the furthest end so far, and an array without an offset starts there. With no offsets
  // given, 4 vertices start at 120, the normals at 152, and after 5 normals the faces at 192. An
  // offset that points back does not pull later arrays back with it.
  for (int i = 0; i < 6; ++i) {
    off[i] = d.offset[i] >= 0 ? d.offset[i] : int32_t(at);
    at = std::max<int64_t>(at, off[i] + int64_t(counts[i]) * kRecordBytes[i]);
  }
  size_t size = d.size > 0 ? size_t(d.size) : size_t(at);
  // A given size can only lengthen the file; it never cuts off an array.
  size = std::max(size, size_t(at));
  std::vector<uint8_t> out(size, 0);
  uint8_t* p = out.data();
  // Gaps go in first so that the header and arrays win where they meet. A gap that does not fit
  // whole is left out.
  for (const auto& [where, bytes] : d.gaps)
    if (where >= 0 && size_t(where) + bytes.size() <= size)
      std::memcpy(p + where, bytes.data(), bytes.size());
  Put32(p + 0, d.word0);
  Put32(p + 4, int32_t(counts[0]));
  Put32(p + 8, int32_t(counts[1]));
  Put32(p + 12, int32_t(counts[2]));
  Put32(p + 16, d.word16);
  Put32(p + 20, d.scaleShift);
  Put32(p + 24, d.radius);
  Put32(p + 28, d.refs);
  Put32(p + 32, d.word32);
  Put32(p + 36, int32_t(counts[5]));
  for (int i = 0; i < 3; ++i) PutDouble(p + 40 + 8 * i, d.refPoint[i]);
  for (int i = 0; i < 6; ++i) Put32(p + 64 + 4 * i, off[i]);
  std::memcpy(p + 88, d.name, 32);
  for (size_t i = 0; i < counts[0]; ++i) {
    uint8_t* r = p + off[0] + 8 * i;
    Put16(r, uint16_t(d.vertices[i].x));
    Put16(r + 2, uint16_t(d.vertices[i].y));
    Put16(r + 4, uint16_t(d.vertices[i].z));
    Put16(r + 6, uint16_t(d.vertices[i].unused));
  }
  for (size_t i = 0; i < counts[1]; ++i) {
    uint8_t* r = p + off[1] + 8 * i;
    Put16(r, uint16_t(d.normals[i].x));
    Put16(r + 2, uint16_t(d.normals[i].y));
    Put16(r + 4, uint16_t(d.normals[i].z));
    Put16(r + 6, uint16_t(d.normals[i].unused));
  }
  for (size_t i = 0; i < counts[2]; ++i) {
    uint8_t* r = p + off[2] + 28 * i;
    const RasterFace& f = d.faces[i];
    for (int k = 0; k < 3; ++k) {
      Put16(r + 8 * k, f.corner[k].vertex);
      Put16(r + 8 * k + 2, f.corner[k].light);
      Put16(r + 8 * k + 4, uint16_t(f.corner[k].u));
      Put16(r + 8 * k + 6, uint16_t(f.corner[k].v));
    }
    r[24] = f.page;
    r[25] = f.flags;
    r[26] = f.unused[0];
    r[27] = f.unused[1];
  }
  for (size_t i = 0; i < counts[3]; ++i) PboEncodeNode(d.nodes[i], p + off[3] + kPboNodeBytes * i);
  for (size_t i = 0; i < counts[4]; ++i) {
    uint8_t* r = p + off[4] + kPboPartBytes * i;
    // Raw records are used only when their size matches the part count exactly. The decoded fields
    // are then written over them, so edits to `parts` take effect while the undecoded bytes
    // survive.
    if (d.partRaw.size() == counts[4] * kPboPartBytes) {
      std::memcpy(r, d.partRaw.data() + kPboPartBytes * i, kPboPartBytes);
      for (int k = 0; k < 3; ++k) PutDouble(r + 8 * k, d.parts[i].origin[k]);
      for (int k = 0; k < 9; ++k) PutDouble(r + 48 + 8 * k, d.parts[i].matrix[k]);
      Put32(r + 124, d.parts[i].animated);
    } else {
      PboEncodePart(d.parts[i], r);
    }
  }
  for (size_t i = 0; i < counts[5]; ++i) {
    uint8_t* r = p + off[5] + 16 * i;
    const PboMovingVertex& m = d.moving[i];
    Put32(r, m.vertex);
    Put32(r + 4, m.part);
    Put16(r + 8, uint16_t(m.x));
    Put16(r + 10, uint16_t(m.y));
    Put16(r + 12, uint16_t(m.z));
    Put16(r + 14, uint16_t(m.unused));
  }
  return out;
}

// ---- cache ---------------------------------------------------------------

namespace {

// A null slot is free. `live` can hold more meshes than the slots do, because PboCacheInit empties
// slots without freeing anything.
struct PboCacheState {
  PboMesh* slots[kPboCacheSlots] = {};
  std::vector<PboMesh*> live;  // every mesh not yet freed, for the reset of tests and tools
};
PboCacheState& Cache() {
  static PboCacheState state;
  return state;
}

}  // namespace

// `live` is left alone so PboCacheReset can still find the dropped meshes. A name asked for again
// is loaded as a second mesh beside the old one.
void PboCacheInit() {
  // A new scene starts with empty slots; meshes still held by models stay
  // alive and are freed by their last release.
  std::fill(std::begin(Cache().slots), std::end(Cache().slots), nullptr);
}

void PboCacheShutdown() {}

// Upper-casing comes first because names are compared byte for byte, so "box" and "Box" find the
// same mesh. `name` must be writable.
PboMesh* PboCacheGet(char* name) {
  StrUpper(name);
  PboCacheState& c = Cache();
  int freeSlot = -1;
  for (int i = 0; i < kPboCacheSlots; ++i) {
    PboMesh* m = c.slots[i];
    if (!m) {
      // The scan goes on after a free slot, since the wanted mesh may be in a later one.
      freeSlot = i;
      continue;
    }
    if (std::strcmp(m->name, name) == 0) {
      ++m->refs;
      return m;
    }
  }
  std::string path = std::string("PBO\\") + name + ".PBO";
  // The table has no room beyond its slots; a scene that needs more is a data fault.
  if (freeSlot < 0)
    FatalError(Format("%s: no room for mesh %d (%d in use)", path.c_str(), kPboCacheSlots + 1,
                      kPboCacheSlots)
                   .c_str(),
               "1model", __LINE__);
  int size = FileSize("PBO\\", name, ".PBO");
  // A negative size is raised to zero, as the conversion to size_t would turn it into an enormous
  // one.
  std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
  FileRead(bytes.data(), "PBO\\", name, ".PBO", size, 0);
  std::string error;
  std::unique_ptr<PboMesh> mesh = PboParse(bytes.data(), bytes.size(), &error);
  // The lines below use `mesh` at once, so they depend on FatalError not returning.
  if (!mesh) FatalError((path + ": " + error).c_str(), "1model", __LINE__);
  // The count and name read from the file are replaced: this caller is the first holder, and later
  // lookups compare the requested name.
  mesh->refs = 1;
  std::memset(mesh->name, 0, sizeof mesh->name);
  std::strncpy(mesh->name, name, sizeof mesh->name - 1);
  std::memcpy(mesh->block.get() + 88, mesh->name, sizeof mesh->name);
  PboMesh* m = mesh.release();
  c.slots[freeSlot] = m;
  c.live.push_back(m);
  platform::TraceLine(0, "model", "mesh %s vertices %d faces %d nodes %d parts %d moving %d", m->name,
                      m->vertexCount, m->faceCount, m->nodeCount, m->partCount, m->movingCount);
  return m;
}

// Each PboCacheGet needs one release, and the last one deletes the mesh.
void PboCacheRelease(PboMesh* mesh) {
  if (!mesh) return;
  if (--mesh->refs > 0) return;
  PboCacheState& c = Cache();
  // Slots are matched by address, not by name, because after PboCacheInit another mesh with the
  // same name may occupy one.
  for (PboMesh*& s : c.slots)
    if (s == mesh) s = nullptr;
  c.live.erase(std::remove(c.live.begin(), c.live.end(), mesh), c.live.end());
  delete mesh;
}

// Reference counts are ignored, so pointers from PboCacheGet are dead afterwards and must not be
// released.
void PboCacheReset() {
  PboCacheState& c = Cache();
  for (PboMesh* m : c.live) delete m;
  c.live.clear();
  std::fill(std::begin(c.slots), std::end(c.slots), nullptr);
}

// ---- modifiers -----------------------------------------------------------

namespace {

// Half-open part range of the latest apply. There is one for the whole program, not one per mesh.
struct ModifierRange {
  int32_t first = 0, end = 0;
};
ModifierRange& LastRange() {
  static ModifierRange range;
  return range;
}

// Truncation toward zero that saturates instead of overflowing.
int32_t TruncInt(double v) {
  // Only a NaN differs from itself; it becomes 0.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int32_t(v);
}

// Turns a stored coordinate into model units: at shift 2, 400 becomes 100. The low bits are lost,
// so 30 becomes 7. A negative shift multiplies, which avoids shifting a negative number left.
double Unshift(int16_t v, int32_t shift) {
  int32_t x = v;
  return double(shift >= 0 ? x >> shift : x * (1 << -shift));
}
int16_t Reshift(double v, int32_t shift) {
  int64_t t = TruncInt(v);
  int64_t r = shift >= 0 ? t * (int64_t(1) << shift) : (t >= 0 ? t >> -shift : -((-t) >> -shift));
  return int16_t(uint16_t(uint64_t(r)));
}

struct Vec3 {
  double x, y, z;
};
// Takes a model-space offset into the part's axes. MulT brings it back, which is an exact inverse
// only if the rows are perpendicular unit vectors; the parser checks just that they are finite.
Vec3 Mul(const double* m, Vec3 v) {  // M v
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
Vec3 MulT(const double* m, Vec3 v) {  // Mᵀ v
  return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
          m[2] * v.x + m[5] * v.y + m[8] * v.z};
}
// With c = 0 and s = 1, (100, 40) goes to (40, -100); z stays.
Vec3 Rz(double c, double s, Vec3 v) { return {c * v.x + s * v.y, -s * v.x + c * v.y, v.z}; }

}  // namespace

// `mods` is indexed by part number, not from `first`, so it needs an entry for each animated part
// in the range. Positions start from rest each time, so repeated applies do not add up.
void ModelModifierApply(PboMesh* mesh, const ModelModifier* mods, int32_t first, int32_t end) {
  // Callers pass a fixed part range for a type (35 for aircraft); parts the
  // mesh does not have are skipped rather than read past its array.
  first = std::max(first, 0);
  end = std::min(end, mesh->partCount);
  // Stored before the early return, so a restore after an empty apply does not use an older range.
  LastRange() = {first, end};
  if (mesh->movingCount == 0 || first >= end) return;
  const int32_t shift = mesh->scaleShift;
  for (int32_t p = first; p < end; ++p) {
    const PboPart& part = mesh->parts[size_t(p)];
    if (!part.animated) continue;
    const ModelModifier& mod = mods[p];
    const double ca = std::cos(mod.a), sa = std::sin(mod.a);
    const Vec3 o{part.origin[0], part.origin[1], part.origin[2]};
    const double* M = part.matrix;
    for (int32_t r = 0; r < mesh->movingCount; ++r) {
      const PboMovingVertex& mv = mesh->moving[r];
      if (mv.part != p) continue;
      PboVertex& out = mesh->vertices[mv.vertex];
      // Kind 1 copies the stored rest position and so avoids the low bits lost in unshifting and
      // reshifting.
      if (mod.kind == 1) {
        out.x = mv.x;
        out.y = mv.y;
        out.z = mv.z;
        continue;
      }
      Vec3 v{Unshift(mv.x, shift), Unshift(mv.y, shift), Unshift(mv.z, shift)};
      const Vec3 d{v.x - o.x, v.y - o.y, v.z - o.z};
      switch (mod.kind) {
        case 2:
        // Turns the point by `a` about the part's third axis through its origin. Kind 6 then moves
        // it by b and c along model y and z, in unscaled units: b = 10 at shift 2 adds 40 to the
        // stored y.
        case 6: {
          Vec3 w = MulT(M, Rz(ca, sa, Mul(M, d)));
          v = {o.x + w.x, o.y + w.y, o.z + w.z};
          if (mod.kind == 6) {
            v.y += mod.b;
            v.z += mod.c;
          }
          break;
        }
        // Scales x and y about the part's origin along the model axes, without using the matrix.
        case 3:
          v = {o.x + mod.a * d.x, o.y + mod.a * d.y, o.z + d.z};
          break;
        case 4: {
          Vec3 w = Rz(ca, sa, Mul(M, d));
          // Lifts the point along the part's axis in proportion to its distance from it: at (3, 4)
          // with b = 0.2 the distance is 5 and the lift 1.
          w.z += mod.b * std::sqrt(w.x * w.x + w.y * w.y);
          w = MulT(M, w);
          v = {o.x + w.x, o.y + w.y, o.z + w.z};
          break;
        }
        // Blends from rest at a = 1 to the model point (b, c, d) at a = 0, with x and z following
        // the cube. At a = 0.5, y is halfway while x and z keep only 1/8 of their rest value.
        case 5: {
          const double q = mod.a * mod.a * mod.a;
          v = {q * v.x + (1 - q) * mod.b, mod.a * v.y + (1 - mod.a) * mod.c,
               q * v.z + (1 - q) * mod.d};
          break;
        }
        case 7: {
          Vec3 w = Mul(M, d);
          // Without a usable table h stays 1, which gives angle 0 and no turn.
          double h = 1.0;
          // The table's length is the caller's: the position along it is kept
          // inside the table instead of reading before or past it.
          if (mod.table && mod.tableLength >= 2) {
            double s = -w.x * mod.b;
            const double last = double(mod.tableLength - 1);
            // Written as a negated test so that a NaN position also becomes 0.
            if (!(s >= 0.0)) s = 0.0;
            if (s > last) s = last;
            int32_t k = int32_t(s);
            // At the last entry k steps back one so that k + 1 stays inside: with 3 entries, s = 2
            // gives k = 1 and f = 1, which reads table[2].
            if (k > mod.tableLength - 2) k = mod.tableLength - 2;
            const double f = s - k;
            h = (1 - f) * mod.table[k] + f * mod.table[k + 1];
            // The lower limit is 0.3 for k up to 2, then falls with distance: 0.21 at k = 3 and
            // 0.15 at k = 5.
            const double low = k < 3 ? 0.3 : 0.3 - 0.03 * k;
            if (h < low) h = low;
            if (h > 1.0) h = 1.0;
          }
          const double angle = (h - 1.0) * 3.1415926536 * 0.5;
          w = MulT(M, Rz(std::cos(angle), std::sin(angle), w));
          v = {o.x + w.x, o.y + w.y, o.z + w.z};
          break;
        }
        // Other kinds, 0 included, leave v at rest but still pass through Reshift, so at shift 2 a
        // stored 30 comes out as 28.
        default:
          break;
      }
      out.x = Reshift(v.x, shift);
      out.y = Reshift(v.y, shift);
      out.z = Reshift(v.z, shift);
    }
  }
}

// Copies rest positions back for the animated parts of the last applied range. They come from the
// moving array, so the vertex array returns to its file bytes only if the two agreed there.
void ModelModifierRestore(PboMesh* mesh) {
  if (mesh->movingCount == 0) return;
  const ModifierRange range = LastRange();
  // Clamped again because the static range may come from a mesh with more parts.
  const int32_t end = std::min(range.end, mesh->partCount);
  for (int32_t r = 0; r < mesh->movingCount; ++r) {
    const PboMovingVertex& mv = mesh->moving[r];
    if (mv.part < range.first || mv.part >= end || !mesh->parts[size_t(mv.part)].animated) continue;
    PboVertex& out = mesh->vertices[mv.vertex];
    out.x = mv.x;
    out.y = mv.y;
    out.z = mv.z;
  }
}
