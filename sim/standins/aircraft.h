// Stand-ins of the aircraft services.
#pragma once
#include <cstdint>

#include "aircraft/damage.h"
#include "aircraft/forcefb.h"
#include "aircraft/physics.h"
#include "aircraft/planepile.h"

struct LoopClient;

#include "aircraft/avionics.h"
#include "aircraft/cockpit.h"
