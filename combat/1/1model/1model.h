// Models: a "PBT\<name>.PBT" script naming up to five levels of detail, each a
// mesh (1pbo) and optionally the texture set of the fixed data ("FIXED\") or
// of the scenario, whose per-face texture indices come from the mesh's face
// list "PBO\<mesh>.PBI" matched against the set's name list "TEXTURE.PBM".
// 150 reference-counted slots. Also the named-texture list through which
// cockpit panels and the 3D card's loader find a texture page by name.
// Main thread only.
#pragma once
#include <cstdint>

#include "1model/1pbo.h"

struct CbxFile;

// Texture blocks (the texture-page module): a block per (directory, name),
// reference counted; its pages are allocated when the mission starts.
struct TexBlock;
TexBlock* TexFindOrAdd(const char* directory, const char* name);
void TexUnref(TexBlock* block);
uint8_t* TexLookupBase(const char* directory, const char* name);
// The block's users index pages 0..pages-1 (its file must hold them); the
// pages a named block holds (0 without pages).
void TexNeedPages(TexBlock* block, int32_t pages);
int32_t TexLookupPages(const char* directory, const char* name);
bool TexListIsBuilt();
void TexListSetBuilt(bool built);

constexpr int kModelSlots = 150;
constexpr int kModelLevels = 5;
constexpr int kTextureListMax = 100;
constexpr int kTextureNameBytes = 32;

struct ModelRecord {
  int32_t levels;
  int32_t refs;  // 0: the slot is free
  int32_t threshold[kModelLevels];
  PboMesh* mesh[kModelLevels];
  TexBlock* texBlock[kModelLevels];
  CbxFile* cbx;
  int32_t texSetKind;  // 1 fixed set, 2 scenario set, 0 untextured (the model's colour table kind)
  char name[32];
};

void ModelCacheInit();
void ModelCacheShutdown();
// The cached model with one more reference, or "PBT\<name>.PBT" loaded;
// null for an empty name. `directory` is the scenario's texture directory
// ("S3\"); empty makes every level untextured.
ModelRecord* ModelGet(const char* directory, const char* name);
void ModelRelease(ModelRecord* model);
// For tests: every slot.
ModelRecord* ModelSlots();

// The page of the named texture, or null when no list entry has that name
// (compared upper-cased) or its set has no pages.
uint8_t* TextureFind(const char* name);
// Frees every model and mesh and marks the list stale (tests and tools).
void ModelCacheReset();
