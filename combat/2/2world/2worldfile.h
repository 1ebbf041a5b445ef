// The five world files of a scenario ("SCENE" in "S%d\"), read and written
// byte for byte, little-endian, field by field. The readers take the bytes of a
// whole file and check every size, index and reference against it; a damaged
// file is refused with a message saying what is wrong, never read beyond its
// end. The game, the world writer and the fuzz target share these routines.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ".TRE": one 16-byte node of the terrain quadtree.
struct WorldNode {
  uint32_t code;         // nibble 0 the centre's displacement code, 1..4 the edges'
  uint16_t child[4];     // bits 0-12 node index (0: no child), bits 14-15 a rotation
  uint16_t areaMaterial; // low byte the area id, bits 8-13 the material index
  uint16_t spare;        // not used by the sampler
};

constexpr size_t kWorldNodeBytes = 16;
// A child reference addresses 13 bits of node index.
constexpr uint16_t kWorldRefIndexMask = 0x1FFF;
constexpr int kWorldMaxNodes = 0x2000;

inline int WorldRefIndex(uint16_t ref) { return ref & kWorldRefIndexMask; }
inline int WorldRefRotation(uint16_t ref) { return ref >> 14; }
inline int WorldNodeArea(const WorldNode& n) { return n.areaMaterial & 0xFF; }
inline int WorldNodeMaterial(const WorldNode& n) { return (n.areaMaterial >> 8) & 0x3F; }

// ".LAY": four layer records of 28 bytes.
struct WorldLayer {
  uint16_t root;  // a child reference
  uint16_t kind;  // 2 and 3 select the second displacement table
  int32_t x, y, z;
  std::array<uint8_t, 12> spare;
};

constexpr int kWorldLayers = 4;
constexpr size_t kWorldLayerBytes = 28;
constexpr size_t kWorldLayerFileBytes = kWorldLayers * kWorldLayerBytes;  // 112

// ".MAT": 64 records of 6 bytes. Byte 0 is the surface kind the contact code
// reads (4 water); bytes 1-3 a colour; 4-5 spare.
struct WorldMaterial {
  std::array<uint8_t, 6> bytes;
};

constexpr int kWorldMaterials = 64;
constexpr size_t kWorldMaterialFileBytes = kWorldMaterials * 6;  // 384
constexpr uint8_t kWorldMaterialWater = 4;

// ".HPS": the world's centre.
constexpr size_t kWorldCentreFileBytes = 12;

// ".HMP": a 256 x 256 byte height map after an 800-byte head.
constexpr int kWorldMapSize = 256;
constexpr size_t kWorldMapOffset = 800;
constexpr size_t kWorldMapBytes = size_t(kWorldMapSize) * kWorldMapSize;  // 65536
constexpr size_t kWorldMapFileBytes = kWorldMapOffset + kWorldMapBytes;

// Each reader returns an empty string when the bytes are a well-formed file of its
// kind, else what is wrong with them; the output is then unspecified.
std::string WorldParseTree(std::vector<WorldNode>& out, const uint8_t* data, size_t size);
std::string WorldParseLayers(std::array<WorldLayer, kWorldLayers>& out, const uint8_t* data,
                             size_t size);
std::string WorldParseMaterials(std::array<WorldMaterial, kWorldMaterials>& out,
                                const uint8_t* data, size_t size);
std::string WorldParseCentre(std::array<int32_t, 3>& out, const uint8_t* data, size_t size);
// Takes the whole ".HMP" file (head included).
std::string WorldParseHeightMap(std::vector<uint8_t>& out, const uint8_t* data, size_t size);
// The references between the files: every layer's root names a node of the tree.
std::string WorldCheckRoots(const std::array<WorldLayer, kWorldLayers>& layers, size_t nodeCount);

std::vector<uint8_t> WorldWriteTree(const std::vector<WorldNode>& nodes);
std::vector<uint8_t> WorldWriteLayers(const std::array<WorldLayer, kWorldLayers>& layers);
std::vector<uint8_t> WorldWriteMaterials(const std::array<WorldMaterial, kWorldMaterials>& mats);
std::vector<uint8_t> WorldWriteCentre(const std::array<int32_t, 3>& centre);
// `map` holds kWorldMapBytes; the head is written as zeros.
std::vector<uint8_t> WorldWriteHeightMap(const std::vector<uint8_t>& map);
