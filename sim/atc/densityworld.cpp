// The density's timer and aircraft in the running program: the scheduler's
// game time and the object factory.
#include "atc/density.h"
#include "shell/gametime.h"
#include "world/objfact.h"

namespace {

int After(void (*fn)(void*), double seconds) { return SchedAfter(fn, nullptr, seconds); }
void Cancel(void (*fn)(void*)) { SchedCancel(fn, nullptr); }
void Create(int32_t kind, int32_t group, int32_t number, AgentFactory* ground, int32_t place, int32_t category,
            int32_t model) {
  ObjectCreateAiPlane(kind, group, number, ground, place, category, model);
}

}  // namespace

void DensityUseWorld() { DensitySetWorld({After, Cancel, Create}); }
