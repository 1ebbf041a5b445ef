/*
 * Reads a scenario's list of terrain-object types and keeps their impostor sprites up to date as
 * the camera moves. Task init clears the old state and runs the list script, whose one command
 * loads a model per type and passes the first 15 on to the renderer's kinds. Each draw then takes
 * the camera pose and renders the sprite levels that the renderer uses but that are no longer
 * valid. The type table, the renderer's kinds and the sprite plan are globals, so a release must
 * come before a new list is read in.
 */
#include "5tobject/5tobject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "1tex/1tex.h"
#include "3raster/3raster.h"
#include "3tobj/3tobj.h"
#include "3view/3view.h"
#include "5explode/5explode.h"

// Zero before any call, so the release at the start of task init finds no types the first time.
TerrainObjectState TerrainObjects;

namespace {

// Gives the renderer the types it draws: the model's meshes and textures by
// level of detail, the switch sizes, the lighting mode and where the sprites
// of each distance level begin.
void KindsFill() {
  for (TerrainObjectKind& k : TerrainObjectKinds) k = TerrainObjectKind{};
  const int32_t used = std::min(TerrainObjects.typeCount, kTerrainObjectTypesUsed);
  for (int32_t t = 0; t < used; ++t) {
    const TerrainObjectType& type = TerrainObjects.types[t];
    const ModelRecord* m = type.model;
    // A type without a usable model leaves its kind at the defaults. The index is not closed up,
    // so kind numbers stay equal to type numbers.
    if (!m || m->levels < 1 || !m->mesh[0]) continue;
    TerrainObjectKind& k = TerrainObjectKinds[t];
    k.levels = std::min(m->levels, kTerrainObjectLevels);
    for (int32_t l = 0; l < k.levels && l < kModelLevels; ++l) {
      k.mesh[l] = m->mesh[l];
      k.textureBase[l] = m->texBlock[l] ? m->texBlock[l]->pageBase : nullptr;
      k.switchSize[l] = m->threshold[l];
    }
    k.switchSize[k.levels] = kTerrainObjectLevelEnd;
    k.shadeTable = m->texSetKind ? static_cast<const uint8_t*>(ModelGetClut(m)) : nullptr;
    k.lightingMode = type.shading;
    k.nearDistance = type.levelDistance[0];
    for (int32_t l = 0; l <= kTerrainObjectLevels; ++l) k.levelDistance[l] = type.levelDistance[l];
  }
}

// Handles the script command: a count, then for each type its model name, number of levels, first
// distance and shading.
int32_t CreateTerrainObjects(Script* s, ScriptSymbol*, const char*& cursor) {
  const char* at = cursor;
  const int32_t count = ScriptReadInt(s, cursor);
  // The table has room for 32 types: a longer list is refused, not written past it.
  ScriptError(count >= 0 && count <= kTerrainObjectTypesMax,
              ErrorFormat("%d terrain-object types, at most %d (%s)", count, kTerrainObjectTypesMax,
                          s->path.c_str())
                  .c_str(),
              at);
  // Must come before the types are read, since each level distance is divided by these factors.
  for (int32_t l = 0; l < kTerrainObjectLevelsMax; ++l)
    TerrainObjects.scale[l] = TerrainObjectLevelScale(l);
  for (int32_t t = 0; t < count; ++t) {
    TerrainObjectType& type = TerrainObjects.types[t];
    char name[32];
    at = cursor;
    ScriptReadString(name, cursor, int(sizeof name), s);
    const int32_t n = ScriptReadInt(s, cursor);
    const int32_t d = ScriptReadInt(s, cursor);
    const int32_t shading = ScriptReadInt(s, cursor);
    // Eight distance levels and their end mark fill the table; more would overrun it.
    ScriptError(n >= 1 && n <= kTerrainObjectLevelsMax,
                ErrorFormat("Terrain-object type \"%s\" has %d levels, 1 to %d allowed (%s)", name, n,
                            kTerrainObjectLevelsMax, s->path.c_str())
                    .c_str(),
                at);
    ScriptError(shading >= 0 && shading <= 2,
                ErrorFormat("Terrain-object type \"%s\" has shading %d, 0 to 2 allowed (%s)", name,
                            shading, s->path.c_str())
                    .c_str(),
                at);
    type.model = ModelGet(GetScenarioDir(), name);
    type.levelCount = n;
    type.shading = int16_t(shading);
    // Every entry gets the end mark first, so one follows the last level whether a type has one
    // level or eight.
    for (int32_t l = 0; l <= kTerrainObjectLevelsMax; ++l) type.levelDistance[l] = kTerrainObjectLevelEnd;
    // A factor of 1 gives d itself; smaller ones add 10/17 of the extra distance. With d 40000 and
    // a factor of 0.8: 40000 + (50000 - 40000) * 10 / 17 = 45882, fraction dropped.
    for (int32_t l = 0; l < n; ++l)
      type.levelDistance[l] = int32_t(d + (d / TerrainObjects.scale[l] - d) * 10.0 / 17.0);
    // Raised type by type, so if a later entry is refused the release still covers the models
    // taken so far.
    TerrainObjects.typeCount = t + 1;
  }
  std::memset(TerrainObjects.request, 0, sizeof TerrainObjects.request);
  KindsFill();
  GameTrace("tobjects", "types %d used %d", count, std::min(count, kTerrainObjectTypesUsed));
  return 0;
}

void TerrainObjectsDestroy(Task*) { TerrainObjectsRelease(); }

void TerrainObjectsNoRun(Task*) {}

}  // namespace

// For two rotations the rows' terms add up to 2 * (1 - cos(angle between them)), and each unit of
// height adds 0.00001. The refresh limit of 0.08 is thus reached by a turn of about 16 degrees or
// a climb of 8000 units.
double TerrainObjectsViewChange(const Matrix& a, double ha, const Matrix& b, double hb) {
  double change = std::fabs(ha - hb) * 0.00001;
  for (int r = 0; r < 3; ++r)
    change += 1 - (a.m[r][0] * b.m[r][0] + a.m[r][1] * b.m[r][1] + a.m[r][2] * b.m[r][2]);
  return change;
}

// Works in three steps: drop sprites that are out of date, collect the levels in use, then render
// those that are missing.
void TerrainObjectsRefresh(const Matrix& pose, double height) {
  TerrainObjectState& s = TerrainObjects;
  const int32_t used = std::min(s.typeCount, kTerrainObjectTypesUsed);
  // The comparison is with the last full refresh, not the last frame, so slow turns add up until
  // they pass the limit. After a release the stored pose is all zeros, which makes the first
  // refresh a full one.
  if (SpritePlan.rerender ||
      TerrainObjectsViewChange(pose, height, s.pose, s.height) > 0.08) {
    SpritePlan.rerender = false;
    s.pose = pose;
    s.height = height;
    std::memset(s.done, 0, sizeof s.done);
    ++s.fullRefreshes;
  } else if (used > 0) {
    // Each type in turn is redrawn even while the view stands still.
    std::memset(s.done[s.rotation % used], 0, sizeof s.done[0]);
  }
  // Also counts full refreshes. With three types, a rotation of 4 clears type 1.
  ++s.rotation;
  // What the renderer asked for this frame: its sprite levels in use.
  for (int32_t t = 0; t < used; ++t)
    for (int32_t l = 0; l < kTerrainObjectLevelsMax; ++l)
      s.request[t][l] = s.request[t][l] || TerrainObjectKinds[t].spriteUsed[l];
  // The sprites asked for and not valid: each type's picture is rendered
  // once and spread over every such level.
  for (int32_t t = 0; t < used; ++t) {
    ImpostorPicture picture;
    bool rendered = false, drawn = false;
    uint32_t levels = 0;
    for (int32_t l = 0; l < kTerrainObjectLevelsMax; ++l) {
      if (!s.request[t][l] || s.done[t][l]) continue;
      if (!rendered) {
        // The lowest missing level sets the distance of the picture; the type's further missing
        // levels reuse it.
        drawn = ImpostorRender(t, l, &picture);
        rendered = true;
        ++s.impostorsRendered;
      }
      ImpostorResample(picture, t, l);
      // One bit per level for the trace: levels 0 and 3 give 0x09.
      levels |= 1u << l;
    }
    if (rendered) GameTrace("impostor", "type %d levels 0x%02x %s", t, levels, drawn ? "drawn" : "empty");
  }
  // A level that was not asked for this time loses its valid mark here and is rendered anew when
  // it is next used. The copy has to come before the requests are cleared.
  std::memcpy(s.done, s.request, sizeof s.done);
  std::memset(s.request, 0, sizeof s.request);
  for (int32_t t = 0; t < used; ++t) {
    TerrainObjectKind& k = TerrainObjectKinds[t];
    for (int32_t l = 0; l < kTerrainObjectLevels; ++l) {
      k.anchor[l][0] = SpritePlan.levelW[l];
      k.anchor[l][1] = SpritePlan.levelH[l];
    }
  }
}

void TerrainObjectsDraw(Task*) {
  // The texture pages are allocated after the list was read: take them as they are now.
  const int32_t used = std::min(TerrainObjects.typeCount, kTerrainObjectTypesUsed);
  for (int32_t t = 0; t < used; ++t)
    if (const ModelRecord* m = TerrainObjects.types[t].model)
      for (int32_t l = 0; l < TerrainObjectKinds[t].levels && l < kModelLevels; ++l)
        TerrainObjectKinds[t].textureBase[l] = m->texBlock[l] ? m->texBlock[l]->pageBase : nullptr;
  Vec position;
  Matrix pose;
  // Without a camera the sprites stay as they are, though the page bases above are already up to
  // date.
  if (!ViewGetCamera()) return;
  ViewGetCameraPose(&position, &pose);
  TerrainObjectsRefresh(pose, position.z);
}

namespace {
// Lets the unique_ptr close the script even if running it ends in an exception.
struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};
void RunList(Script* script) {
  std::unique_ptr<Script, ScriptCloser> s(script);
  ScriptAddCommand(s.get(), "CreateTerrainObjects", &CreateTerrainObjects);
  ScriptRun(s.get());
}
}  // namespace

void TerrainObjectsReadText(const char* path, const char* text, size_t size) {
  RunList(ScriptOpenText(path, 1, text, size));
}

void TerrainObjectsTaskInit(Task* task) {
  // Wipes the whole state, so it has to come before the exists flag is set and the list is read.
  TerrainObjectsRelease();
  TerrainObjects.exists = 1;
  task->run = &TerrainObjectsNoRun;
  task->draw = &TerrainObjectsDraw;
  task->destroy = &TerrainObjectsDestroy;
  RunList(ScriptOpen(GetScenarioDir(), 1, "tobjects", ".txt"));
  // The sprites are planned again for the new types.
  TerrainSpritePlanReset();
}

// Goes through every type read, including those past the renderer's 15. The count is zero
// afterwards, so a second call releases nothing.
void TerrainObjectsRelease() {
  for (int32_t t = 0; t < TerrainObjects.typeCount; ++t) ModelRelease(TerrainObjects.types[t].model);
  TerrainObjects = TerrainObjectState{};
  for (TerrainObjectKind& k : TerrainObjectKinds) k = TerrainObjectKind{};
}

void TerrainObjectsInstallTask() { GroundSetTerrainObjectsInit(&TerrainObjectsTaskInit); }
