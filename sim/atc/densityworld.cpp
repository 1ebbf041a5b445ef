// The density's timer in the running program: the scheduler's game time.
// Aircraft are made once the ground controllers can launch them (their agent
// factories): until then a chosen leaf makes nothing.
#include "atc/density.h"
#include "shell/gametime.h"

namespace {

int After(void (*fn)(void*), double seconds) { return SchedAfter(fn, nullptr, seconds); }
void Cancel(void (*fn)(void*)) { SchedCancel(fn, nullptr); }

}  // namespace

void DensityUseWorld() { DensitySetWorld({After, Cancel, nullptr}); }
