// The in-flight mode "DoFly": the loop mode in which the player flies, its own
// clients, the start record of the next flight and the in-flight hot keys.
#pragma once
#include <cstdint>

struct LoopClient;
struct LoopMode;
struct WorldObject;

// The start conditions of the next flight.
struct DoFlyStart {
  uint8_t kind;             // 0 parking, 1 threshold, 2 in the air, 3 final approach, 4 chosen spot
  float orientation[3][3];  // identity after use
  float vector[3];          // cleared after use
  float speed;              // start speed (m/s) the aircraft reads
  WorldObject* startObject; // filled by the in-flight mode
  float pos[3];             // for kind 2 the third is a height above the terrain
  int32_t n;                // runway end or spot for kinds 1 and 3
  uint8_t extra;
  uint8_t atPoint;           // 1: a headless start's own point, kept as given
};

void DoFlySetStart(const DoFlyStart* start);
// The start record a headless run asks for in SIM_START ("<kind>,<x>,<y>,<z>",
// as a start screen would hand it over), or null when none is asked for or
// the text is malformed (reported on stderr).
const DoFlyStart* DoFlyTestStart();
// Reads "<kind>,<x>,<y>,<z>" (kind 0 to 4, coordinates in world units) or
// "<kind>,<designator>" (kind 1 on that runway end of the current airport,
// 3 on final approach to it).
bool DoFlyStartParse(const char* text, DoFlyStart* out, char* why, int whyLength);
void DoFlyPush(const DoFlyStart* start);
void DoFlySwitch(const DoFlyStart* start);

// The flying screen size: 0 "512 x 384", 1 "640 x 400", 2 "640 x 480", 3 "800 x 600".
int GetFlyScreenMode(int direction, const char** name, int* mode);
// The size search alone: the index from `start` (0 to 3) in `direction`, or -1
// when no size is available.
int FlyScreenSearch(int start, int direction, bool (*available)(int index));

LoopMode* DoFlyMode();
// Keep counter A (shared by "DoFly", "World" and "DoFlyObj") and the flags the
// tests look at.
int32_t DoFlyKeepA();
bool DoFlyFlying();
const DoFlyStart& DoFlyCurrentStart();
WorldObject* DoFlyPlane();
// The flight's camera object (the listener of the sounds), or null.
WorldObject* DoFlyCamera();

// Back to the state at program start (tests).
void DoFlyReset();
// The name of a flying screen size (index 0-3), "" outside.
const char* FlyScreenSizeName(int index);
