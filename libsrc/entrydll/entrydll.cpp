/*
 * Reports success for every loader notification and keeps no state.
 */
#include "entrydll/entrydll.h"

extern "C" int LibMain(void*, uint32_t, void*) { return 1; }
