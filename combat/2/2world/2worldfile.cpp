/*
 * Converts the five world files between raw bytes and records, one field at a time in
 * little-endian order, so neither struct padding nor the machine's byte order matters. Each parser
 * tests the size before it reads a field and returns an empty string or a message. The tree parser
 * also checks the child references, but the layers' roots need the node count, so WorldCheckRoots
 * has to run once both files are parsed. The writers follow the same field order and check
 * nothing.
 */
#include "2world/2worldfile.h"

#include "0error/0error.h"

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before its shift, since p[3] << 24 on a plain int would run into the sign
// bit for bytes from 0x80 up.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t GetS32(const uint8_t* p) { return static_cast<int32_t>(Get32(p)); }

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::string WorldParseTree(std::vector<WorldNode>& out, const uint8_t* data, size_t size) {
  out.clear();
  if (size == 0) return "the tree has no nodes";
  // A partial node at the end means the file was cut short.
  if (size % kWorldNodeBytes != 0)
    return ErrorFormat("its size %zu is not a whole number of %zu-byte nodes", size,
                       kWorldNodeBytes);
  size_t count = size / kWorldNodeBytes;
  out.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + i * kWorldNodeBytes;
    WorldNode& n = out[i];
    n.code = Get32(p);
    for (int c = 0; c < 4; ++c) n.child[c] = Get16(p + 4 + 2 * c);
    n.areaMaterial = Get16(p + 12);
    n.spare = Get16(p + 14);
  }
  // Every reference is checked once here, so that the descent never leaves the array.
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 4; ++c) {
      // Only the low 13 bits count: with 3 nodes, 0xC002 is node 2 with rotation 3 and passes,
      // while 0xC003 is node 3 and is refused. A reference of 0, meaning no child, passes because
      // the tree has at least one node.
      size_t index = size_t(WorldRefIndex(out[i].child[c]));
      if (index >= count)
        return ErrorFormat("node %zu refers to node %zu of %zu", i, index, count);
    }
  }
  return {};
}

std::string WorldParseLayers(std::array<WorldLayer, kWorldLayers>& out, const uint8_t* data,
                             size_t size) {
  // The size must be exactly 4 * 28 = 112 bytes, which keeps the fixed offsets below inside the
  // data. The root is copied unchecked; that is left to WorldCheckRoots.
  if (size != kWorldLayerFileBytes)
    return ErrorFormat("it holds %zu bytes instead of %zu", size, kWorldLayerFileBytes);
  for (int i = 0; i < kWorldLayers; ++i) {
    const uint8_t* p = data + size_t(i) * kWorldLayerBytes;
    WorldLayer& l = out[size_t(i)];
    l.root = Get16(p);
    l.kind = Get16(p + 2);
    l.x = GetS32(p + 4);
    l.y = GetS32(p + 8);
    l.z = GetS32(p + 12);
    for (size_t b = 0; b < l.spare.size(); ++b) l.spare[b] = p[16 + b];
  }
  return {};
}

std::string WorldParseMaterials(std::array<WorldMaterial, kWorldMaterials>& out,
                                const uint8_t* data, size_t size) {
  if (size != kWorldMaterialFileBytes)
    return ErrorFormat("it holds %zu bytes instead of %zu", size, kWorldMaterialFileBytes);
  for (size_t i = 0; i < out.size(); ++i)
    for (size_t b = 0; b < 6; ++b) out[i].bytes[b] = data[i * 6 + b];
  return {};
}

std::string WorldParseCentre(std::array<int32_t, 3>& out, const uint8_t* data, size_t size) {
  if (size != kWorldCentreFileBytes)
    return ErrorFormat("it holds %zu bytes instead of %zu", size, kWorldCentreFileBytes);
  for (size_t i = 0; i < 3; ++i) out[i] = GetS32(data + 4 * i);
  return {};
}

std::string WorldParseHeightMap(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  // A longer file is accepted here, unlike the layers, materials and centre: bytes 800 to 66335
  // are taken and the rest is ignored.
  if (size < kWorldMapFileBytes)
    return ErrorFormat("it holds %zu bytes, fewer than the %zu of a height map", size,
                       kWorldMapFileBytes);
  out.assign(data + kWorldMapOffset, data + kWorldMapFileBytes);
  return {};
}

std::string WorldCheckRoots(const std::array<WorldLayer, kWorldLayers>& layers,
                            size_t nodeCount) {
  for (int i = 0; i < kWorldLayers; ++i) {
    size_t index = size_t(WorldRefIndex(layers[size_t(i)].root));
    if (index >= nodeCount)
      return ErrorFormat("layer %d starts at node %zu of %zu", i, index, nodeCount);
  }
  return {};
}

std::vector<uint8_t> WorldWriteTree(const std::vector<WorldNode>& nodes) {
  std::vector<uint8_t> out;
  out.reserve(nodes.size() * kWorldNodeBytes);
  for (const WorldNode& n : nodes) {
    Put32(out, n.code);
    for (uint16_t c : n.child) Put16(out, c);
    Put16(out, n.areaMaterial);
    Put16(out, n.spare);
  }
  return out;
}

std::vector<uint8_t> WorldWriteLayers(const std::array<WorldLayer, kWorldLayers>& layers) {
  std::vector<uint8_t> out;
  for (const WorldLayer& l : layers) {
    Put16(out, l.root);
    Put16(out, l.kind);
    // The cast keeps the bit pattern, so -1 goes out as four 0xFF bytes and GetS32 reads it back
    // as -1.
    Put32(out, uint32_t(l.x));
    Put32(out, uint32_t(l.y));
    Put32(out, uint32_t(l.z));
    out.insert(out.end(), l.spare.begin(), l.spare.end());
  }
  return out;
}

std::vector<uint8_t> WorldWriteMaterials(const std::array<WorldMaterial, kWorldMaterials>& mats) {
  std::vector<uint8_t> out;
  for (const WorldMaterial& m : mats) out.insert(out.end(), m.bytes.begin(), m.bytes.end());
  return out;
}

std::vector<uint8_t> WorldWriteCentre(const std::array<int32_t, 3>& centre) {
  std::vector<uint8_t> out;
  for (int32_t v : centre) Put32(out, uint32_t(v));
  return out;
}

std::vector<uint8_t> WorldWriteHeightMap(const std::vector<uint8_t>& map) {
  std::vector<uint8_t> out(kWorldMapOffset, 0);
  out.insert(out.end(), map.begin(), map.end());
  // Forces the full 800 + 65536 = 66336 bytes: a short map is padded with zeros and a long one is
  // cut.
  out.resize(kWorldMapFileBytes, 0);
  return out;
}
