// Meshes: a ".PBO" file read once into one block and used in place. The
// header is decoded; the arrays are read through pointers into the block,
// so the file's offsets stay as they were (no pointer is written into it).
// Every count, offset and index is checked when the file is read: a mesh
// that is accepted can be walked, lit, modified and drawn without further
// checks. All numbers are little-endian.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "1model/1face.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "meshes are read in place");

// Faces and projected vertices are the rasterizer's input records.

struct PboVertex {
  int16_t x, y, z;
  int16_t unused;
};
struct PboNormal {
  int16_t x, y, z;  // unit vector in 1/16384
  int16_t unused;
};
struct PboMovingVertex {
  int32_t vertex;
  int32_t part;
  int16_t x, y, z;  // at rest, scaled as the vertex array
  int16_t unused;
};
static_assert(sizeof(PboVertex) == 8 && sizeof(PboNormal) == 8 && sizeof(PboMovingVertex) == 16);

// Partition node and part, decoded from their 56- and 132-byte records.
struct PboBspNode {
  double point[3];
  double normal[3];
  uint16_t count[2];  // a run with count 0 is the child node index[k]
  uint16_t index[2];
};
struct PboPart {
  double origin[3];
  double matrix[9];  // rows: the part's axes in model coordinates
  int32_t animated;
};

constexpr int kPboHeaderBytes = 120;
constexpr int kPboNodeBytes = 56;
constexpr int kPboPartBytes = 132;
constexpr int kPboMaxVertices = 4096;  // the projected-vertex and light tables
constexpr int kPboMaxShift = 15;

struct PboMesh {
  int32_t word0;
  int32_t vertexCount, normalCount, faceCount;
  int32_t word16;
  int32_t scaleShift;
  int32_t radius;
  int32_t refs;
  int32_t word32;
  int32_t movingCount;
  double refPoint[3];  // bytes 40-63: the model's reference point
  int32_t nodeCount, partCount;  // from the room their arrays take
  char name[32];                 // upper-cased mesh name
  // The arrays, in the block.
  PboVertex* vertices;
  const PboNormal* normals;
  RasterFace* faces;
  const PboMovingVertex* moving;
  std::vector<PboBspNode> nodes;  // decoded: their doubles need not be aligned in the file
  std::vector<PboPart> parts;
  // The file as read, offsets kept.
  std::unique_ptr<uint8_t[]> block;
  int32_t size;
  int32_t offset[6];  // vertex, normal, face, node, part, moving
};

// Reads and checks a mesh from bytes. On a fault: null and `error` says what
// ("face 12 uses vertex 300 of 120"). The name field stays as in the bytes.
std::unique_ptr<PboMesh> PboParse(const uint8_t* data, size_t size, std::string* error);

// Mesh cache: 350 slots, shared by reference count.
constexpr int kPboCacheSlots = 350;
void PboCacheInit();
void PboCacheShutdown();
// Upper-cases `name` in place; the cached mesh with one more reference, or
// "PBO\<name>.PBO" read and checked. A fault or a full cache is fatal.
PboMesh* PboCacheGet(char* name);
void PboCacheRelease(PboMesh* mesh);
// Frees every mesh still held (for tests and tools).
void PboCacheReset();

// Part modifiers, applied just before a mesh is drawn and restored after.
struct ModelModifier {
  double a, b, c, d;
  const double* table;  // kind 7's curve
  int32_t tableLength;  // entries in `table`
  int32_t kind;
};
void ModelModifierApply(PboMesh* mesh, const ModelModifier* mods, int32_t first, int32_t end);
void ModelModifierRestore(PboMesh* mesh);

// The writer: a mesh described field by field, laid out as the reader reads
// it (header, then the six arrays in order, each where its offset says).
struct PboDescription {
  int32_t word0 = 0, word16 = 0, word32 = 0;
  int32_t scaleShift = 0, radius = 0, refs = 0;
  double refPoint[3] = {0, 0, 0};
  char name[32] = {};
  std::vector<PboVertex> vertices;
  std::vector<PboNormal> normals;
  std::vector<RasterFace> faces;
  std::vector<PboBspNode> nodes;
  std::vector<PboPart> parts;
  std::vector<PboMovingVertex> moving;
  std::vector<uint8_t> partRaw;  // when not empty: the part records' exact bytes
  // Layout: offsets of the six arrays and the file size; -1 and 0 lay the
  // arrays out one after the other. Bytes no array covers come from `gaps`.
  int32_t offset[6] = {-1, -1, -1, -1, -1, -1};
  int32_t size = 0;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> gaps;
};
std::vector<uint8_t> PboWrite(const PboDescription& d);
// Encodes one node or part record (unread bytes zero).
void PboEncodeNode(const PboBspNode& n, uint8_t* out);
void PboEncodePart(const PboPart& p, uint8_t* out);
