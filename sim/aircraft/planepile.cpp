/*
 * Collects the aircraft found in the pile directories into a sorted name list and keeps at most
 * one aircraft file open, from which the resource readers further down take their values. The
 * functions share g_piles, so PlanePilesAdd has to set the search path before a listing can find a
 * pile. Listing uses the same opener as a direct request: PlaneDirNext opens each file it steps
 * to. The readers ask for resources by id, without the slot, so they belong after a successful
 * PlaneResOpen.
 */
#include "aircraft/planepile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "aircraft/aimodel.h"
#include "aircraft/parts.h"
#include "config/config.h"
#include "platform/msgbox.h"
#include "qm/dbglog.h"
#include "res/datapath.h"
#include "res/resacc.h"

namespace {

struct Piles {
  Datapath path{};
  std::vector<std::string> names;  // sorted, unique, each at most 11 characters
  std::string current;
  std::string fileName;
  std::string error;
  // Negative while no plane file is open; PlaneResOpen returns it as its result.
  int slot = -1;
  DatapathEnum* enumeration = nullptr;
  int seen = 0;
};
Piles g_piles;

void EndEnumeration() {
  if (g_piles.enumeration) DatapathEnumClose(g_piles.enumeration);
  g_piles.enumeration = nullptr;
}

// "DEMO1.RES" -> "Demo1".
std::string ListedName(const char* file) {
  std::string name(file);
  name = name.substr(0, name.find('.'));
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

float F32At(const uint8_t* p) {
  const uint32_t bits = ResLe32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

// Starts from an empty path, so a second call does not add the directories twice. The local pile
// goes in first and the one under the configured parent second.
void PlanePilesAdd() {
  DatapathFree(&g_piles.path);
  g_piles.path = Datapath{};
  DatapathAdd(&g_piles.path, "plnpile");
  // The buffer starts zeroed and its last byte is held back from the size passed on, which keeps
  // room for a terminator.
  char parent[256] = "";
  if (config_get_raw("parent", parent, sizeof parent - 1)) {
    std::string dir = std::string(parent) + "\\plnpile";
    DatapathAdd(&g_piles.path, dir.c_str());
  }
}

// Leaves an open plane file open; closing that is PlaneResClose's task.
void PlanePilesFree() {
  EndEnumeration();
  DatapathFree(&g_piles.path);
  g_piles.path = Datapath{};
  g_piles.names.clear();
}

void PlaneListBuild() {
  // The list has to be empty during the walk: PlaneResOpen then keeps the name it is given as the
  // current one. With names listed, a file not yet among them would be recorded under the first
  // listed name.
  g_piles.names.clear();
  PlaneDirOpen();
  // Names are gathered here and inserted only after the walk, for the same reason. Each is cut to
  // 11 characters, so "Longplanename" is listed as "Longplanena".
  std::vector<std::string> found;
  while (PlaneDirNext()) found.push_back(g_piles.current.substr(0, kPlaneNameSize - 1));
  EndEnumeration();
  for (const std::string& name : found) {
    // lower_bound gives the first entry not less than the name, which is both where a duplicate
    // would sit and where a new name keeps the order.
    auto at = std::lower_bound(g_piles.names.begin(), g_piles.names.end(), name);
    if (at == g_piles.names.end() || *at != name) g_piles.names.insert(at, name);
  }
}

int PlaneListCount() { return static_cast<int>(g_piles.names.size()); }
// The pointer is into the list itself and ends with the next PlaneListBuild or PlanePilesFree.
const char* PlaneListName(int index) {
  return index >= 0 && index < PlaneListCount() ? g_piles.names[static_cast<size_t>(index)].c_str() : nullptr;
}

void PlaneDirOpen() {
  EndEnumeration();
  g_piles.enumeration = DatapathEnumOpen(&g_piles.path, "*.res", 1);
  g_piles.seen = 0;
}

bool PlaneDirNext() {
  if (!g_piles.enumeration) return false;
  const char* file = DatapathEnumNext(g_piles.enumeration);
  if (!file) return false;
  ++g_piles.seen;
  g_piles.current = ListedName(file);
  // Replaces the file opened by the step before. A file that fails to open still counts as a step,
  // and the last one opened stays open after the walk.
  PlaneResOpen(g_piles.current.c_str());
  return true;
}

int PlaneResOpen(const char* name) {
  PlaneResClose();
  g_piles.error.clear();
  std::string given = name ? name : "";
  g_piles.current = given;
  if (!g_piles.names.empty()) {
    // The displayed name falls back to the first listed one, while the file name still follows the
    // request: with Cub and Demo1 listed, "zzz" shows "Cub" but looks for "zzz.res".
    g_piles.current = g_piles.names.front();
    for (const std::string& listed : g_piles.names)
      if (SameIgnoringCase(listed, given.c_str())) g_piles.current = listed;
  }
  g_piles.fileName = given + ".res";
  // A plane is a file of a pile: a name that leads out of the piles is no plane.
  if (given.empty() || given.find_first_of("/\\:") != std::string::npos || given.find("..") != std::string::npos) {
    g_piles.error = "not a plane name";
  } else {
    char path[1024];
    // The piles are searched before the general resource lookup, so a pile's file wins over one of
    // the same name elsewhere.
    bool found = DatapathFind(&g_piles.path, g_piles.fileName.c_str(), path, sizeof path);
    if (!found) found = ResFindFile(g_piles.fileName.c_str(), path, sizeof path);
    if (!found) g_piles.error = "no such plane file in the plane piles";
    else if (!ResFileIsValid(path)) g_piles.error = "not a resource file";
    else g_piles.slot = ResOpenResFile(path, 0, false);
  }
  AiModelSetPlayerEntry();
  return g_piles.slot;
}

void PlaneResClose() {
  if (g_piles.slot >= 0) ResCloseFile(g_piles.slot);
  g_piles.slot = -1;
}

int PlaneResSlot() { return g_piles.slot; }
const char* PlaneCurrentName() { return g_piles.current.c_str(); }
const char* PlaneResFileName() { return g_piles.fileName.c_str(); }
const char* PlaneResError() { return g_piles.error.c_str(); }

PlaneResources::~PlaneResources() {
  // Gives back one lock for each part item PlaneResourcesRead locked; the resource id is the upper
  // half of the ref.
  for (uint32_t ref : lockedRefs) ResUnlockById(ref >> 16);
}

// Expects a fresh `out`, since items and locks are appended. The pointers in out->data lead into
// out->values, out->items and the locked resources, so they last only as long as `out`.
bool PlaneResourcesRead(PlaneResources* out, std::string* error) {
  error->clear();
  out->data = AcPlaneData{};
  // The single values and small tables: 2130-2137.
  struct Single {
    uint32_t id;
    int count;
    const float** into;
  } singles[] = {
      {2130, 1, &out->data.trimAuthority}, {2131, 1, &out->data.initialTrim},
      {2132, 1, &out->data.resource2132},   {2133, 1, &out->data.flapSpeedKnots},
      {2134, 4, &out->data.stressLimits},   {2136, 1, &out->data.coordinationGain},
      {2137, 3, &out->data.damping},
  };
  int row = 0;
  for (const Single& s : singles) {
    // The row advances for a skipped resource too, which keeps each resource on its own row. One
    // that is too short, such as 2134 with fewer than 16 bytes, leaves its pointer null like an
    // absent one.
    float* values = out->values[row++];
    if (ResSize(s.id) < static_cast<uint32_t>(4 * s.count)) continue;
    const auto* p = static_cast<const uint8_t*>(ResGet(s.id));
    if (!p) continue;
    for (int i = 0; i < s.count; ++i) values[i] = F32At(p + 4 * i);
    *s.into = values;
  }
  constexpr uint16_t kParts = 2138;
  if (ResSize(kParts) == 0) return true;  // AcModelInit reports the missing parts
  for (uint16_t item = 0;; ++item) {
    const Ref ref = MakeRef(kParts, item);
    void* data = RefLock(ref);
    if (!data) break;
    out->lockedRefs.push_back(ref);
    out->items.push_back({static_cast<const uint8_t*>(data), RefSize(ref)});
    // A 16-bit counter would wrap to 0 here and lock the same items again without end.
    if (item == 0xFFFF) break;
  }
  if (out->items.empty()) {
    *error = "parts resource 2138 is not a list of parts";
    return false;
  }
  // Taken only after the loop, because push_back may move the array.
  out->data.partItems = out->items.data();
  out->data.partItemCount = out->items.size();
  return true;
}

bool PlaneCanStandOn(int surface) {
  PlaneResources resources;
  std::string error;
  if (!PlaneResourcesRead(&resources, &error) || !resources.data.partItems) return true;
  AcPart* parts = PartsBuild(resources.data.partItems, resources.data.partItemCount, &error);
  // A damaged parts list is the flight model's to report.
  if (!parts) return true;
  bool stands = false;
  for (const AcPart* p = parts; p && !stands; p = p->next)
    stands = surface == kSurfaceWater ? p->type == kPartFloat : p->type == kPartGear;
  PartsFreeList(parts);
  return stands;
}

void PlayerPlaneFitSurface(int surface) {
  if (PlaneCanStandOn(surface)) return;
  // A float plane on land sits on its keels and a wheeled one finds no
  // support in the water: either is taken for a crash a second into the
  // flight. The first aircraft of the list that can stand there flies instead.
  std::string chosen = PlaneResFileName();
  // Drops ".res", so "Demo1.res" becomes "Demo1". The copy is needed because the openings below
  // overwrite the stored file name.
  if (chosen.size() > 4) chosen.resize(chosen.size() - 4);
  const char* where = surface == kSurfaceWater ? "on water" : "on land";
  for (int i = 0; i < PlaneListCount(); ++i) {
    // PlaneCanStandOn judges the open file, so each candidate is opened in turn and the first that
    // fits is simply left open.
    if (PlaneResOpen(PlaneListName(i)) < 0 || !PlaneCanStandOn(surface)) continue;
    const std::string text = chosen + " cannot stand " + where + " where this flight starts: " +
                             PlaneCurrentName() + " flies instead.";
    LogWrite(text.c_str(), __FILE__, __LINE__);
    // Said to the pilot who chose it; a new pilot's default just flies.
    char plane[80] = "";
    if (config_get_raw("plane", plane, 79) && plane[0]) platform::MessageBox("Aircraft", text);
    return;
  }
  PlaneResOpen(chosen.c_str());  // none can: the one chosen flies
}

std::vector<float> PlaneFlapTable() {
  constexpr uint32_t kId = 2135;
  const uint32_t size = ResSize(kId);
  if (size >= 4) {
    if (const auto* p = static_cast<const uint8_t*>(ResGet(kId))) {
      const float count = F32At(p);
      // A table that claims more notches than it holds is cut to what it holds.
      const uint32_t most = size / 4 - 1;
      // The cap of 64 comes before the conversion, as a float too large for the integer type has
      // no defined result. A NaN count fails the comparison and leads to the default table.
      const uint32_t n = count >= 1.0f ? std::min(static_cast<uint32_t>(std::min(count, 64.0f)), most) : 0;
      std::vector<float> table;
      for (uint32_t i = 0; i < n; ++i) table.push_back(F32At(p + 4 + 4 * i));
      if (!table.empty()) return table;
    }
  }
  return {0.0f, 10.0f, 20.0f, 30.0f};
}
