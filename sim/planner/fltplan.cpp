/*
 * Keeps one current flight plan in memory and moves it to and from a packed little-endian byte
 * form. Reading a whole plan goes through PlanRead, which checks the leg count before any leg is
 * stored; writing goes through PlanBytes, which sizes and fills one buffer. Loading, saving and
 * the planner's setter all work on the shared g_plan, so they change what the getters return. A
 * separate list, built from the headers in the plans directory, serves menus; its getters have
 * nothing to give until PlanListBuild has run.
 */
#include "planner/fltplan.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/files.h"
#include "res/resfile.h"

namespace {

PlanBlock g_plan;
// One-shot flag: set by PlanMarkLoaded and cleared by the first PlanTakeLoaded after it.
bool g_loaded = false;

struct PlanListEntry {
  char file[kPlanNameSize];
  char display[kPlanNameSize];
  // One byte more than the stored field, which may fill all 16 bytes without a terminator.
  char region[kPlanRegionSize + 1];
};
std::vector<PlanListEntry> g_list;

// memcpy moves the bit pattern without the aliasing and alignment trouble of a pointer cast;
// 0x40000000 becomes 2.0f.
float GetF(const uint8_t* p) {
  const uint32_t bits = ResLe32(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
void PutF(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  ResPut32(p, bits);
}
int32_t GetI(const uint8_t* p) { return static_cast<int32_t>(ResLe32(p)); }
void PutI(uint8_t* p, int32_t v) { ResPut32(p, static_cast<uint32_t>(v)); }

// The source must hold size bytes. The last one is replaced by the terminator, so a full 32-byte
// name keeps 31 characters.
void CopyField(char* dst, const uint8_t* src, int size) {
  std::memcpy(dst, src, size);
  dst[size - 1] = '\0';
}

}  // namespace

// Each field is stored at its own offset because the struct has padding that the file has not: the
// altitude follows the one-byte pattern flag at offset 13, while in memory it is aligned to offset
// 16.
void PlanLegToBytes(const PlanLeg& leg, uint8_t out[kPlanLegSize]) {
  std::memset(out, 0, kPlanLegSize);
  PutI(out + 0, leg.distance);
  PutI(out + 4, leg.course);
  PutI(out + 8, leg.airport);
  out[12] = leg.pattern;
  PutI(out + 13, leg.patternAltitude);
  out[17] = leg.stopOver;
  PutF(out + 18, leg.minutes);
  std::memcpy(out + 22, leg.timeText, sizeof leg.timeText);
  for (int i = 0; i < 3; ++i) PutF(out + 32 + 4 * i, leg.pos[i]);
  ResPut32(out + 44, leg.kind);
}

void PlanLegFromBytes(const uint8_t in[kPlanLegSize], PlanLeg* leg) {
  leg->distance = GetI(in + 0);
  leg->course = GetI(in + 4);
  leg->airport = GetI(in + 8);
  leg->pattern = in[12];
  leg->patternAltitude = GetI(in + 13);
  leg->stopOver = in[17];
  leg->minutes = GetF(in + 18);
  // The text is kept as stored, but never read past its field.
  std::memcpy(leg->timeText, in + 22, sizeof leg->timeText);
  leg->timeText[sizeof leg->timeText - 1] = '\0';
  for (int i = 0; i < 3; ++i) leg->pos[i] = GetF(in + 32 + 4 * i);
  leg->kind = ResLe32(in + 44);
}

// The plan's name is not part of these 44 bytes; PlanBytes puts it in front when asked.
void PlanHeaderToBytes(const PlanBlock& plan, uint8_t out[kPlanHeaderSize]) {
  std::memset(out, 0, kPlanHeaderSize);
  PutI(out + 0, plan.legCount);
  ResPut16(out + 4, plan.mapFlags);
  ResPut16(out + 6, plan.zoom);
  PutI(out + 8, plan.scroll);
  std::memcpy(out + 12, plan.region, kPlanRegionSize);
  std::memcpy(out + 28, plan.reserved, sizeof plan.reserved);
}

void PlanHeaderFromBytes(const uint8_t in[kPlanHeaderSize], PlanBlock* plan) {
  plan->legCount = GetI(in + 0);
  plan->mapFlags = ResLe16(in + 4);
  plan->zoom = ResLe16(in + 6);
  plan->scroll = GetI(in + 8);
  std::memcpy(plan->region, in + 12, kPlanRegionSize);
  std::memcpy(plan->reserved, in + 28, sizeof plan->reserved);
}

bool PlanRead(std::FILE* file, bool withName, PlanBlock* plan, const char* name) {
  const char* what = name ? name : "plan";
  if (withName) {
    uint8_t raw[kPlanNameSize];
    if (std::fread(raw, 1, sizeof raw, file) != sizeof raw) {
      std::fprintf(stderr, "%s: no plan name (the file is too short)\n", what);
      return false;
    }
    CopyField(plan->name, raw, kPlanNameSize);
  }
  uint8_t header[kPlanHeaderSize];
  if (std::fread(header, 1, sizeof header, file) != sizeof header) {
    std::fprintf(stderr, "%s: no plan header (the file is too short)\n", what);
    return false;
  }
  const int32_t count = GetI(header);
  // The block holds 100 legs; a larger (or negative) count would read past it.
  if (!PlanCountValid(count)) {
    std::fprintf(stderr, "%s: the plan claims %d legs (at most %d): refused\n", what, count, kPlanMaxLegs);
    return false;
  }
  PlanHeaderFromBytes(header, plan);
  // A leg cut off by the end of the file is dropped whole, yet legCount keeps the claimed number
  // and the read still succeeds.
  for (int i = 0; i < count; ++i) {
    uint8_t raw[kPlanLegSize];
    if (std::fread(raw, 1, sizeof raw, file) != sizeof raw) {
      std::fprintf(stderr, "%s: the plan ends after %d of its %d legs\n", what, i, count);
      break;
    }
    PlanLegFromBytes(raw, &plan->legs[i]);
  }
  return true;
}

// With a null out this only reports the size, so callers ask first and fill second: a name and two
// legs need 32 + 44 + 2 * 48 = 172 bytes. An invalid leg count is written as 0, and a buffer that
// is too small gives -1 with nothing written.
int PlanBytes(const PlanBlock& plan, bool withName, uint8_t* out, int size) {
  const int count = PlanCountValid(plan.legCount) ? plan.legCount : 0;
  const int need = (withName ? kPlanNameSize : 0) + kPlanHeaderSize + count * kPlanLegSize;
  if (!out) return need;
  if (size < need) return -1;
  uint8_t* p = out;
  if (withName) {
    std::memset(p, 0, kPlanNameSize);
    std::memcpy(p, plan.name, strnlen(plan.name, kPlanNameSize - 1));
    p += kPlanNameSize;
  }
  // The copy lets the header carry the checked count while the caller's plan stays as it is.
  PlanBlock header = plan;
  header.legCount = count;
  PlanHeaderToBytes(header, p);
  p += kPlanHeaderSize;
  for (int i = 0; i < count; ++i, p += kPlanLegSize) PlanLegToBytes(plan.legs[i], p);
  return need;
}

bool PlanWrite(std::FILE* file, bool withName, const PlanBlock& plan) {
  std::vector<uint8_t> bytes(PlanBytes(plan, withName, nullptr, 0));
  PlanBytes(plan, withName, bytes.data(), static_cast<int>(bytes.size()));
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

PlanBlock* PlanCurrent() { return &g_plan; }

void PlanClear() { std::memset(&g_plan, 0, sizeof g_plan); }

// inPlans decides two things together: the directory prefix and whether a display name is expected
// first. A file that does not open leaves the current plan alone, while one that opens and is
// refused leaves it empty.
bool PlanLoadFile(const char* name, bool inPlans) {
  std::string path = inPlans ? std::string("plans\\") + name : std::string(name);
  // Read only: plans on read-only media load as well.
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return false;
  // Cleared first, so legs that a short file lacks read as zero instead of as legs of the previous
  // plan.
  PlanClear();
  const bool ok = PlanRead(f, inPlans, &g_plan, path.c_str());
  std::fclose(f);
  if (!ok) PlanClear();
  return ok;
}

bool PlanWriteFile(const char* path, bool withName) {
  char region[kPlanRegionSize + 1] = {};
  config_get_raw("region", region, sizeof region);
  // Zeroed first, so a shorter region name leaves no tail of the old one; a 16-character name
  // fills the field without a terminator.
  std::memset(g_plan.region, 0, sizeof g_plan.region);
  std::memcpy(g_plan.region, region, strnlen(region, kPlanRegionSize));
  std::vector<uint8_t> bytes(PlanBytes(g_plan, withName, nullptr, 0));
  PlanBytes(g_plan, withName, bytes.data(), static_cast<int>(bytes.size()));
  // A failed write leaves an older plan of that name whole.
  platform::FileRewrite out;
  // The steps stop at the first failure, so Commit is reached only after all the bytes are
  // written.
  if (!out.Open(platform::ResolvePath(path)) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
    std::fprintf(stderr, "%s: the plan cannot be written (%s)\n", path, std::strerror(errno));
    return false;
  }
  return true;
}

bool PlanSaveNew(const char* displayName, char* written, int writtenSize) {
  std::memset(g_plan.name, 0, sizeof g_plan.name);
  // At most 31 characters are taken, so the zeroed last byte ends the name; a null name is stored
  // as empty.
  if (displayName) std::memcpy(g_plan.name, displayName, strnlen(displayName, kPlanNameSize - 1));
  // The directory is made at the first save, so that a new installation can save.
  if (!platform::DirectoryExists("plans") && !platform::MakeDirectory("plans")) {
    std::fprintf(stderr, "plans: the directory cannot be made (%s)\n", std::strerror(errno));
    return false;
  }
  char path[64];
  // The lowest unused number wins, so gaps are filled. A failed write ends the search instead of
  // trying the next number.
  for (int n = 0; n < 1000; ++n) {
    std::snprintf(path, sizeof path, "plans\\fplan%03d.pln", n);
    if (platform::FileExists(path)) continue;
    if (!PlanWriteFile(path, true)) return false;
    if (written && writtenSize > 0) std::snprintf(written, writtenSize, "%s", path);
    return true;
  }
  // Every number taken: the search would never end.
  std::fprintf(stderr, "plans: no free plan name (fplan000.pln to fplan999.pln exist): nothing written\n");
  return false;
}

// The count is clamped to 0..100 before it is used, so 150 stores 100 legs, and legs must point to
// at least the clamped number. Name and region are not touched. Older legs beyond the count stay
// in memory, but PlanBytes does not write them.
void PlanSetFromPlanner(int32_t legCount, uint16_t mapFlags, uint16_t zoom, const PlanLeg* legs, int32_t scroll) {
  if (legCount < 0) legCount = 0;
  if (legCount > kPlanMaxLegs) legCount = kPlanMaxLegs;
  g_plan.legCount = legCount;
  g_plan.mapFlags = mapFlags;
  g_plan.zoom = zoom;
  g_plan.scroll = scroll;
  std::memset(g_plan.reserved, 0, sizeof g_plan.reserved);
  for (int i = 0; i < legCount; ++i) g_plan.legs[i] = legs[i];
}

void PlanMarkLoaded() { g_loaded = true; }
bool PlanTakeLoaded() {
  const bool was = g_loaded;
  g_loaded = false;
  return was;
}

// Points into the current plan, so a later load, clear or set changes what it shows.
const PlanLeg* PlanGetLegs() { return g_plan.legs; }
int32_t PlanGetScroll() { return g_plan.scroll; }
uint16_t PlanGetMapFlags() { return g_plan.mapFlags; }
uint16_t PlanGetZoom() { return g_plan.zoom; }
int32_t PlanGetLegCount() { return g_plan.legCount; }

std::FILE* PlanOpen(const char* fileName, const char* mode) {
  return platform::OpenFile(std::string("plans\\") + fileName, mode);
}

int PlanListBuild() {
  PlanListFree();
  for (const platform::FindEntry& e : platform::FindFiles("plans\\*.pln", platform::FindFilter::Files)) {
    // A slot holds 31 characters; a longer name could not be opened again from it.
    if (e.name.size() >= kPlanNameSize) {
      std::fprintf(stderr, "plans\\%s: the name is too long for the plan list: left out\n", e.name.c_str());
      continue;
    }
    std::FILE* f = PlanOpen(e.name.c_str(), "rb");
    if (!f) continue;
    // The name and header, 76 bytes, are enough for the list; the legs are not read.
    uint8_t raw[kPlanNameSize + kPlanHeaderSize];
    const size_t got = std::fread(raw, 1, sizeof raw, f);
    std::fclose(f);
    if (got != sizeof raw) {
      std::fprintf(stderr, "plans\\%s: too short for a plan: left out\n", e.name.c_str());
      continue;
    }
    const int32_t count = GetI(raw + kPlanNameSize);
    if (!PlanCountValid(count)) {
      std::fprintf(stderr, "plans\\%s: the plan claims %d legs (at most %d): left out\n", e.name.c_str(), count,
                   kPlanMaxLegs);
      continue;
    }
    PlanListEntry entry{};
    // The entry starts zeroed and the length was checked above, so the copied name is terminated.
    std::memcpy(entry.file, e.name.c_str(), e.name.size());
    CopyField(entry.display, raw, kPlanNameSize);
    // The region lies 12 bytes into the header, which is byte 44 of the file.
    std::memcpy(entry.region, raw + kPlanNameSize + 12, kPlanRegionSize);
    g_list.push_back(entry);
  }
  return static_cast<int>(g_list.size());
}

int PlanListCount() { return static_cast<int>(g_list.size()); }
// An index out of range gives null. The pointer is good until the list is next built or freed,
// since both clear the entries.
const char* PlanListName(int index) {
  return index >= 0 && index < PlanListCount() ? g_list[index].file : nullptr;
}
const char* PlanListDisplayName(int index) {
  return index >= 0 && index < PlanListCount() ? g_list[index].display : nullptr;
}
const char* PlanListRegion(int index) {
  return index >= 0 && index < PlanListCount() ? g_list[index].region : nullptr;
}
void PlanListFree() { g_list.clear(); }
