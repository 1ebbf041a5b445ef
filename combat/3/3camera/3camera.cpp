// The camera task, its record, the shake and the hand-over to the view.
#include "3camera/3camera.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "0active/0active.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "1model/1pbo.h"
#include "2world/2world.h"
#include "3view/3modeldraw.h"
#include "3view/3view.h"

int32_t WingmanBrowseIndex = 0;
int32_t CockpitPointer[2] = {0, 0};

const char* const ViewModeNames[kViewModes] = {
    "Forward",   "Virtual",   "Virtual Padlock", "External",     "Static",
    "Chase",     "Back",      "Fixed",           "Satellite",    "Air Flyby",
    "Ground Flyby", "Padlock", "Free"};
const char* const BrowseSetNames[kBrowseSets] = {
    "Player",          "Player",          "Player",          "Browse Wingmen",
    "Browse Planes",   "Browse Vehicles", "Browse Generic",  "Browse Incoming",
    "Browse Outgoing", "Player",          "Player Target",   ""};

namespace {

CameraState g_camera{};
// Waits here until CameraTaskInit puts it into the record. CameraTaskDestroy clears it, so a new
// camera task needs another CameraSetView first.
ViewState* g_pendingView = nullptr;
CameraHooks g_hooks{};
int32_t (*g_height)(int32_t, int32_t, int32_t) = nullptr;

constexpr double kExternalPitch = -0.38397243544;
constexpr int32_t kLabelTicks = 90;
constexpr int32_t kLabelColour = 131;

const char* const kSideNames[10] = {"Undefined", "Neutral", "Civilian", "Friendly", "Secret",
                                    "Normal",    "Enemy",   "Secondary", "Primary", "Missile"};

bool Valid(TaskHandle* h) { return TaskHandleValid(h); }

std::string Label(const Task* t) {
  const char* name = g_hooks.displayName ? g_hooks.displayName(t) : "";
  const bool networkGame = g_hooks.gameMode && g_hooks.gameMode() == 2;
  // Sides 3 and 5, and every side in a network game, show the bare name; side 6 puts "Enemy"
  // before it. The test for 10 and up also keeps the index inside kSideNames.
  if (t->side == 5 || t->side == 3 || networkGame || t->side >= 10) return name ? name : "";
  return std::string(kSideNames[t->side]) + " " + (name ? name : "");
}

int32_t LabelColour(const Task* t) { return g_hooks.labelColour ? g_hooks.labelColour(t) : kLabelColour; }

double TextWidth(const std::string& s) { return g_hooks.textWidth ? g_hooks.textWidth(s.c_str()) : 0.0; }

void Text(const std::string& s, double x, double y, int32_t colour) {
  if (g_hooks.text) g_hooks.text(s.c_str(), x, y, colour);
}

void Trace(const CameraState* c) {
  if (!GameTraceOn()) return;
  TaskHandle f = c->followed, p = c->partner;
  const Task* ft = TaskHandleGet(&f);
  const Task* pt = TaskHandleGet(&p);
  GameTrace("camera",
            "mode %d set %d followed %d partner %d at %.0f %.0f %.0f forward %.3f %.3f %.3f "
            "night %d shake %.3f",
            c->viewMode, c->browseSet, ft ? ft->id : -1, pt ? pt->id : -1, c->position.x,
            c->position.y, c->position.z, c->orientation.m[2][0], c->orientation.m[2][1],
            c->orientation.m[2][2], c->nightVision, c->shakeAmplitude);
}

}  // namespace

void CameraSetHooks(const CameraHooks* hooks) { g_hooks = hooks ? *hooks : CameraHooks{}; }
const CameraHooks& CameraGetHooks() { return g_hooks; }
void CameraSetHeightSource(int32_t (*height)(int32_t, int32_t, int32_t)) { g_height = height; }
void CameraSetView(ViewState* view) { g_pendingView = view; }

CameraState* CameraGet(int32_t) { return &g_camera; }

void CameraInit(CameraState* c, ViewState* view) {
  // These three outlive the wipe below: the shake noise carries on from its old values, and
  // modeTick stays until CameraSetMode stamps it anew.
  const int32_t modeTick = c->modeTick;
  const double n1 = c->shakeNoise1, n2 = c->shakeNoise2;
  *c = CameraState{};
  c->modeTick = modeTick;
  c->shakeNoise1 = n1;
  c->shakeNoise2 = n2;
  TaskHandleClear(&c->followed);
  TaskHandleClear(&c->partner);
  c->view = view;
  MatIdentity(c->orientation);
  c->fieldOfView = 768.0;
  c->external = CameraOrbit{kExternalPitch, 0.0, 3.0, 0.0, 0.0, 0.0};
  c->still = c->external;
  c->chaseDistance = 3.0;
  c->satelliteHeight = 10.0;
  c->padlockDistance = 1.8;
  c->freeSpeed = 4.0;
}

// The forward view is entered even without a player; while the followed handle is not valid,
// CameraUpdate falls back to the static view at followedLast.
void CameraFollowPlayer(CameraState* c) {
  Task* player = g_hooks.player ? g_hooks.player() : nullptr;
  TaskHandleSet(&c->followed, player);
  if (!player) TaskHandleClear(&c->followed);
  CameraSetMode(c, VIEW_FORWARD, 0);
}

void CameraTaskInit(Task* task) {
  task->run = &CameraUpdate;
  task->destroy = &CameraTaskDestroy;
  task->draw = &CameraDraw;
  // CameraInit wipes the record, so it must run before CameraFollowPlayer sets the followed task,
  // which in turn gives the box its first position.
  CameraInit(&g_camera, g_pendingView);
  CameraFollowPlayer(&g_camera);
  ActiveBoxAdd(&task->activeBox);
  task->activeBox.radius = 500000.0;
  // The box starts where the camera starts, not at the world's origin, so
  // that nothing far from the player wakes for the first tick.
  if (Task* f = TaskHandleGet(&g_camera.followed)) task->activeBox.position = f->position;
  task->reserved = 1;
}

void CameraTaskDestroy(Task* task) {
  if (task->reserved) ActiveBoxRemove(&task->activeBox);
  task->reserved = 0;
  if (g_camera.view == g_pendingView) g_camera.view = nullptr;
  g_pendingView = nullptr;
}

// A mode out of range changes nothing. The set is stored unchecked and must lie in 0 to 11, as
// CameraDraw indexes BrowseSetNames with it. The fields are written before the enter function
// runs, so that it sees the new mode.
void CameraSetMode(CameraState* c, int32_t mode, int32_t set) {
  if (mode < 0 || mode >= kViewModes) return;
  c->browseSet = set;
  c->viewMode = mode;
  c->modeTick = SchedTicksRun;
  ViewModeTable[mode].enter(c);
}

void CameraModeUpdate(CameraState* c) {
  if (c->viewMode >= 0 && c->viewMode < kViewModes) ViewModeTable[c->viewMode].update(c);
}

void CameraApply(CameraState* c) {
  // Maps 0 to -1 and 32767 to 1. Each noise value then becomes the mean of its old value and the
  // new sample, which smooths the jitter.
  const double a = CRand() * 6.103701895199438e-05 - 1.0;
  const double b = CRand() * 6.103701895199438e-05 - 1.0;
  c->shakeNoise1 = 0.5 * c->shakeNoise1 + 0.5 * a;
  c->shakeNoise2 = 0.5 * c->shakeNoise2 + 0.5 * b;
  Matrix shake;
  if (g_hooks.noShaking && g_hooks.noShaking()) {
    MatIdentity(shake);
  } else {
    const double s = c->shakeAmplitude * 0.02;
    MatFromAngles(shake, c->shakeNoise2 * s, c->shakeNoise1 * s, 0.0);
  }
  if (c->view) {
    // The shake goes into the view's matrix only; c->orientation stays unshaken, so the jitter
    // does not pile up from call to call.
    MatMultiply(c->view->orientation, c->orientation, shake);
    c->view->position = c->position;
    c->view->fieldOfView = c->fieldOfView;
  }
  // Used up by this call: a shake lasts only while the amplitude is set again before each
  // CameraApply.
  c->shakeAmplitude = 0.0;
}

void CameraShakeFromLoad(CameraState* c, double g) {
  double amplitude = 0.0;
  if (g > 7.0) amplitude = (g - 7.0) * 0.1;
  if (g < -3.0) amplitude = (-3.0 - g) * 0.05;
  if (amplitude < 0.0) amplitude = 0.0;
  if (amplitude > 1.0) amplitude = 1.0;
  if (!SchedIsRunning()) amplitude = 0.0;
  c->shakeAmplitude = amplitude;
}

// Shaking starts at a speed of about 1852, where v is 1; a v of 1.5 gives 0.25, and 3 or more the
// full 1. Below the start an amplitude already set is kept, unless the scheduler is stopped.
void CameraShakeFromSpeed(CameraState* c) {
  const double v = VecLength(c->velocity) * 0.00054;
  if (v > 1.0) {
    double amplitude = (v - 1.0) * 0.5;
    if (amplitude > 1.0) amplitude = 1.0;
    if (amplitude < 0.0) amplitude = 0.0;
    c->shakeAmplitude = amplitude;
  }
  if (!SchedIsRunning()) c->shakeAmplitude = 0.0;
}

int32_t CameraGroundHeight(double x, double y) {
  const auto trunc = [](double v) {
    // Clamped first, because converting a double outside the int32_t range is undefined.
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
  };
  return (g_height ? g_height : &WorldHeightAt)(trunc(x), trunc(y), 0);
}

int32_t CameraKeepAboveGround(Vec* p) {
  const int32_t h = CameraGroundHeight(p->x, p->y);
  // z points down, so a larger z is lower. Over ground at 0 the limit is -200: a point at -50 is
  // lifted to -200 and 1 returned, while one at -300 is left alone.
  if (p->z > double(h) - 200.0) {
    p->z = double(h) - 200.0;
    return 1;
  }
  return 0;
}

void CameraAimPoint(Vec* out, Task* t) {
  if (t->listMask & (1u << 3)) {
    CameraAircraft a{};
    const bool network = g_hooks.gameMode && g_hooks.gameMode() == 2;
    // Only craft 2 outside a network game aims at the model's reference point; other aircraft, and
    // those the hook finds no record for, use the task's position.
    if (!network && g_hooks.aircraft && g_hooks.aircraft(t, &a) && a.craft == 2) {
      ModelRefPointWorld(out, t);
      return;
    }
    *out = t->position;
    return;
  }
  if (t->listMask & (1u << 8)) {
    *out = t->position;
    return;
  }
  if (t->model) {
    ModelRefPointWorld(out, t);
    return;
  }
  *out = t->position;
}

void CameraPublish(CameraState* c) {
  if (g_hooks.weather) g_hooks.weather(c->velocity, c->orientation, c->nightVision);
}

// The order matters: the handles are refreshed and a lost task is dealt with before the keys and
// the mode's update run, and the box, weather and trace come last so that they get this tick's
// pose.
void CameraUpdate(Task* task) {
  CameraState* c = &g_camera;
  // 1.
  Task* player = g_hooks.player ? g_hooks.player() : nullptr;
  // 2.
  TaskHandleRefresh(&c->followed);
  TaskHandleRefresh(&c->partner);
  const bool followed = Valid(&c->followed);
  const bool partner = Valid(&c->partner);
  // 3.
  if (c->viewMode != VIEW_STATIC && c->viewMode != VIEW_FREE) {
    const Vec* at = nullptr;
    // A lost partner counts only in the padlock view, and only if the followed task is still
    // there.
    if (!followed) at = &c->followedLast;
    else if (c->viewMode == VIEW_PADLOCK && !partner) at = &c->partnerLast;
    if (at) {
      // The static view takes over the external orbit's angles and distance; these and the point
      // are set before CameraSetMode runs the enter function.
      c->still.pitch = c->external.pitch;
      c->still.heading = c->external.heading;
      c->still.distance = c->external.distance;
      c->still.zoomRate = c->external.zoomRate;
      c->staticPoint = *at;
      CameraSetMode(c, VIEW_STATIC, 11);
    }
  }
  // 4.
  if (Task* f = TaskHandleGet(&c->followed); f && Valid(&c->followed)) c->followedLast = f->position;
  // Written only while the task is valid, so that after its loss the last known position remains
  // for step 3 of a later tick.
  if (Task* p = TaskHandleGet(&c->partner); p && Valid(&c->partner)) c->partnerLast = p->position;
  // 5.
  CameraKeys(c, player);
  // 6.
  CameraModeUpdate(c);
  // 7.
  c->nightVision = 0;
  // Worked out after the keys and the mode's update, so that a change of view or task counts in
  // the same tick. A task with bit 8 gets 1 in the forward view only; one with bit 3 takes the
  // aircraft's value in modes 0 to 2.
  if (Task* f = Valid(&c->followed) ? TaskHandleGet(&c->followed) : nullptr) {
    if ((f->listMask & (1u << 8)) && c->viewMode == VIEW_FORWARD) {
      c->nightVision = 1;
    } else if ((f->listMask & (1u << 3)) && c->viewMode <= VIEW_VIRTUAL_PADLOCK) {
      CameraAircraft a{};
      if (g_hooks.aircraft && g_hooks.aircraft(f, &a)) c->nightVision = a.nightVision;
    }
  }
  if (c->view) c->view->nightVision = c->nightVision;
  // 8.
  task->activeBox.position = c->position;
  // 9.
  CameraPublish(c);
  Trace(c);
}

void CameraDraw(Task*) {
  CameraState* c = &g_camera;
  if (g_hooks.screenGrab && g_hooks.screenGrab()) return;
  if (g_hooks.dropdownOpen && g_hooks.dropdownOpen()) return;
  if (SchedTicksRun - c->modeTick < kLabelTicks) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %s", BrowseSetNames[c->browseSet], ViewModeNames[c->viewMode]);
    Text(text, 0.03125, 0.03125, kLabelColour);
  }
  Task* f = Valid(&c->followed) ? TaskHandleGet(&c->followed) : nullptr;
  Task* p = Valid(&c->partner) ? TaskHandleGet(&c->partner) : nullptr;
  if (c->viewMode == VIEW_PADLOCK) {
    if (!f || !p) return;
    Task* eye = c->padlockSwapped ? p : f;
    Task* target = c->padlockSwapped ? f : p;
    const std::string e = Label(eye), t = Label(target);
    // Laid out leftwards from the right edge: with widths 0.1, 0.02 and 0.1 the target starts at
    // 0.86875, the dash at 0.84875 and the eye at 0.74875, so the eye's name is read first.
    double x = 0.96875 - TextWidth(t);
    Text(t, x, 0.03125, LabelColour(target));
    x -= TextWidth(" - ");
    Text(" - ", x, 0.03125, kLabelColour);
    x -= TextWidth(e);
    Text(e, x, 0.03125, LabelColour(eye));
    return;
  }
  Task* player = g_hooks.player ? g_hooks.player() : nullptr;
  if (f && f != player) {
    const std::string l = Label(f);
    Text(l, 0.96875 - TextWidth(l), 0.03125, LabelColour(f));
  }
}
