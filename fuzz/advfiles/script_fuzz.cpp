// An adventure's sound script (resource 1901) from outside: the parser keeps
// at most 20 entries, refuses references to entries it does not hold, and a
// script it takes runs frames on a still aircraft without fault.
#include <cstdint>
#include <cstring>

#include "planner/advscript.h"

namespace {
double g_time = 0.0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AdvWorld w;
  w.gameTime = [] { return g_time; };
  w.aircraft = [](float p[3], float* s) {
    p[0] = p[1] = 0.0f;
    p[2] = 100.0f;
    *s = 0.0f;
    return true;
  };
  w.random = [] { return 0u; };
  AdvScriptSetWorld(w);
  char why[160];
  const bool ok = AdvScriptParse(data, size, why, sizeof why);
  if (AdvScriptCount() < 0 || AdvScriptCount() > kAdvMaxEntries) __builtin_trap();
  if (ok) {
    AdvScriptResetClock();
    for (int i = 0; i < 30; ++i, g_time += 0.5) {
      AdvScriptRun();
      if (i % 7 == 0) AdvNoteEngineChange();
      if (i % 5 == 0)
        for (int e = 0; e < AdvScriptCount(); ++e) AdvEntrySoundDone(e);
    }
  }
  AdvScriptClear();
  return 0;
}
