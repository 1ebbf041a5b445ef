// The "Camera" loop client of the in-flight mode: the keys that choose the
// view mode, the object looked at or from, the cockpit view cycle and the
// text band, the views remembered between flights, and the view stress.
#pragma once
#include <cstdint>

struct LoopClient;
struct WorldObject;

int16_t CameraClientEnter(LoopClient* client);
int16_t CameraClientExit(LoopClient* client);

void CameraSelectMode(uint16_t key, int mode);
void CameraPick(int data);
void CameraCycleView(int step);
void CameraStressToggle();
void CameraStressStep(void* data);
// The next object of a kind (0 aircraft, 1 last heard on the radio, 2 large
// scenery, 3 beacon, 4 debris, 5 tower) outward from `current` in distance
// from the player's aircraft, wrapping to the nearest.
WorldObject* CameraFindNext(WorldObject* current, int kind);

// The remembered views (for tests): 0 outside, 1 inside.
int CameraViewClass();
int CameraViewMode(int viewClass);
int CameraPickKind();
int CameraFrontPanel();
void CameraClientReset();

// What the picking searches: scenery objects near a point (large objects and
// towers), and the aircraft last heard on the player's frequency.
void TerrainQueryObjects(const float centre[3], float radius,
                         void (*found)(WorldObject* object, void* data), void* data);
WorldObject* RadioTrafficViewTarget();
