// A plane file (a resource file of the plane piles) of any bytes: its flight
// model resources are read, the flight model is built from its part list or
// refuses it with a reason, and an accepted aircraft flies a second of steps
// above the ground and at rest on it without a fault.
#include <cstdint>
#include <string>

#include "aircraft/acmodel.h"
#include "aircraft/planepile.h"
#include "common/memfile.h"
#include "res/resacc.h"

namespace {
double g_now = 0.0;
double Now() { return g_now; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFile file;
  const char* path = file.Set(data, size);
  // An invalid file ends the program by design; the plane piles check first.
  if (!ResFileIsValid(path)) return 0;
  static const bool started = (ResSystemInit(), true);
  (void)started;
  const int slot = ResOpenResFile(path, 0, false);
  if (slot < 0) return 0;
  (void)PlaneFlapTable();
  {
    PlaneResources res;
    std::string error;
    if (PlaneResourcesRead(&res, &error)) {
      using Ground = float (*)(float, float, int32_t*);
      const Ground grounds[2] = {[](float, float, int32_t* s) { *s = 0; return -1000.0f; },
                                 [](float, float, int32_t* s) { *s = 1; return 0.0f; }};
      for (Ground ground : grounds) {
        AcModelState state;
        g_now = 0.0;
        state.env.gameTime = Now;
        state.env.groundHeight = ground;
        if (AcModelInit(&state, true, &res.data, &error)) {
          state.position.z = 2.0f;
          for (int i = 0; i < 40; ++i) {
            g_now += 0.025;
            AcModelStep(&state, 0.025f);
          }
        } else if (error.empty()) {
          __builtin_trap();  // a refusal says why
        }
        AcModelFree(&state);
      }
    } else if (error.empty()) {
      __builtin_trap();
    }
  }
  ResCloseFile(slot);
  return 0;
}
