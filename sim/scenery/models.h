// Models (".bin" blocks) and their textures (".mip" chains), loaded on demand
// by name from "modelmip.tag" or the loose files on the model search path.
// Textures are shared by name between models and counted; idle models and
// textures sit in the name caches, which hand them to the program's shared
// cache, so they are reloaded only when memory ran short meanwhile.
//
// Names are keyed on their first 8 characters (the name caches' key).
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "g2/canvas.h"
#include "m3d/p3d_model.h"

struct Datapath;

// Bytes the models add to the block the model renderer reads.
enum : uint32_t {
  kModelLightCount = 68,     // u8: light points
  kModelLightList = 82,      // u32 offset: light points, 16 bytes each
  kModelMaterialName = 0,    // 16 bytes in each material: the texture's file name
  kModelMaterialNameSize = 16,
  kModelLightSize = 16,
};

// Material kinds of the models: 0 a texture; 2 a colour whose palette index
// is the u32 at +22; 1 a colour given as red, green and blue (f32, 0..255) in
// bytes 0-11, turned into kind 2 (the index of the nearest palette colour)
// the first time the loaded model is drawn.
enum : uint8_t { kModelMaterialTexture = 0, kModelMaterialRgb = 1, kModelMaterialIndex = 2 };
void ModelMaterialSetRgb(uint8_t* material, const float rgb[3]);
void ModelMaterialGetRgb(const uint8_t* material, float rgb[3]);

struct ModelTexture;

struct Model {
  char name[12] = {};
  std::vector<uint8_t> data;            // the whole ".bin" file
  p3d_model block;                      // checked view of data
  std::vector<ModelTexture*> textures;  // per material: null for no texture; empty until resolved
  bool resolved = false;
  float radius = 0.0f;                  // from the vertices: the farthest from the origin
  float boundsMin[3] = {}, boundsMax[3] = {};
};

struct ModelTexture {
  gr_bitmap* chain = nullptr;  // level headers, largest first, ended by 1 x 1 (null while released)
  int levels = 0;
  std::vector<uint8_t> file;   // the ".mip" bytes the chain's pixels point into
  char name[15] = {};
  uint8_t shares = 1;          // loaded models that refer to it
};

void ModelsInit(const Datapath* searchPath, size_t budgetBytes);
void ModelsTerm();
bool ModelsReady();
void ModelsAge();
// The model, loaded when not cached (fatal "Cannot find model %s" when it
// exists nowhere); with textures, they are resolved and referenced too and
// each material's chain is in the model's `textures`.
Model* ModelsGetByName(const char* name, bool withTextures);
// 1, or 0 when the model is not cached.
int ModelsReleaseByName(const char* name, bool withTextures);
using ModelLoadHook = void (*)(gr_bitmap* chain, const char* textureName);
ModelLoadHook ModelSetLoadHook(ModelLoadHook hook);
// The load hook that runs the terrain's light keeping (ModelLightsLoadHook)
// on a chain, so lit texels stay lit in every smaller level; it does nothing
// when the time of day's lights are off.
void ModelTextureLightsHook(gr_bitmap* chain, const char* textureName);

// The chain's first level as the model renderer's texture of each textured
// material slot (p3d_model_textures).
void ModelSelectTextures(const Model* model);

// A ".mip" file's bytes checked and turned into a chain whose pixels point
// into `file`; false with the fault in `why`.
bool MipParse(const std::vector<uint8_t>& file, std::vector<gr_bitmap>* chain, std::string* why);
// The ".mip" file of an 8-bit picture (w x h palette indices): its chain of
// levels, each halved, down to 1 x 1.
std::vector<uint8_t> MipFileBytes(const uint8_t* pixels, int w, int h);

// For tests: whether the named model/texture is cached, its use count and
// whether the shared cache holds it.
struct ModelsCacheState {
  bool cached = false;
  int useCount = 0;
  bool shared = false;
  bool dataPresent = false;
};
ModelsCacheState ModelsModelState(const char* name);
ModelsCacheState ModelsTextureState(const char* name);
struct NameCache;
void ModelsCaches(NameCache** models, NameCache** textures);
