/*
 * Loads models and their mip textures by name and keeps them in two name caches that share one set
 * of state, which ModelsInit must set up first. A request with textures loads the model on a miss,
 * resolves its materials to shared texture objects, then takes a cache reference on each texture.
 * Models hold raw texture pointers and count shares in them, separately from the cache's use
 * counts, so a texture object can outlive its pixels. The caches call back into the release and
 * reload functions here. Readers and a writer for the mip format, material colours and load hooks
 * complete it.
 */
#include "scenery/models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "config/config.h"
#include "qm/message.h"
#include "res/datapath.h"
#include "qmd3d/qmd3d_hw.h"
#include "qmd3d/tex_cache.h"
#include "shell/tagdirs.h"
#include "terrain/namecache.h"
#include "terrain/tlights.h"

namespace {

struct ModelsState {
  Datapath path{};
  int tagSlot = -1;
  NameCache* models = nullptr;
  NameCache* textures = nullptr;
  ModelLoadHook hook = nullptr;
  bool ready = false;
  // True only when ModelsInit itself registered the cache budget, so ModelsTerm leaves a
  // registration made elsewhere in place.
  bool registered = false;
  // Texture entries by key while they exist (the name cache forgets the
  // data of an entry whose chain it released).
  std::map<std::string, ModelTexture*> live;
};
ModelsState g;

// Assembled byte by byte, so neither host byte order nor alignment matters: 34 12 reads as 0x1234.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(std::vector<uint8_t>* o, size_t at, uint16_t v) {
  (*o)[at] = uint8_t(v);
  (*o)[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>* o, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*o)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The whole named file from the tag directory, else from the search path;
// false when it exists nowhere.
bool ReadWhole(const std::string& name, std::vector<uint8_t>* out, bool* loose) {
  *loose = false;
  // The tag directory wins over a loose file of the same name. A failed or short read falls
  // through to the search path, and an empty entry counts as found without a read.
  if (g.tagSlot >= 0) {
    const int32_t size = TagDirSize(g.tagSlot, name.c_str());
    if (size >= 0) {
      out->assign(size_t(size), 0);
      void* buffer = out->data();
      int32_t count = size;
      if (size == 0 || (TagDirRead(g.tagSlot, name.c_str(), &buffer, &count, 0) && count == size)) return true;
    }
  }
  std::FILE* f = DatapathOpen(&g.path, name.c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // A failed ftell gives an empty buffer here and then false through the size test below.
  out->assign(size > 0 ? size_t(size) : 0, 0);
  const bool ok = size >= 0 && std::fread(out->data(), 1, out->size(), f) == out->size();
  std::fclose(f);
  *loose = true;
  return ok;
}

// The texture's key: its file name without the four-character extension.
std::string TextureKey(const uint8_t* material) {
  // One byte more than the field, zeroed, so a name that fills the field is still terminated.
  char name[kModelMaterialNameSize + 1] = {};
  std::memcpy(name, material + kModelMaterialName, kModelMaterialNameSize);
  std::string s(name);
  // "hull.pcx" becomes "hull"; a name of four characters or fewer is kept whole.
  if (s.size() > 4) s.resize(s.size() - 4);
  return s;
}

// The index is not checked: callers keep it below MaterialCount.
const uint8_t* Material(const Model* m, int i) {
  return m->data.data() + Le32(m->data.data() + P3D_MODEL_MATERIALS) + size_t(i) * P3D_MATERIAL_SIZE;
}
int MaterialCount(const Model* m) { return m->data[P3D_MODEL_MATERIAL_COUNT]; }
bool HasTexture(const Model* m, int i) { return Material(m, i)[P3D_MATERIAL_KIND] == 0; }

// An estimate, since each level has about a quarter of the pixels of the one before. For 64 x 64
// it gives 5324, while the full chain holds 5461 pixels. Without a chain the size is 0.
int32_t ChainSize(const ModelTexture* t) {
  return t->chain ? int32_t(double(t->chain[0].w) * t->chain[0].h * 1.3) : 0;
}

// The levels' bits point into t->file, so that buffer must stay unchanged in size and place for as
// long as the chain exists.
void MipLoad(ModelTexture* t) {
  const std::string file = std::string(t->name) + ".mip";
  bool loose = false;
  if (!ReadWhole(file, &t->file, &loose)) ReportError(1, "No mip for %s", t->name);
  std::vector<gr_bitmap> chain;
  std::string why;
  if (!MipParse(t->file, &chain, &why)) ReportError(1, "%s: %s", file.c_str(), why.c_str());
  t->chain = new gr_bitmap[chain.size()];
  t->levels = int(chain.size());
  std::copy(chain.begin(), chain.end(), t->chain);
  // Runs on reloads as well as on first loads, because a released chain is read afresh from the
  // file and loses whatever a hook did to its pixels.
  if (g.hook) g.hook(t->chain, t->name);
}

void FreeChain(ModelTexture* t) {
  // The card's copies of the levels go first: the device's texture cache
  // keeps the bitmaps it holds.
  if (tex_cache* cache = t->chain ? qmd3d_texture_cache() : nullptr)
    for (int i = 0; i < t->levels; ++i)
      if (t->chain[i].flags & BMF_CACHED) cache->drop(&t->chain[i]);
  // With no chain this does nothing, so a texture already stripped can pass through here again.
  delete[] t->chain;
  t->chain = nullptr;
  t->file.clear();
  // clear() alone keeps the capacity; this asks for the pixel memory itself to be given back.
  t->file.shrink_to_fit();
}

int32_t MipEnsure(ModelTexture* t) {
  if (t->chain) return 0;
  MipLoad(t);
  return ChainSize(t);
}

int32_t TextureReload(NameCacheEntry* e) {
  auto* t = static_cast<ModelTexture*>(e->data);
  if (!t) return 0;  // TexturesAddRef gives the entry its texture back
  MipEnsure(t);
  return ChainSize(t) + 20;
}

// The chain goes; the entry stays while a loaded model still shares it.
int TextureRelease(void* data) {
  auto* t = static_cast<ModelTexture*>(data);
  if (!t) return 1;
  FreeChain(t);
  // Models still point at this object, so only its pixels may go. It remains in g.live, where
  // TexturesResolve can find it.
  if (t->shares > 0) return 2;
  // The key is read from the object, so the erase has to come before the delete.
  g.live.erase(t->name);
  delete t;
  return 1;
}

int ModelRelease(void* data) {
  auto* m = static_cast<Model*>(data);
  if (!m) return 1;
  for (ModelTexture* t : m->textures) {
    if (!t) continue;
    // A model holds one share for each material that uses the texture, so two materials with the
    // same texture give back two.
    if (t->shares > 0) --t->shares;
    if (t->shares > 0 || !g.textures) continue;
    NameCacheLookupResult found;
    const bool holds = NameCacheLookup(g.textures, t->name, &found) && found.entry->data == t;
    if (!holds) {
      // The cache forgot it when it released the chain: freed here.
      g.live.erase(t->name);
      FreeChain(t);
      delete t;
    }
    NameCacheDropNamed(g.textures, t->name);
  }
  delete m;
  return 1;
}

// Radius and bounds over the vertex table.
void MeasureModel(Model* m) {
  const uint8_t* d = m->data.data();
  const uint32_t at = Le32(d + P3D_MODEL_VERTICES);
  const uint32_t n = Le16(d + P3D_MODEL_VERTEX_COUNT);
  float r2 = 0.0f;
  // A model without vertices keeps zero bounds and a zero radius.
  for (int k = 0; k < 3; ++k) m->boundsMin[k] = m->boundsMax[k] = 0.0f;
  // A vertex is three 4-byte floats, 12 bytes; the loop stops at one that would not fit wholly in
  // the data.
  for (uint32_t i = 0; i < n && at + 12 * (i + 1) <= m->data.size(); ++i) {
    float v[3];
    std::memcpy(v, d + at + 12 * i, 12);
    for (int k = 0; k < 3; ++k) {
      // The first vertex replaces the initial zeros; otherwise the box would always include the
      // origin.
      m->boundsMin[k] = i == 0 ? v[k] : std::min(m->boundsMin[k], v[k]);
      m->boundsMax[k] = i == 0 ? v[k] : std::max(m->boundsMax[k], v[k]);
    }
    // Distance is taken from the model's origin, not the box centre, and compared squared so one
    // root is enough: (3, 4, 0) gives 25, then radius 5.
    r2 = std::max(r2, v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
  m->radius = std::sqrt(r2);
}

// Until NameCacheAdd the model belongs to this function, which deletes it on each failure;
// afterwards the cache owns it and ends it through ModelRelease.
Model* ModelLoad(const char* name) {
  const std::string file = std::string(name) + ".bin";
  auto* m = new Model;
  std::snprintf(m->name, sizeof m->name, "%s", name);
  bool loose = false;
  if (!ReadWhole(file, &m->data, &loose)) {
    delete m;
    ReportError(1, "Cannot find model %s", name);
    return nullptr;
  }
  std::string why;
  // A damaged block would be read out of bounds by every draw: refused by name.
  if (!p3d_model_load(&m->block, m->data.data(), m->data.size(), file.c_str(), 64, &why)) {
    delete m;
    ReportError(1, "%s", why.c_str());
    return nullptr;
  }
  const uint32_t lights = m->data[kModelLightCount];
  const uint32_t list = Le32(m->data.data() + kModelLightList);
  // The offset is tested first because the subtraction is unsigned and would wrap. Dividing the
  // remaining room by the light size avoids a product that could overflow.
  if (lights && (list > m->data.size() || (m->data.size() - list) / kModelLightSize < lights)) {
    delete m;
    ReportError(1, "%s: the light list lies outside the model", file.c_str());
    return nullptr;
  }
  MeasureModel(m);
  NameCacheLookupResult found;
  // The caller has already missed on this name; the lookup is repeated for the position that
  // NameCacheAdd needs.
  NameCacheLookup(g.models, name, &found);
  const int32_t t = MaterialCount(m);
  // Loose and tagged models alike take their memory: the budget sees them all.
  NameCacheAdd(g.models, &found, name, m, 4 * t + 4 + int32_t(m->data.size()));
  return m;
}

// Does its work once in a model's life, taking the model's shares. The use counts per request are
// left to TexturesAddRef.
void TexturesResolve(Model* m) {
  if (m->resolved) return;
  const int n = MaterialCount(m);
  // One slot per material, in the same order; a material without a texture keeps null, which the
  // other loops skip.
  m->textures.assign(size_t(n), nullptr);
  for (int i = 0; i < n; ++i) {
    if (!HasTexture(m, i)) continue;
    const std::string key = TextureKey(Material(m, i));
    NameCacheLookupResult found;
    const bool cached = NameCacheLookup(g.textures, key.c_str(), &found);
    // The object comes from g.live and not from the found entry, whose data may be null after its
    // chain was released.
    if (auto it = g.live.find(key); cached && it != g.live.end()) {
      ModelTexture* t = it->second;
      if (t->shares < 255) ++t->shares;
      m->textures[size_t(i)] = t;
      continue;
    }
    auto* t = new ModelTexture;
    g.live[key] = t;
    std::snprintf(t->name, sizeof t->name, "%s", key.c_str());
    // The chain must be loaded before the entry is added, because its size is computed from the
    // first level.
    MipEnsure(t);
    NameCacheAdd(g.textures, &found, t->name, t, ChainSize(t) + 20);
    NameCacheRelease(&found);  // it lives through the model's reference
    m->textures[size_t(i)] = t;
  }
  m->resolved = true;
}

// Counts a texture once per material that uses it. ModelsReleaseByName walks the same list, so the
// counts balance even when materials repeat a texture.
void TexturesAddRef(Model* m) {
  for (ModelTexture* t : m->textures) {
    if (!t) continue;
    NameCacheLookupResult found;
    if (!NameCacheLookup(g.textures, t->name, &found)) continue;
    NameCacheAddRef(&found);
    if (!found.entry->data) {
      // Its chain was released while this model shared it: loaded again.
      found.entry->data = t;
      MipEnsure(t);
      // TextureReload reports 0 for an entry without data, so the size is set here to the figure
      // used when the entry was first added.
      found.entry->size = ChainSize(t) + 20;
    }
  }
}

// A missing cache or an unknown name yields the default state, so asking before ModelsInit works
// too.
ModelsCacheState StateOf(NameCache* cache, const char* name) {
  ModelsCacheState s;
  NameCacheLookupResult found;
  if (!cache || !NameCacheLookup(cache, name, &found)) return s;
  s.cached = true;
  s.useCount = found.entry->useCount;
  s.shared = (found.entry->handle & 1) != 0;
  s.dataPresent = found.entry->data != nullptr;
  // For a texture the object alone is not enough: its pixels may be gone while models still share
  // it.
  if (s.dataPresent && cache == g.textures) s.dataPresent = static_cast<ModelTexture*>(found.entry->data)->chain;
  return s;
}

}  // namespace

// Writes three floats into the first 12 bytes, low byte first on any host: 1.0 is stored as 00 00
// 80 3F. ModelMaterialGetRgb reverses it bit for bit.
void ModelMaterialSetRgb(uint8_t* material, const float rgb[3]) {
  for (int k = 0; k < 3; ++k) {
    uint32_t b;
    std::memcpy(&b, &rgb[k], 4);
    for (int i = 0; i < 4; ++i) material[4 * k + i] = uint8_t(b >> (8 * i));
  }
}

void ModelMaterialGetRgb(const uint8_t* material, float rgb[3]) {
  for (int k = 0; k < 3; ++k) {
    const uint32_t b = Le32(material + 4 * k);
    std::memcpy(&rgb[k], &b, 4);
  }
}

// Reads 16-byte headers until the 1 x 1 level and ignores what follows. The bitmaps borrow the
// file's memory, so the vector must outlive them and not be resized. On failure *why is set and
// the chain may hold the levels accepted so far.
bool MipParse(const std::vector<uint8_t>& file, std::vector<gr_bitmap>* chain, std::string* why) {
  chain->clear();
  const size_t size = file.size();
  for (size_t at = 0;; at += 16) {
    if (at + 16 > size) {
      *why = "the level chain has no 1 x 1 end";
      return false;
    }
    const uint8_t* h = file.data() + at;
    gr_bitmap b;
    const uint32_t offset = Le32(h);
    b.type = h[4];
    b.align = h[5];
    b.flags = h[6];
    // Sizes of 32768 and more turn negative here and are refused by the size test below.
    b.w = int16_t(Le16(h + 8));
    b.h = int16_t(Le16(h + 10));
    b.row = Le16(h + 12);
    b.wlog = h[14];
    b.hlog = h[15];
    const size_t level = chain->size();
    if (b.type != BMT_FLAT8 && b.type != BMT_TRANS8) {
      *why = "level " + std::to_string(level) + " is not an 8-bit picture";
      return false;
    }
    // Each side halves, rounding down but not below 1: for 64 x 16, level 5 must be 2 x 1 and
    // level 6 ends the chain at 1 x 1.
    const int wantW = level ? std::max(1, (*chain)[0].w >> level) : b.w;
    const int wantH = level ? std::max(1, (*chain)[0].h >> level) : b.h;
    // Rows may be padded but not shorter than the width. This also keeps b.row above zero for the
    // division that follows.
    if (b.w <= 0 || b.h <= 0 || b.w != wantW || b.h != wantH || b.row < b.w) {
      *why = "level " + std::to_string(level) + " has a wrong size";
      return false;
    }
    if (offset > size || (size - offset) / b.row < size_t(b.h)) {
      *why = "the pixels of level " + std::to_string(level) + " lie outside the file";
      return false;
    }
    // The constness is dropped so that load hooks can change the pixels in place.
    b.bits = const_cast<uint8_t*>(file.data()) + offset;
    chain->push_back(b);
    if (b.w == 1 && b.h == 1) return true;
    if (chain->size() > 16) {
      *why = "the level chain has no 1 x 1 end";
      return false;
    }
  }
}

// Builds a file that MipParse reads back: all headers first, then the levels from largest to
// smallest. The pixels must be w * h packed bytes with both sides at least 1.
std::vector<uint8_t> MipFileBytes(const uint8_t* pixels, int w, int h) {
  // Counts levels until both sides reach 1: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1, so n is 4.
  int n = 1;
  while ((w >> (n - 1)) > 1 || (h >> (n - 1)) > 1) ++n;
  std::vector<uint8_t> out(size_t(16 * n), 0);
  for (int i = 0; i < n; ++i) {
    const int lw = std::max(1, w >> i), lh = std::max(1, h >> i);
    const size_t header = size_t(16 * i);
    // The pixels are appended at the end, so the present size is this level's offset: for 8 x 2
    // the offsets are 64, 80, 84 and 86.
    Put32(&out, header, uint32_t(out.size()));
    out[header + 4] = BMT_FLAT8;
    Put16(&out, header + 8, uint16_t(lw));
    Put16(&out, header + 10, uint16_t(lh));
    Put16(&out, header + 12, uint16_t(lw));
    // The logs round up for sides that are not powers of two: a width of 5 is stored as 3.
    int wl = 0, hl = 0;
    while ((1 << wl) < lw) ++wl;
    while ((1 << hl) < lh) ++hl;
    out[header + 14] = uint8_t(wl);
    out[header + 15] = uint8_t(hl);
    // Each level samples the largest: palette indices do not average.
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x) out.push_back(pixels[size_t(std::min(h - 1, y << i)) * size_t(w) + size_t(std::min(w - 1, x << i))]);
  }
  return out;
}

// Calling it again tears the old state down first, so model pointers from before must not be used
// afterwards.
void ModelsInit(const Datapath* searchPath, size_t budgetBytes) {
  if (g.ready) ModelsTerm();
  g = ModelsState{};
  if (searchPath)
    for (int i = 0; i < searchPath->count; ++i) DatapathAddDir(&g.path, searchPath->dirs[i]);
  DatapathSetFindFlags(&g.path, false, false);
  g.registered = RfCacheRegistered() ? false : RfCacheRegister(budgetBytes);
  NameCacheCreate(&g.models, 61, ModelRelease, 0, nullptr);
  // Only textures have a reload callback; their objects can remain without pixels, whereas a
  // released model is deleted whole.
  NameCacheCreate(&g.textures, 239, TextureRelease, 0, TextureReload);
  if (!config_get_raw("ignore_model_tagfile", nullptr, 0)) {
    char found[300];
    if (DatapathFind(&g.path, "modelmip.tag", found, sizeof found)) g.tagSlot = TagDirOpen(found);
  }
  // A load hook has to be set after ModelsInit, since one set earlier is dropped here.
  g.hook = nullptr;
  g.ready = true;
}

void ModelsTerm() {
  if (!g.ready) return;
  DatapathFree(&g.path);
  if (g.tagSlot >= 0) TagDirClose(g.tagSlot);
  g.tagSlot = -1;
  NameCacheAge(4);
  // Models go first: ModelRelease still looks its textures up in g.textures.
  NameCacheDestroy(g.models);
  NameCacheDestroy(g.textures);
  // Entries whose data the cache had forgotten.
  for (auto& [key, t] : g.live) {
    FreeChain(t);
    delete t;
  }
  g.live.clear();
  g.models = g.textures = nullptr;
  if (g.registered) RfCacheUnregister();
  g = ModelsState{};
}

bool ModelsReady() { return g.ready; }

void ModelsAge() {
  if (g.ready) NameCacheAge(1);
}

// Returns null before ModelsInit, for a null name or when loading fails. Pair each successful call
// with ModelsReleaseByName using the same withTextures value, or the texture use counts drift.
Model* ModelsGetByName(const char* name, bool withTextures) {
  if (!g.ready || !name) return nullptr;
  NameCacheLookupResult found;
  Model* m = nullptr;
  if (NameCacheLookup(g.models, name, &found)) {
    NameCacheAddRef(&found);
    m = static_cast<Model*>(found.data);
  } else {
    m = ModelLoad(name);
  }
  if (m && withTextures) {
    // The order matters: TexturesAddRef walks the list that TexturesResolve fills, and a newly
    // added texture has given up its first reference by then.
    TexturesResolve(m);
    TexturesAddRef(m);
  }
  return m;
}

// Returns 1 when the model was in the cache, otherwise 0 with nothing changed.
int ModelsReleaseByName(const char* name, bool withTextures) {
  if (!g.ready || !name) return 0;
  NameCacheLookupResult found;
  if (!NameCacheLookup(g.models, name, &found)) return 0;
  auto* m = static_cast<Model*>(found.data);
  if (withTextures && m)
    for (ModelTexture* t : m->textures) {
      if (!t) continue;
      NameCacheLookupResult tf;
      if (NameCacheLookup(g.textures, t->name, &tf)) NameCacheRelease(&tf);
    }
  // The model is released last, because that may delete it while its texture list is still needed
  // above.
  NameCacheRelease(&found);
  return 1;
}

// Has the form MipLoad calls through g.hook, and splits the chain into parallel arrays for the
// lights hook. A 4 x 4 texture passes three levels: 4, 2 and 1.
void ModelTextureLightsHook(gr_bitmap* chain, const char* name) {
  const ModelTextureHook hook = ModelLightsLoadHook();
  if (!hook || !chain) return;
  // The chain ends with its 1 x 1 level (checked when it was read).
  constexpr int kMaxLevels = 32;
  uint8_t* levels[kMaxLevels];
  int widths[kMaxLevels], heights[kMaxLevels];
  int n = 0;
  while (n < kMaxLevels) {
    levels[n] = chain[n].bits;
    widths[n] = chain[n].w;
    heights[n] = chain[n].h;
    ++n;
    if (chain[n - 1].w <= 1 && chain[n - 1].h <= 1) break;
  }
  hook(levels, widths, heights, n, name);
}

// Affects only chains loaded from now on. The previous hook is returned so the caller can put it
// back.
ModelLoadHook ModelSetLoadHook(ModelLoadHook hook) {
  ModelLoadHook old = g.hook;
  g.hook = hook;
  return old;
}

// Stores raw chain pointers in the renderer's table, valid only until FreeChain. Select again
// after textures were released or reloaded. A material without a loaded chain leaves its slot as
// it was, and of two with the same slot the later one wins.
void ModelSelectTextures(const Model* m) {
  if (!m) return;
  for (size_t i = 0; i < m->textures.size(); ++i) {
    const ModelTexture* t = m->textures[i];
    if (!t || !t->chain) continue;
    const uint8_t slot = Material(m, int(i))[P3D_MATERIAL_SLOT];
    if (slot < P3D_MODEL_TEXTURES) p3d_model_textures[slot] = t->chain;
  }
}

ModelsCacheState ModelsModelState(const char* name) { return StateOf(g.models, name); }
ModelsCacheState ModelsTextureState(const char* name) { return StateOf(g.textures, name); }
void ModelsCaches(NameCache** models, NameCache** textures) {
  *models = g.models;
  *textures = g.textures;
}
