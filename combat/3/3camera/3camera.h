// The camera: one task, run every tick before the 3D view, that decides from
// where and in which direction the view draws the world. It reads the view
// keys, lets the current view mode place the eye (thirteen modes: three
// cockpit views and ten outside cameras), shakes the result and hands pose,
// field of view and night vision to the view. Its draw callback writes the
// mode and followed-task labels. There is exactly one camera record.
//
// What the camera needs of the game above it (the player's aircraft, its head
// and viewpoints, the towers, wingmen, weapons, labels and session options)
// comes through CameraHooks, installed by the game. Main thread only.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0task/0task.h"

struct ViewState;

// The pilot's head, kept in the aircraft's record. Angles in half-turns.
struct HeadState {
  double look1, look2;  // pitch (negative looks up) and yaw (positive looks right)
  double rate1, rate2;
  double tilt1, tilt2, tilt3;  // radians
  Vec tiltInput;               // written by the flight model
  int32_t slewing;
  double slewTarget1, slewTarget2;
  double snapBlend;
  int32_t snapIndex, snapReached, lastSnap;
  Vec headOffset;
  double snapAngle1, snapAngle2;
  Vec headPosition;
  uint8_t lookControls[5];  // left, right, down, up, centre
};

// One of the ten look directions of a plane type.
struct CameraViewpoint {
  Vec eye;             // aircraft axes, world units
  double pitch, yaw;   // half-turns
  int32_t startBlend;
};
constexpr int kCameraViewpoints = 10;

// What the camera reads of an aircraft.
struct CameraAircraft {
  HeadState* head;
  CameraViewpoint viewpoints[kCameraViewpoints];
  Vec rearOffset;
  Vec fixedOffset[2];
  double loadFactor;
  int32_t nightVision;
  int32_t craft;
  Task* lastWeapon;     // valid last launched weapon, or null
  Task* currentTarget;  // the aircraft's current target, or null
};

struct CameraHooks {
  // False when the task is no aircraft with a record.
  bool (*aircraft)(Task* task, CameraAircraft* out);
  // Resets the aircraft's view state (the head included).
  void (*resetViewState)(Task* task);
  Task* (*player)();  // the local player's task
  bool (*noShaking)();
  bool (*noHeadTilting)();
  int32_t (*gameMode)();  // 2: a network game
  bool (*dropdownOpen)();
  bool (*screenGrab)();
  Task* (*towerNearest)(const Task* task);
  Task* (*windNearest)(const Task* task);
  int32_t (*wingmanCount)();
  Task* (*wingmanTask)(int32_t slot);
  int32_t (*weaponTargetId)(Task* weapon);
  int32_t (*weaponLauncherId)(Task* weapon);
  const char* (*displayName)(const Task* task);
  int32_t (*labelColour)(const Task* task);
  // Text on the whole screen at (x, y) as fractions; its width as a fraction.
  void (*text)(const char* text, double x, double y, int32_t colour);
  double (*textWidth)(const char* text);
  // Tells the glow drawing whether an outside view is shown.
  void (*glowOutsideView)(int32_t outside);
  // The weather particles take the camera's velocity, orientation and night vision.
  void (*weather)(const Vec& velocity, const Matrix& orientation, int32_t nightVision);
  // True when the aircraft's cockpit displays draw a panel over the whole view
  // at a snap viewpoint, so that the world need not be drawn. Null: no panel
  // covers it, and the world is drawn in every snap.
  bool (*panelCoversView)(Task* aircraft);
};
// Null restores the defaults (no player, nothing found, no text).
void CameraSetHooks(const CameraHooks* hooks);
const CameraHooks& CameraGetHooks();

enum : int32_t {
  VIEW_FORWARD = 0,
  VIEW_VIRTUAL = 1,
  VIEW_VIRTUAL_PADLOCK = 2,
  VIEW_EXTERNAL = 3,
  VIEW_STATIC = 4,
  VIEW_CHASE = 5,
  VIEW_BACK = 6,
  VIEW_FIXED = 7,
  VIEW_SATELLITE = 8,
  VIEW_AIR_FLYBY = 9,
  VIEW_GROUND_FLYBY = 10,
  VIEW_PADLOCK = 11,
  VIEW_FREE = 12,
};
constexpr int kViewModes = 13;
constexpr int kBrowseSets = 12;

// Pitch, heading, distance factor and their three rates of an orbit.
struct CameraOrbit {
  double pitch, heading, distance, pitchRate, headingRate, zoomRate;
};

struct CameraState {
  int32_t viewMode;
  int32_t browseSet;
  int32_t modeTick;
  TaskHandle followed;
  TaskHandle partner;
  Vec velocity;
  Vec followedLast;
  Vec partnerLast;
  ViewState* view;
  Vec position;
  Matrix orientation;
  double fieldOfView;
  int32_t nightVision;
  Vec forwardEye;
  Vec virtualEye;
  CameraOrbit external;
  CameraOrbit still;
  Vec staticPoint;
  Vec chaseDirection, chaseUp;
  double chaseDistance, chaseZoomRate;
  int32_t fixedVariant;
  Vec airFlybyPoint;
  double airFlybyDistance;
  Vec groundFlybyPoint;
  double groundFlybyDistance;
  double satelliteHeight, satelliteZoomRate;
  double padlockDistance;
  int32_t padlockLift;
  int32_t padlockSwapped;
  int32_t padlockKeepAbove;
  Vec freeVelocity;
  double freePitch, freeHeading, freePitchRate, freeHeadingRate;
  double freeSpeed;
  double shakeNoise1, shakeNoise2;
  double shakeAmplitude;
};

extern int32_t WingmanBrowseIndex;
extern int32_t CockpitPointer[2];  // y, x

// The names of the modes and of the browse sets, as the label shows them.
extern const char* const ViewModeNames[kViewModes];
extern const char* const BrowseSetNames[kBrowseSets];

CameraState* CameraGet(int32_t index);
void CameraTaskInit(Task* task);
void CameraTaskDestroy(Task* task);
void CameraInit(CameraState* camera, ViewState* view);
void CameraFollowPlayer(CameraState* camera);
void CameraSetMode(CameraState* camera, int32_t mode, int32_t browseSet);
void CameraModeUpdate(CameraState* camera);
void CameraApply(CameraState* camera);
int32_t CameraKeepAboveGround(Vec* point);
void CameraAimPoint(Vec* out, Task* task);
void CameraShakeFromLoad(CameraState* camera, double load);
void CameraShakeFromSpeed(CameraState* camera);
void CameraPublish(CameraState* camera);
void CameraUpdate(Task* task);
void CameraDraw(Task* task);
// The view the play set-up made: the next CameraTaskInit drives it.
void CameraSetView(ViewState* view);
// The terrain height the camera keeps above; WorldHeightAt unless a test gives
// its own. Null restores it.
void CameraSetHeightSource(int32_t (*height)(int32_t x, int32_t y, int32_t layer));
// The layer-0 terrain height at a point (coordinates truncated toward zero).
int32_t CameraGroundHeight(double x, double y);

// The modes (3cammodes.cpp, 3cockpit.cpp).
using CameraModeFn = void (*)(CameraState* camera);
struct ViewModeEntry {
  CameraModeFn enter, update;
};
extern const ViewModeEntry ViewModeTable[kViewModes];
void ViewForwardEnter(CameraState* c);
void ViewForwardUpdate(CameraState* c);
void ViewVirtualEnter(CameraState* c);
void ViewVirtualUpdate(CameraState* c);
void ViewExternalEnter(CameraState* c);
void ViewExternalUpdate(CameraState* c);
void ViewStaticEnter(CameraState* c);
void ViewStaticUpdate(CameraState* c);
void ViewChaseEnter(CameraState* c);
void ViewChaseUpdate(CameraState* c);
void ViewBackEnter(CameraState* c);
void ViewBackUpdate(CameraState* c);
void ViewFixedEnter(CameraState* c);
void ViewFixedUpdate(CameraState* c);
void ViewSatelliteEnter(CameraState* c);
void ViewSatelliteUpdate(CameraState* c);
void ViewAirFlybyEnter(CameraState* c);
void ViewAirFlybyUpdate(CameraState* c);
void ViewGroundFlybyEnter(CameraState* c);
void ViewGroundFlybyUpdate(CameraState* c);
void ViewPadlockEnter(CameraState* c);
void ViewPadlockUpdate(CameraState* c);
void ViewFreeEnter(CameraState* c);
void ViewFreeUpdate(CameraState* c);

// Cockpit head movement (3cockpit.cpp).
void CameraSelectLookDirection(Task* aircraft, CameraAircraft* data, CameraState* camera,
                               int32_t direction);
void CameraHeadTrackTarget(Task* aircraft, CameraAircraft* data, CameraState* camera);
void CameraHeadSlew(HeadState* head);

// Keys and browse sets (3camkeys.cpp).
void CameraKeys(CameraState* camera, Task* player);
int32_t CameraBrowseByMask(CameraState* camera, uint32_t mask, int32_t direction,
                           int32_t rangeCheck);
int32_t CameraBrowseAccepts(Task* player, Task* task, uint32_t mask, int32_t rangeCheck);
int32_t CameraBrowseIncoming(CameraState* camera, int32_t direction);
int32_t CameraBrowseOutgoing(CameraState* camera, int32_t direction);
// The free-camera combination: Ctrl and Shift held while C is pressed. The
// range-lift combination: Shift and Alt held.
constexpr int32_t kFreeCameraKey = 0x2E;
constexpr int32_t kRangeLiftKeys[2] = {0x2A, 0x38};
