// Stand-ins of the shell's and toolkit's services that land later: options, the main menu and the flight summary, the
// logbook, quick flight, the planner and its map track, adventures, the
// interface poll client and the widget clients.
#pragma once
#include <cstdint>

#include "gadget/region.h"
#include "gadget/uievent.h"

struct LoopClient;
struct LoopMode;




