// For tests: where the aircraft tests start. The demo plane types (with the
// demo weapons unless told otherwise), flat ground when asked, a session of
// game mode 1 made current, an empty task pool and a reset aircraft module.
// The caller keeps the session and clears it with SessionSetForTests(nullptr).
#pragma once
#include <memory>

#include "0task/0task.h"
#include "2world/2world_testing.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype_testing.h"
#include "5session/5session.h"

enum AircraftTestFlags { kAircraftTestWeapons = 1, kAircraftTestFlatWorld = 2 };

inline std::unique_ptr<Session> AircraftTestStart(int flags = kAircraftTestWeapons) {
  LoadPlaneTypes();
  if (flags & kAircraftTestWeapons) DefineDemoWeapons();
  if (flags & kAircraftTestFlatWorld) LoadFlatWorld();
  auto session = std::make_unique<Session>();
  SessionDefaults(session.get());
  session->gameMode = 1;
  SessionSetForTests(session.get());
  TaskPoolInit();
  PlaneReset();
  return session;
}
