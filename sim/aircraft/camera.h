// The camera controller: the component (slot 3 of the camera object) that
// places the viewer every frame in one of thirteen view modes, following a
// source object and looking at a target object, turned by the view controls.
#pragma once
#include <cstdint>

#include "aircraft/viewkeys.h"
#include "world/objfact.h"
#include "world/objpos.h"

constexpr int kCamModes = 13;
constexpr int kTrailEntries = 64;
constexpr double kTrailSpacing = 0.03125;  // seconds between two trail entries

// Mode 8's history of the source's transforms (newest first, going older by
// increasing index modulo 64).
struct TrailHistory {
  struct Entry {
    float m[3][3];
    float p[3];
  } entry[kTrailEntries];
  double time[kTrailEntries];
  int32_t newest;
};

struct CameraController;

// The camera interface, behind the four component-base entries.
struct CamOps {
  ObjCompOps base;
  float (*CamGetScale)(ObjComponent* camera);
  void (*CamSetScale)(ObjComponent* camera, float scale);
  uint8_t (*CamGetMode)(ObjComponent* camera);
  void (*CamSetMode)(ObjComponent* camera, uint8_t mode);
  ObjPosStatic* (*CamGetSource)(ObjComponent* camera);
  void (*CamSetSource)(ObjComponent* camera, ObjPosStatic* source);
  ObjPosStatic* (*CamGetTarget)(ObjComponent* camera);
  void (*CamSetTarget)(ObjComponent* camera, ObjPosStatic* target);
  void (*CamUpdate)(ObjComponent* camera);
  const float (*(*CamGetViewMatrix)(ObjComponent* camera))[3];
};

struct CameraController {
  ObjComponent base;
  float scale;
  uint8_t mode;
  uint32_t sourceId;
  uint32_t targetId;
  float orbitDistSource;
  float orbitDistTarget;
  float circleRate;  // turns per second
  float circleDist;
  float overheadHeight;
  float chaseDist;
  float flybyTimer;
  float trailDelay;
  float observerZoom;
  float sourceRadius;
  int16_t circleAngles[3];
  int16_t orbitAngles[3];
  int16_t chaseAngles[3];
  float freeMatrix[3][3];
  float observerPoint[3];
  float (*viewMatrix)[3];
  TrailHistory* history;
  CameraProvider provider;
  ViewInputRecord viewInput[kCamModes];
};

ObjComponent* CameraControllerCreate(WorldObject* object, CameraProvider provider);

float CamGetScale(ObjComponent* camera);
void CamSetScale(ObjComponent* camera, float scale);
uint8_t CamGetMode(ObjComponent* camera);
void CamSetMode(ObjComponent* camera, uint8_t mode);
ObjPosStatic* CamGetSource(ObjComponent* camera);
void CamSetSource(ObjComponent* camera, ObjPosStatic* source);
ObjPosStatic* CamGetTarget(ObjComponent* camera);
void CamSetTarget(ObjComponent* camera, ObjPosStatic* target);
void CamUpdate(ObjComponent* camera);
const float (*CamGetViewMatrix(ObjComponent* camera))[3];

// The current camera controller, kept by the in-flight set-up (null outside a flight).
ObjComponent* CameraCurrent();
void CameraSetCurrent(ObjComponent* camera);
// The 3D view's per-frame hook: steps the current camera before drawing.
void CameraViewUpdate();

// What the camera reads of the flight keys' joystick (kept by the physics client).
struct CamStickState {
  bool button1, button2;
  float axis1, axis2;  // -1 .. 1
};
CamStickState PhysicsStickState();
