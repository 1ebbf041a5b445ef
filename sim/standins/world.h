// Stand-ins of the world and scenery services.
#pragma once
#include <cstdint>

#include "world/objects.h"
#include "world/objfact.h"
#include "world/objgrid.h"
#include "world/regions.h"
#include "terrain/tlights.h"
#include "world/shadtab.h"
#include "world/weather.h"
#include "world/worldcond.h"

struct Datapath;
struct LoopClient;
