// What the camera reads of the game: the local player, the aircraft's head,
// viewpoints and targets, towers and wind socks, labels and session options.
#include <cstring>

#include "0film/0film.h"
#include "0vga/0vga.h"
#include "3camera/3camera.h"
#include "4graf2d/4graf2d.h"
#include "5mfd/5mfd.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5playcb/5playcb.h"
#include "5session/5pending.h"
#include "5radio/5radio.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5weapon/5weapon.h"

namespace {

Task* Player() { return TaskFindPlayer(TaskLocalMachine); }

Task* Valid(TaskHandle h) { return TaskHandleValid(&h) ? TaskHandleGet(&h) : nullptr; }

bool Aircraft(Task* t, CameraAircraft* out) {
  AircraftData* d = PlaneData(t);
  if (!d || !d->planeType) return false;
  const PlaneType* type = d->planeType;
  out->head = &d->head;
  for (int i = 0; i < kCameraViewpoints && i < kPlaneViewCount; ++i) {
    const PlaneView& v = type->views[i];
    out->viewpoints[i] = CameraViewpoint{{v.x, v.y, v.z}, v.a, v.b, v.n};
  }
  out->rearOffset = type->spareVector;
  out->fixedOffset[0] = type->cameraPoints[0];
  out->fixedOffset[1] = type->cameraPoints[1];
  out->loadFactor = d->body.gLoad;
  out->nightVision = d->nightVision;
  out->craft = type->craft;
  out->lastWeapon = Valid(d->lastWeapon);
  // The lock of the radar is the aircraft's current target until the weapon
  // modes exist.
  out->currentTarget = Valid(d->radar.lock);
  return true;
}

void Reset(Task* t) {
  if (AircraftData* d = PlaneData(t)) PlaneResetViewState(d);
}

bool NoShaking() { return SessionGet() && SessionGet()->isNoCameraShaking; }
bool NoHeadTilting() { return SessionGet() && SessionGet()->isNoHeadTilting; }
int32_t GameMode() { return SessionGet() ? SessionGet()->gameMode : 0; }
bool Dropdown() { return PlayMenuOpen(); }
bool Grab() { return ScreenGrabActive(); }
int32_t WingmanSlots() { return CrewWingmanCount(); }
Task* WingmanTask(int32_t slot) { return CrewWingmanTask(slot); }
const char* Name(const Task* t) { return TaskDisplayName(t); }
int32_t Colour(const Task* t) { return TaskLabelColour(t, 0); }

Graf2dContext Screen() {
  return Graf2dScreenContext(VideoBuffer(), VideoWidth(), VideoHeight(), VideoPitch());
}

// Called inside the world pass, which holds the back buffer locked.
void Text(const char* text, double x, double y, int32_t colour) {
  if (!VideoBuffer()) return;
  TextDrawScaled(Screen(), text, x, y, colour, 0);
}

double Width(const char* text) {
  const int32_t w = VideoWidth();
  if (w <= 0) return 0.0;
  return double(TextWidth(Screen(), text)) / w;
}

}  // namespace

void PlayerCameraInstall() {
  CameraHooks h{};
  h.aircraft = &Aircraft;
  h.resetViewState = &Reset;
  h.player = &Player;
  h.noShaking = &NoShaking;
  h.noHeadTilting = &NoHeadTilting;
  h.gameMode = &GameMode;
  h.dropdownOpen = &Dropdown;
  h.screenGrab = &Grab;
  h.towerNearest = &TowerFindNearest;
  h.windNearest = &WindFindNearest;
  h.wingmanCount = &WingmanSlots;
  h.wingmanTask = &WingmanTask;
  // F9 and F10 browse the weapons flying at and from the player.
  h.weaponTargetId = &WeaponTargetId;
  h.weaponLauncherId = &WeaponLauncherId;
  h.displayName = &Name;
  h.labelColour = &Colour;
  h.text = &Text;
  h.textWidth = &Width;
  h.panelCoversView = &MfdPanelCoversView;
  h.glowOutsideView = &FlareSetViewAllowed;
  h.weather = &WeatherSetView;
  CameraSetHooks(&h);
}
