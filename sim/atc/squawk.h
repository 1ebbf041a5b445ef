// Transponder codes of the computer-flown aircraft: a common pool of the
// decimal codes 0000 to 9999, so that no two of them squawk the same code.
#pragma once
#include <cstdint>

int32_t SquawkAllocate();
void SquawkRelease(int32_t code);
