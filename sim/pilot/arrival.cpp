#include "pilot/arrival.h"

#include <vector>

#include "pilot/logbook.h"
#include "platform/trace.h"
#include "menus/uipoll.h"
#include "shell/dofly.h"
#include "standins/atc.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/regions.h"
#include "world/worldcond.h"

namespace {
constexpr float kNearestSquared = 16000000.0f;  // 4 km
// How far above the coarse terrain height the aircraft still counts as
// standing on the ground (its reference point rides above its wheels).
constexpr float kGroundTolerance = 10.0f;
}  // namespace

int32_t ArrivalNearest(const float pos[3], const float* centres, int32_t count) {
  int32_t best = -1;
  float bestDistance = kNearestSquared;
  for (int32_t i = 0; i < count; ++i) {
    const float dx = centres[3 * i] - pos[0], dy = centres[3 * i + 1] - pos[1];
    const float d = dx * dx + dy * dy;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void DoFlyArrival() {
  WorldObject* plane = DoFlyPlane();
  ObjPosStatic* p = plane ? ObjPos(plane) : nullptr;
  if (!p) return;
  float pos[3];
  ObjPosOpsOf(p)->ObjPosGetWorld(p, pos);
  if (pos[2] - TerrainSampleHeight(pos, nullptr) > kGroundTolerance) return;
  // Three numbers a centre, airport by airport.
  std::vector<float> centres;
  for (int32_t i = 0; Airport* a = AirportByIndex(i); ++i) {
    float c[3];
    AirportGetCenter(a, c);
    centres.insert(centres.end(), c, c + 3);
  }
  const int32_t nearest = ArrivalNearest(pos, centres.data(), static_cast<int32_t>(centres.size() / 3));
  if (nearest < 0) return;
  const char* ident = AirportGetIdent(AirportByIndex(nearest));
  AirportSelect(ident);
  LogbookSetArrival(ident);
  platform::TraceLine(UiPollFrameCount(), "arrival", "%s", ident);
}
