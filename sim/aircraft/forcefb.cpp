/*
 * Drives a force stick through entries bound by name from a library. Init loads the whole table,
 * tries the ports and sets the enabled flag once a stick answers. Jolts, springs and the forces
 * switch then call through the table by index, and do nothing while the flag is off. Close, or an
 * Init that finds no stick, frees the table again.
 */
#include "aircraft/forcefb.h"

#include "aircraft/iforce.h"
#include "qm/dynload.h"

namespace {

constexpr const char* kLibrary = "iforce.dll";
const char* const kNames[] = {"_InitStick",       "_GetStickStatus",   "_Echo",          "_GetStickError",
                              "_EnableForces",    "_DisableForces",    "_ClearForces",   "_CloseStick",
                              "_SetJoystickPort", "_Jolt",             "_ButtonReflexJolt", "_ButtonReflexClear",
                              "_XVibration",      "_XVibrationClear",  "_YVibration",    "_YVibrationClear",
                              "_Buffeting",       "_BuffetingClear",   "_VectorForce",   "_VectorForceClear",
                              "_XYVectorForce",   "_XSpring",          "_XSpringClear",  "_YSpring",
                              "_YSpringClear"};
constexpr int kEntries = sizeof kNames / sizeof kNames[0];
// The values are positions in kNames, so a name added or moved there has to be matched here.
enum Entry { kInitStick = 0, kEnableForces = 4, kDisableForces = 5, kCloseStick = 7, kSetJoystickPort = 8,
             kJolt = 9, kXSpring = 21, kYSpring = 23 };

DynLoad g_entries[kEntries];
bool g_loaded = false;
bool g_enabled = false;

using Fn0 = int32_t (*)();
using Fn1 = int32_t (*)(int32_t);
using Fn3 = int32_t (*)(int32_t, int32_t, int32_t);
// The callers below make sure the table is loaded: the entry is called without a null check, and
// its argument count must match the cast.
int32_t Call0(Entry e) { return reinterpret_cast<Fn0>(g_entries[e].entry)(); }
int32_t Call1(Entry e, int32_t a) { return reinterpret_cast<Fn1>(g_entries[e].entry)(a); }
int32_t Call3(Entry e, int32_t a, int32_t b, int32_t c) { return reinterpret_cast<Fn3>(g_entries[e].entry)(a, b, c); }

}  // namespace

int32_t ForceFeedbackSpringValue(float v, bool strength) {
  int32_t n = static_cast<int32_t>(v * 100.0f);
  if (n > 100 || (strength && n < 0)) n = 100;
  return n;
}

bool ForceFeedbackLoad() {
  // The library is served inside the program; once offered, its entries stay.
  static const bool provided = (IForceProvide(), true);
  (void)provided;
  for (int i = 0; i < kEntries; ++i) {
    // Lets go of what an earlier load bound, so loading twice does not leave the old binding
    // behind.
    DynLoadFree(&g_entries[i]);
    g_entries[i] = DynLoad{};
    g_entries[i].library = kLibrary;
    g_entries[i].entryName = kNames[i];
    if (!DynLoadResolve(&g_entries[i])) {
      ForceFeedbackUnload();
      return false;
    }
  }
  g_loaded = true;
  return true;
}

void ForceFeedbackUnload() {
  for (DynLoad& e : g_entries) {
    DynLoadFree(&e);
    e = DynLoad{};
  }
  g_loaded = false;
}

bool ForceFeedbackInit(int32_t port) {
  g_enabled = false;
  if (ForceFeedbackLoad()) {
    // A negative port searches 0 to 3 and stops at the first stick that answers; any other value
    // tries that port alone.
    for (int32_t p = port < 0 ? 0 : port; p <= (port < 0 ? 3 : port); ++p) {
      Call1(kSetJoystickPort, p);
      if (Call1(kInitStick, 0) != 0) {
        g_enabled = true;
        break;
      }
      // The failed attempt is closed before the next port is selected.
      Call0(kCloseStick);
    }
  }
  if (!g_enabled) ForceFeedbackUnload();
  return g_enabled;
}

void ForceFeedbackEnable(int on) {
  if (g_enabled) Call0(on ? kEnableForces : kDisableForces);
}

void ForceFeedbackClose() {
  if (g_enabled) {
    // Both calls go through the table, so they have to come before the unload clears it.
    Call0(kDisableForces);
    Call0(kCloseStick);
    ForceFeedbackUnload();
  }
  g_enabled = false;
}

bool ForceFeedbackEnabled() { return g_enabled; }

int32_t ForceFeedbackJoltStrength(float strength) {
  const int32_t s = static_cast<int32_t>(strength * 100.0f);
  return s < 0 || s > 100 ? 100 : s;
}

int32_t ForceFeedbackJoltDirection(float angle) {
  // Turns the angle's sense round and adds half a circle, keeping 0 to 359. For pi / 2: 90, then
  // 270, then 450, which wraps to 90.
  int32_t d = static_cast<int32_t>(angle * 57.29577951307855);
  if (d < 0) d += 360;
  if (d != 0) d = 360 - d;
  d += 180;
  if (d >= 360) d -= 360;
  return d;
}

void ForceFeedbackJolt(float strength, float angle, int32_t durationMs) {
  if (!g_enabled) return;
  Call3(kJolt, ForceFeedbackJoltStrength(strength), ForceFeedbackJoltDirection(angle), durationMs);
}

// The y strength and saturation come before the x pair in the parameters, although the x spring is
// sent first.
void ForceFeedbackSprings(float xCentre, float yCentre, float yStrength, float ySaturation, float xStrength,
                          float xSaturation) {
  if (!g_enabled) return;
  Call3(kXSpring, ForceFeedbackSpringValue(xCentre, false), ForceFeedbackSpringValue(xStrength, true),
        ForceFeedbackSpringValue(xSaturation, true));
  Call3(kYSpring, ForceFeedbackSpringValue(yCentre, false), ForceFeedbackSpringValue(yStrength, true),
        ForceFeedbackSpringValue(ySaturation, true));
}
