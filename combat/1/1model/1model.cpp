/*
 * Loads models from scripts into a fixed table of reference-counted records and finds texture
 * pages by name. ModelGet runs the model's script, whose CreateModel command fills the record in
 * `loading`. For a textured level that command first reads the texture set's name list into the
 * scratch list and then runs the mesh's face list, which turns names into page indices by
 * searching scratch, so this order must stay. TextureFind has its own list, built from the same
 * scratch list one directory at a time.
 */
#include "1model/1model.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0script/0script.h"
#include "0win/0win.h"
#include "platform/trace.h"

namespace {

struct TextureListEntry {
  char name[kTextureNameBytes];
  uint8_t* address;
};

struct ModelState {
  ModelRecord slots[kModelSlots];
  // Loader state of the model being read.
  ModelRecord* loading = nullptr;
  // Texture directory of the model being loaded; empty leaves its levels untextured.
  std::string scenarioDir;
  int level = 0;
  // The last name list read: at most 99 names and the empty terminator.
  char scratch[kTextureListMax][kTextureNameBytes];
  int scratchCount = 0;
  // Script the scratch names came from, kept for error messages.
  std::string scratchPath;
  TextureListEntry list[kTextureListMax];
  int listCount = 0;
};
// Static storage is zeroed before the initializers run, so the slots start out free even without
// ModelCacheInit.
ModelState& State() {
  static ModelState state;
  return state;
}

// Closes the script also when a fatal error unwinds through it (tests).
struct ScriptHolder {
  Script* script;
  ~ScriptHolder() { ScriptClose(script); }
};

// Cuts names to 31 characters; strncpy adds no terminator when the source fills the space, hence
// the last line.
void CopyName(char* out, const char* in) {
  std::strncpy(out, in, kTextureNameBytes - 1);
  out[kTextureNameBytes - 1] = '\0';
}

// Script command: replaces the scratch list with the names up to the first empty one. A name's
// position is its page index, so "CAMO", "METAL", "GLASS" become 0, 1 and 2.
int32_t CreatePBMList(Script* script, ScriptSymbol*, const char*& cursor) {
  ModelState& s = State();
  int n = 0;
  for (;;) {
    char name[kTextureNameBytes];
    ScriptReadString(name, cursor, sizeof name, script);
    if (name[0] == '\0') break;
    // The scratch list keeps its terminator in the slot after the last name.
    if (n >= kTextureListMax - 1)
      FatalError(ErrorFormat("%s: more than %d texture names", script->path.c_str(),
                             kTextureListMax - 1)
                     .c_str(),
                 "1model", __LINE__);
    CopyName(s.scratch[n++], name);
  }
  s.scratch[n][0] = '\0';
  s.scratchCount = n;
  s.scratchPath = script->path;
  return 0;
}

void ReadNameList(const char* directory) {
  ScriptHolder h{ScriptOpen(directory, 1, "TEXTURE", ".PBM")};
  ScriptAddCommand(h.script, "CreatePBMList", &CreatePBMList);
  ScriptRun(h.script);
}

// Script command: the n-th name gives the page of the mesh's n-th face. The mesh arrives as the
// data pointer given to ScriptAddCommand.
int32_t CreatePBIList(Script* script, ScriptSymbol* symbol, const char*& cursor) {
  ModelState& s = State();
  PboMesh* mesh = static_cast<PboMesh*>(symbol->data);
  for (int f = 0;; ++f) {
    char name[kTextureNameBytes];
    ScriptReadString(name, cursor, sizeof name, script);
    if (name[0] == '\0') break;
    // More names than faces would write past the face array.
    ScriptError(f < mesh->faceCount,
                ErrorFormat("%s: more names than the mesh's %d faces", script->path.c_str(),
                            mesh->faceCount)
                    .c_str(),
                name);
    // The face keeps the index it already has, as do faces after the last name.
    if (std::strcmp(name, "NOMAP") == 0) continue;
    int k = 0;
    while (k < s.scratchCount && std::strcmp(s.scratch[k], name) != 0) ++k;
    if (k == s.scratchCount)
      FatalError(ErrorFormat("Texture \"%s\" not found", name).c_str(), "1model", 359);
    // Fits a byte, as the scratch list holds at most 99 names.
    mesh->faces[f].page = uint8_t(k);
  }
  return 0;
}

// Script command with the arguments: level count, CBX name, then for each level mesh, selector,
// sort flag and threshold. The sort flag is read only to move the cursor past it.
int32_t CreateModel(Script* script, ScriptSymbol*, const char*& cursor) {
  ModelState& s = State();
  ModelRecord* m = s.loading;
  m->levels = ScriptReadInt(script, cursor);
  // The record has room for five levels; more would write past it.
  ScriptError(m->levels >= 1 && m->levels <= kModelLevels,
              ErrorFormat("%s: %d levels of detail, 1 to %d", script->path.c_str(), m->levels,
                          kModelLevels)
                  .c_str(),
              cursor);
  char cbxName[32];
  ScriptReadString(cbxName, cursor, sizeof cbxName, script);
  m->cbx = cbxName[0] ? CbxCacheGet(cbxName) : nullptr;
  for (int i = 0; i < m->levels; ++i) {
    char meshName[32], selector[32];
    ScriptReadString(meshName, cursor, sizeof meshName, script);
    ScriptReadString(selector, cursor, sizeof selector, script);
    (void)ScriptReadInt(script, cursor);
    m->threshold[i] = ScriptReadInt(script, cursor);
    m->mesh[i] = PboCacheGet(meshName);
    m->texBlock[i] = nullptr;
    if (selector[0] == '\0' || s.scenarioDir.empty()) continue;
    std::string directory;
    // Matches anywhere and by case: "NOTFIXED" picks the fixed set, "fixed" the scenario's. The
    // record has one kind, so the last textured level decides it.
    if (std::strstr(selector, "FIXED")) {
      m->texSetKind = 1;
      directory = "FIXED\\";
    } else {
      m->texSetKind = 2;
      directory = s.scenarioDir;
    }
    StrUpper(directory.data());
    // Takes a reference that ModelRelease gives back.
    m->texBlock[i] = TexFindOrAdd(directory.c_str(), "TEXTURE");
    ReadNameList(directory.c_str());
    std::string pbiPath;
    {
      ScriptHolder pbi{ScriptOpen("PBO\\", 1, meshName, ".PBI")};
      ScriptAddCommand(pbi.script, "CreatePBIList", &CreatePBIList, m->mesh[i]);
      // Copied because the script is closed before the checks below report its path.
      pbiPath = pbi.script->path;
      ScriptRun(pbi.script);
    }
    // A face whose index lies past the set's list would draw from a page the
    // set does not have.
    const PboMesh* mesh = m->mesh[i];
    // Highest page index plus one: pages 2 and 0 give 3. Faces without a listed name must be
    // scanned too, as their index was not matched against the list.
    int32_t used = 0;
    for (int f = 0; f < mesh->faceCount; ++f) {
      if (mesh->faces[f].page >= s.scratchCount)
        FatalError(ErrorFormat("%s: face %d uses texture %d of %d in %s", pbiPath.c_str(), f,
                               mesh->faces[f].page, s.scratchCount, s.scratchPath.c_str())
                       .c_str(),
                   "1model", __LINE__);
      used = std::max<int32_t>(used, mesh->faces[f].page + 1);
    }
    // One page per texture: the set's ".7" file must hold every page a face uses.
    TexNeedPages(m->texBlock[i], used);
  }
  return 0;
}

void TextureListBuild() {
  ModelState& s = State();
  s.listCount = 0;
  auto add = [&](const char* directory) {
    ReadNameList(directory);
    uint8_t* base = TexLookupBase(directory, "TEXTURE");
    const int32_t pages = TexLookupPages(directory, "TEXTURE");
    // Each list alone may hold 99 names, so two together can exceed the 100 entries; checked
    // before copying.
    if (s.listCount + s.scratchCount > kTextureListMax)
      FatalError(ErrorFormat("%s: the texture list has room for %d names", s.scratchPath.c_str(),
                             kTextureListMax)
                     .c_str(),
                 "1model", __LINE__);
    for (int i = 0; i < s.scratchCount; ++i) {
      TextureListEntry& e = s.list[s.listCount++];
      CopyName(e.name, s.scratch[i]);
      // A set without pages, or a name past the pages its file holds, has no address to give.
      e.address = base && i < pages ? base + size_t(i) * 65536 : nullptr;
    }
  };
  // The fixed set goes first, so it wins when both sets have the same name.
  add("FIXED\\");
  std::string dir = GetScenarioDir();
  StrUpper(dir.data());
  if (!dir.empty()) add(dir.c_str());
}

}  // namespace

void ModelCacheInit() { std::memset(State().slots, 0, sizeof State().slots); }

void ModelCacheShutdown() {}

ModelRecord* ModelSlots() { return State().slots; }

// Names match by exact case. The directory is not part of the match, so a cached model keeps the
// textures of its first load.
ModelRecord* ModelGet(const char* directory, const char* name) {
  if (!name || !name[0]) return nullptr;
  ModelState& s = State();
  ModelRecord* freeSlot = nullptr;
  for (ModelRecord& m : s.slots) {
    // A released slot keeps its old name but has given up its mesh and textures, so it must not
    // match.
    if (m.refs == 0) {
      freeSlot = &m;
      continue;
    }
    if (std::strcmp(m.name, name) == 0) {
      ++m.refs;
      return &m;
    }
  }
  std::string path = std::string("PBT\\") + name + ".PBT";
  // sizeof does not evaluate its operand, so freeSlot may still be null here.
  if (std::strlen(name) >= sizeof freeSlot->name)
    FatalError((path + ": the name is longer than 31 characters").c_str(), "1model", __LINE__);
  if (!freeSlot)
    FatalError(ErrorFormat("%s: no room for model %d (%d in use)", path.c_str(), kModelSlots + 1,
                           kModelSlots)
                   .c_str(),
               "1model", __LINE__);
  std::memset(freeSlot, 0, sizeof *freeSlot);
  // In use before the script runs, so a nested load could not take the same slot.
  freeSlot->refs = 1;
  std::strcpy(freeSlot->name, name);
  ModelRecord* outer = s.loading;
  std::string outerDir = s.scenarioDir;
  s.loading = freeSlot;
  s.scenarioDir = directory ? directory : "";
  {
    ScriptHolder h{ScriptOpen("PBT\\", 10, name, ".PBT")};
    ScriptAddCommand(h.script, "CreateModel", &CreateModel);
    ScriptDefineConst(h.script, "SORT", 1);
    ScriptDefineConst(h.script, "NO_SORT", 0);
    ScriptRun(h.script);
  }
  s.loading = outer;
  s.scenarioDir = outerDir;
  // Levels is still 0 from the memset when the script never called CreateModel.
  ScriptError(freeSlot->levels >= 1, (path + ": no CreateModel").c_str(), name);
  platform::TraceLine(0, "model", "%s levels %d kind %d faces %d", freeSlot->name, freeSlot->levels,
                      freeSlot->texSetKind, freeSlot->mesh[0] ? freeSlot->mesh[0]->faceCount : 0);
  return freeSlot;
}

void ModelRelease(ModelRecord* model) {
  if (!model || model->refs <= 0) return;
  // Only the last reference gives back the CBX file, meshes and texture blocks; refs at 0 is what
  // frees the slot.
  if (--model->refs > 0) return;
  if (model->cbx) CbxCacheRelease(model->cbx);
  for (int i = 0; i < model->levels && i < kModelLevels; ++i) {
    PboCacheRelease(model->mesh[i]);
    if (model->texBlock[i]) TexUnref(model->texBlock[i]);
  }
}

// Builds the list on first use and again whenever the built flag has been cleared. Only the key is
// upper-cased, so an entry stored in lower case is not found.
uint8_t* TextureFind(const char* name) {
  ModelState& s = State();
  if (!TexListIsBuilt()) {
    TextureListBuild();
    TexListSetBuilt(true);
  }
  char key[kTextureNameBytes];
  CopyName(key, name ? name : "");
  StrUpper(key);
  for (int i = 0; i < s.listCount; ++i)
    if (std::strcmp(s.list[i].name, key) == 0) return s.list[i].address;
  return nullptr;
}

void ModelCacheReset() {
  ModelState& s = State();
  // The records point into the mesh cache reset below, so they are cleared with it; model pointers
  // from before are no longer usable.
  std::memset(s.slots, 0, sizeof s.slots);
  s.loading = nullptr;
  s.listCount = 0;
  PboCacheReset();
}
