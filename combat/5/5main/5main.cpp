/*
 * Starts the game, connects its modules and runs the main loop. WinMain reads the command line,
 * opens the window, has GameModulesInstall hand function pointers between modules, and then
 * creates the root task from which play grows. Its loop passes window events to MainWndProc, which
 * sends focus changes to AppActivate and keys to the keyboard module, and runs a task frame when
 * no event is waiting. The active flag set in AppActivate decides whether frames run.
 */
#include "5menu/5arming.h"
#include "5menu/5menuint.h"
#include "5menu/5menu.h"
#include "5menu/5planner.h"
#include "5weaptype/5weaptype.h"
#include "5main/5main.h"

#include "0file/0file.h"
#include "0film/0film.h"
#include "0kbd/0kbd.h"
#include "0movie/0movie.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "2world/2world.h"
#include "3colour/3colour.h"
#include "3dfx/3dfx.h"
#include "3view/3view.h"
#include "3sky/3sky.h"
#include "3terrain/3terrain.h"
#include "5chaff/5chaff.h"
#include "5com/5com.h"
#include "5explode/5explode.h"
#include "5flare/5flare.h"
#include "5gun/5gun.h"
#include "5weapon/5weapon.h"
#include "5dropdown/5dropdown.h"
#include "5hud/5hud.h"
#include "5hudstatus/5hudstatus.h"
#include "5mfd/5mfd.h"
#include "5plot/5plot.h"
#include "5line/5line.h"
#include "5marker/5marker.h"
#include "5netcomm/5netcomm.h"
#include "5tobject/5tobject.h"
#include "5sensor/5planesensor.h"
#include "5station/5station.h"
#include "5tower/5tower.h"
#include "5vehicle/5vehicle.h"
#include "5windsock/5windsock.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5playcb/5playcb.h"
#include "5route/5route.h"
#include "5session/5pending.h"
#include "5session/5root.h"
#include "5tasktype/5tasktype.h"
#include "5session/5session.h"
#include "platform/window.h"

namespace {

// While the game is in the background nothing runs; it waits this long for
// the next event at a time instead of spinning on an empty queue.
constexpr uint32_t kInactiveWaitMs = 50;

}  // namespace

// Leaving closes the video, so coming back must set a mode again: the session's own, or 640 by 480
// with a full redraw while a menu is up. Nothing is restored when AppTakeFirstActivation returns
// true, when there is no session, or when neither DirectDraw nor Glide is open.
void AppActivate(bool active) {
  AppSetActive(active);
  if (!active) {
    VideoClose();
    return;
  }
  if (AppTakeFirstActivation()) return;
  Session* s = SessionGet();
  if (!s || (!VideoDirectDraw() && !VideoGlideOpen())) return;
  if (!MenuTaskActive()) {
    DisplayModeApply(s->nCurrentScreenMode, s->isScreenHalfSize, s->isScreenEveryLine,
                     s->isPageFlip);
  } else {
    VideoSetMode(VideoModeFind(640, 480), 1, 0, 0, 0);
    MenuTaskRedrawAll();
  }
}

// Also serves as the movie player's dispatcher. Quit has no case here; the loop in WinMain tests
// for it before calling.
void MainWndProc(const platform::Event& event) {
  switch (event.type) {
    case platform::EventType::CloseRequest:
      MainWindowDestroy();
      break;
    case platform::EventType::Activate:
      AppActivate(true);
      break;
    case platform::EventType::Deactivate:
      KbdWindowEvent(event);  // keys let go in the background never come up
      AppActivate(false);
      break;
    case platform::EventType::KeyDown:
    case platform::EventType::KeyUp:
      KbdWindowEvent(event);
      break;
    default:
      break;
  }
}

void GameModulesInstall() {
  // Static, so that the pointer handed over stays valid after this function returns.
  static const GameHooks game{&TaskDefsLoad, &WorldRootTaskInit, &PlayGetTask, &PlayStart, &NetTaskInit,
                              &TracerTaskInit};
  GameSetHooks(&game);
  MenuInstall();
  static const ClusterHooks clusters{&EnemyNearPoint, &PlayFastForward};
  ClusterSetHooks(&clusters);
  PlannerSetClusterRules(&ClusterIsAvailable, &ClusterQuotaReached);
  PlannerSetSamRange([] { return WeaponTypeGet(8).maxRange; });
  // The route's fuel estimate starts from the player aircraft as it stands.
  PlannerSetFuelSource([] {
    Task* player = TaskFindPlayer(TaskLocalMachine);
    const AircraftData* d = player ? PlaneData(player) : nullptr;
    // Without a player aircraft, or with one that has no type, the planner gets 1e12 of fuel burnt
    // at 1 an hour, which in practice does not run out.
    if (!d || !d->planeType) return PlannerFuel{1e12, 1.0, 0.0, 1.0};
    return PlannerFuel{d->fuel, d->planeType->fuelPerHour, StoresWeight(&d->stores), ArmingMaximumLoad()};
  });
  // The arming screen loads the player aircraft's stores and fuel.
  static const ArmingAircraftHooks arming{
      [](Task* t) -> const PlaneType* {
        // The aircraft data is looked up at each call and may be null: this hook then returns
        // null, and the three after it do nothing.
        const AircraftData* d = PlaneData(t);
        return d ? d->planeType : nullptr;
      },
      [](Task* t, int32_t slot) {
        if (AircraftData* d = PlaneData(t)) StoresClearSlot(&d->stores, slot);
      },
      [](Task* t, int32_t slot, int32_t key) {
        if (AircraftData* d = PlaneData(t)) StoresLoad(t, &d->stores, slot, key);
      },
      [](Task* t, double kg) {
        if (AircraftData* d = PlaneData(t)) d->fuel = kg;
      }};
  ArmingSetAircraftHooks(&arming);
  DebriefingSetOutcomeSource(&ScenarioCheckEnd);
  PlayerTaskTypesInstall();
  ComputerPilotsInstall();
  PlayerCameraInstall();
  WorldHooks world{};
  // Read at call time, so the answer follows the current session; it is 0 when there is none.
  world.currentScenario = [] {
    const Session* s = SessionGet();
    return s ? s->nCurrentScenario : 0;
  };
  world.skyInit = &SkyTaskInit;
  world.sceneInit = &SunGlowTaskInit;
  world.starsInit = &StarsTaskInit;
  WorldSetHooks(&world);
  ColourInstallHooks();
  // Movies hand the window events they take to the window handler.
  MovieSetDispatch(&MainWndProc);
  TerrainInstallHooks();
  TerrainObjectsInstall();
  ExplodeTaskTypesInstall();
  TerrainObjectsInstallTask();
  WindSockTaskTypesInstall();
  MarkerTaskTypesInstall();
  LineTaskTypesInstall();
  TowerTaskTypesInstall();
  VehicleTaskTypesInstall();
  StationTaskTypesInstall();
  WeaponModuleInstall();
  PlaneSensorsInstall();
  ChaffTaskTypesInstall();
  FlareTaskTypesInstall();
  TrailsInstall();
  HudInstall();
  HudStatusInstall();
  PlotSetRangeBar(&MfdWeaponRangeBar);
  static const PlayOverlayHooks overlay{&DropdownTaskInit, &DropdownIsOpen,
                                        &HudMinimalStatusOverlay};
  PlaySetOverlayHooks(&overlay);
  ComInstall();
  ModelSetLightPointDraw(&LightPointShow);
  GlowInstallHooks();
  GlideInstall();
  ViewSetGlideWorldPass(&GlideLoadTextures);
}

int WinMain(void* instance, void*, char* commandLine, int) {
  // Paired with AutoRunPolicyRestore before each return below; a new way out needs the same call.
  AutoRunPolicySave();
  if (commandLine) StrUpper(commandLine);
  if (!ParseCommandLine(commandLine)) {
    // A lobby start without its six numbers: nothing to do. Reported as a
    // failure, without a window or a message.
    AutoRunPolicyRestore();
    return 1;
  }
  // The platform has no screen saver to hold off, and one kind of window.
  if (!CreateMainWindow(instance, "ZFK", "GAME", IsFullScreen())) {
    AutoRunPolicyRestore();
    return 1;
  }

  // Hooks and task types are installed before the root task is created, so tasks started under it
  // find them in place.
  GameModulesInstall();
  TaskPoolInit();
  TaskCreate(nullptr, &GameRootInit, 2000, 0);

  // Events come first: a handled event goes back to the top, so a frame runs only once the queue
  // is empty. In the background the loop waits up to 50 ms for an event and, if none comes, goes
  // round again without a frame.
  for (;;) {
    platform::Event event;
    bool got = platform::PollEvent(event);
    if (!got && !AppIsActive()) got = platform::WaitEvent(event, kInactiveWaitMs);
    if (got) {
      if (event.type == platform::EventType::Quit) {
        TaskEnd(GameRootTask());
        break;
      }
      MainWndProc(event);
      continue;
    }
    if (!AppIsActive()) continue;
    // The second way to finish: once the tasks have ended and the pool is empty, the loop stops
    // without a Quit event.
    if (TaskPoolEmpty()) break;
    TaskRunFrame();
  }

  MainWindowRelease();
  AutoRunPolicyRestore();
  return 0;
}
