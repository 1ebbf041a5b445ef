// The simulator's hooks: the components are made in SimCreateObjects, the
// services kept in SimInit, the simulator brought up and taken down around
// the loop modes in SimMain, and the rest let go in SimTerm.
#include "shell/simhooks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "actmovie/actmovie.h"
#include "appcore/appcore.h"
#include "appcore/application.h"
#include "arq/arq.h"
#include "config/config.h"
#include "dev2d/gfx.h"
#include "dev2d/shot.h"
#include "dispdev/dispdev.h"
#include "g2/bmitem.h"
#include "g2/screen.h"
#include "gadget/gadget.h"
#include "shell/pagecursor.h"
#include "aircraft/viewkeys.h"
#include "atc/airportworld.h"
#include "gadget/hotkey.h"
#include "gadget/uievent.h"
#include "gameshel/gameshel.h"
#include "input/inglue.h"
#include "input/inputmgr.h"
#include "input/kbd.h"
#include "m3d/p3d.h"
#include "qm/dbglog.h"
#include "qm/message.h"
#include "qm/qmtimer.h"
#include "qmalloc/qmalloc.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "recorder/recorder.h"
#include "res/datapath.h"
#include "res/rescache.h"
#include "res/resacc.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "sound/mixer.h"
#include "standins/aircraft.h"
#include "atc/density.h"
#include "atc/random.h"
#include "standins/atc.h"
#include "audio/flsndmgr.h"
#include "aircraft/marquee.h"
#include "standins/audio.h"
#include "menus/mainmenu.h"
#include "menus/options.h"
#include "menus/uipoll.h"
#include "pilot/logbook.h"
#include "pilot/pilotinfo.h"
#include "pilot/quickflight.h"
#include "platform/files.h"
#include "standins/later.h"
#include "scenery/glow.h"
#include "terrain/trender.h"
#include "standins/world.h"
#include "widgets/widget.h"
#include "widgets/widgetset.h"

namespace {

constexpr int kMenuScreenMode = 46;

// State shared by the four hooks. The shell, device, input and application references are taken in
// SimInit and dropped in SimTerm; the sound manager is made in SimCreateObjects and already
// released in SimShutdown.
struct SimState {
  int argc = 0;
  char** argv = nullptr;
  uint8_t displayKind = 2;
  // Cleared for a playback, so that the recorded run's settings are not written over the user's
  // arl2.cfg.
  bool save = true;
  bool saveFailed = false;  // arl2.cfg could not be written at the end
  IGameShell* shell = nullptr;
  IDisplayDevice* device = nullptr;
  IInputManager* input = nullptr;
  IApplication* app = nullptr;
  FlightSoundManager* sound = nullptr;
  std::string language = "eng";
  // A negative slot means no open file; SimShutdown closes just the others and sets both back to
  // -1.
  int panelsSlot = -1;
  int modelsSlot = -1;
  int menuMode = kMenuScreenMode;
  gadget_root* root = nullptr;
  uint16_t widgetKeyColour = 0x03F2;
};
SimState g_sim;

bool Defined(const char* key) { return config_get_raw(key, nullptr, 0); }

// Gives each variable read from the file the same level, whatever its name.
int32_t LevelSix(const char*) { return kConfigLevelFile; }

int32_t ConfigInt(const char* key, int32_t fallback) {
  // The fallback is put in first and comes back when the store writes nothing over it.
  int32_t value = fallback;
  config_get_value(key, kConfigInt, &value);
  return value;
}

// The timer keeps this function for the whole run, so it has to answer 0 once SimTerm has released
// the shell and set the pointer to null.
uint32_t ShellClock() { return g_sim.shell ? g_sim.shell->GetTimeMsec() : 0; }

// The debug-break watcher reads the keys held down.
bool HeldKey(int virtualKey) {
  // Translates the two virtual keys the watcher is given, F12 to scan code 0x58 and F11 to 0x57.
  // Any other key gives 0 and counts as not held.
  uint8_t scan = virtualKey == 0x7B ? 0x58 : virtualKey == 0x7A ? 0x57 : 0;
  return scan && KbIsDown(scan);
}

// Closing the window would end the process inside the message pump and skip
// the shutdown, losing the option changes and the flight's log: the quit is
// refused and the loop modes are asked to end instead.
class QuitSink final : public IApplicationSink {
 public:
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    if (IsEqualGUID(iid, &IID_IUnknown)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The sink is a static object, so references are not counted and a release never destroys it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  int GetVersion() override { return 1; }
  int QueryQuit() override {
    LoopModeQuit(0);
    return 1;
  }
  void OnExit() override {}
  void OnModeChange(uint32_t) override {}
};
QuitSink g_quitSink;

bool KeyQuit(uint16_t, uint32_t, void*) {
  LoopModeQuit(0);
  return true;
}
bool KeyLeave(uint16_t, uint32_t, void*) {
  LoopModePop(0);
  return true;
}
bool KeyShotBmp(uint16_t, uint32_t, void*) {
  ScreenShotBmp(nullptr, "arl2");
  return true;
}

// Sets the pointer to null after the release, so a second call on it does nothing.
template <typename T>
void ReleaseIf(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// A word that is neither "+name", "-name", "/name" nor "name=value" sets
// nothing: it is said, so that "fly" for "+fly" does not pass unnoticed.
void ReportBareWords(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Empty words are passed over, and "name:value" is let through like "name=value".
    if (!arg || !*arg || arg[0] == '+' || arg[0] == '-' || arg[0] == '/' || std::strpbrk(arg, "=:")) continue;
    std::fprintf(stderr, "aerolune2: \"%s\" is not a switch (+%s defines it, %s=value gives it a value): ignored\n",
                 arg, arg, arg);
  }
}

}  // namespace

// Sets up the configuration first, since the checks, the recorder and the choice of components all
// read it. Refusals leave through FatalExit, so a return is always 0.
int SimCreateObjects(int argc, char** argv) {
  g_sim.argc = argc;
  g_sim.argv = argv;
  config_init();
  config_read_file("arl2.cfg", LevelSix);
  // Parsed after the file, so that a switch replaces the value stored in arl2.cfg.
  config_parse_args(argc, argv, nullptr);
  ReportBareWords(argc, argv);

  // The display and sound services answer for the system libraries they replace.
  DisplayAnnounceEntries();
  SoundAnnounceEntries();
  // Has to follow the two announcements: the check binds entries of dsound.dll and ddraw.dll, for
  // which the services answer.
  if (!DirectXCheck()) FatalExit(1, nullptr);
  if (!Defined("skip_mem_check") && !MemoryCheck()) FatalExit(1, nullptr);

  IAggregate* registry = AppCoreAggregate();
  char name[39] = "";
  // One byte of the zeroed buffer is held back as the terminator, leaving 38 characters for the
  // name. When both keys are set, recording wins over playback.
  if (config_get_raw("record", name, sizeof name - 1)) {
    RecorderCreate(registry, kRecorderRecord, nullptr, name, kRecorderKeep);
  } else if (config_get_raw("playback", name, sizeof name - 1)) {
    RecorderCreate(registry, kRecorderPlayback, nullptr, name, kRecorderKeep);
    g_sim.save = false;
  }
  config_sync_recording();
  if (!g_sim.save) {
    // The switches of this run override the recorded ones.
    config_unset("record");
    config_parse_args(argc, argv, nullptr);
  }
  g_sim.displayKind = Defined("debug") ? 3 : 2;

  // One reference to the application's IUnknown is passed as the outer object to the components
  // below, and is dropped when the last of them has been made.
  IUnknown* outer = AppQueryComponent(&IID_IUnknown);
  WinAppCreate(&IID_IWinApp, outer, registry, argc, argv, "Aerolune 2", nullptr);
  WinDisplayDeviceCreate(&IID_IDisplayDevice, outer, registry, g_sim.displayKind, 0);
  GameShellCreate(&IID_IGameShell, outer, registry, 0x4F, nullptr);
  InputManagerCreate(outer);
  InputLibrariesCreate(outer);
  ResRegister(outer);
  SharedCacheCreate();
  SharedCacheAttach(outer);
  MoviePlayerCreate(outer, 0);
  if (!Defined("noarq")) CreateAsyncReadQueue(outer);
  if (outer) outer->Release();

  // With "nosound" alone the manager is made but disabled; with "noai" as well none is made and
  // the pointer stays null, which later code has to test. "noai" alone leaves the sound on.
  bool nosound = Defined("nosound"), noai = Defined("noai");
  if (!nosound) {
    SoundManagerCreate(&g_sim.sound, 0);
  } else if (!noai) {
    // Silent, so that the radio traffic still runs.
    if (SoundManagerCreate(&g_sim.sound, 0) && g_sim.sound) g_sim.sound->SetEnabled(0);
  }
  return 0;
}

// Fetches the services that SimCreateObjects made and joins them to the timer, graphics, screen
// and loop modes. Each may come back null, which is why later uses test the pointer.
int SimInit() {
  g_sim.shell = AppQuery<IGameShell>(&IID_IGameShell);
  g_sim.device = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
  g_sim.app = AppQuery<IApplication>(&IID_IApplication);
  if (g_sim.app) g_sim.app->AdviseSink(&g_quitSink, nullptr);
  TimerInit();
  TimerSetShellClock(ShellClock);
  // The cast to 32 bits keeps a negative setting from turning into a huge 64-bit cap: -1 becomes
  // 4,294,967,295.
  uint64_t maximum = static_cast<uint32_t>(ConfigInt("maximum_cap", 28000000));
  uint64_t minimum = static_cast<uint32_t>(ConfigInt("minimum_cap", 13800000));
  MemCapStats stats{};
  MemGetCapStats(&stats);
  MemSetCap(SimClampCap(stats.cap, minimum, maximum));
  if (Defined("breakkey")) {
    DebugBreakSetKeySource(HeldKey);
    DebugBreakKeysStart(0x7B, 0x7A);  // F12 breaks, F11 stops
  }
  gd_set_display_binder(DisplayDeviceBind);
  GfxSetPortalInit(pt_init);
  GfxOpen();
  g_sim.input = AppQuery<IInputManager>(&IID_IInputManager);
  // The screen borrows these pointers and releases neither, so SimShutdown has to give up the mode
  // before SimTerm drops the references.
  ScreenAttach(g_sim.shell, g_sim.device, g_sim.displayKind);
  LoopModeUiHooks hooks{[] { ui_mouse_hide(nullptr); }, [] { ui_mouse_show(nullptr); }, ui_flush_events,
                        [] { ui_poll(); }};
  LoopModeSetUiHooks(hooks);
  ScreenSetCursorHook(PageCursorHook);
  return 0;
}

// The quit code of the loop modes is not passed on; the result is 1 just when the configuration
// could not be saved.
int SimMain(int, char**) {
  SimStartup();
  int32_t quitCode = 0;
  LoopModeRun(&quitCode);
  SimShutdown();
  return g_sim.saveFailed ? 1 : 0;
}

void SimTerm() {
  GfxClose();
  // The store may go just now: SimShutdown has already written it to disc.
  config_term();
  ReleaseIf(g_sim.shell);
  ReleaseIf(g_sim.input);
  ReleaseIf(g_sim.device);
  // The sink is taken off while the application reference is still held.
  if (g_sim.app) g_sim.app->UnadviseSink(&g_quitSink);
  ReleaseIf(g_sim.app);
}

// Runs in dependent order: notices while no mode is set yet, then the display mode, the resource
// paths and files, the user interface and the world, and last the first loop mode. SimMain enters
// the loop just after this returns.
void SimStartup() {
  KeyboardLocksSave();
  PerformanceNoticeShow();
  if (ConfigInt("defaultsim", 0) > 0) DefaultSimDialogShow();
  p3d_init(-1, -1, 255, -1, -1);
  qmd3d_install_canvas_prims();
  if (g_sim.input) JoystickSetup();
  ForceFeedbackInit(-1);
  ScreenSetMode(20, false);
  // The second mode set asks to keep the palette. The menu mode must be the one in force from here
  // on, as the depth and the screen size are read from it below.
  ScreenSetMode(kMenuScreenMode, true);
  g_sim.menuMode = kMenuScreenMode;
  // Both values are the same colour, full green with blue 18, in two layouts: 0x07F2 has six green
  // bits (63) for a 16-bit screen, 0x03F2 five (31) for the others.
  g_sim.widgetKeyColour = ScreenGetDepth() == 16 ? 0x07F2 : 0x03F2;
  WidgetSetKeyColour(g_sim.widgetKeyColour);
  // Evaluated at each call, so the widgets follow the time of day; dawn and dusk count as dark,
  // like night.
  WidgetSetDarkTest([] {
    const int32_t phase = TimeOfDayPhase();
    return phase == kPhaseDawn || phase == kPhaseDusk || phase == kPhaseNight;
  });
  WidgetSetInversePalette(ShadeSelectInverse, ShadeInverse);
  SmokedButtonsSetMarqueeHeight(MarqueeGetHeight);
  TerrainSetMarqueeHeight(MarqueeGetHeight);
  // The manager is looked up at each press and release instead of being captured: there may be
  // none, and then the widget stays silent.
  WidgetSetSoundPlayers(
      [](int32_t kind) {
        if (FlightSoundManager* m = SoundManagerCurrent()) m->UiPressSound(kind);
      },
      [](int32_t kind) {
        if (FlightSoundManager* m = SoundManagerCurrent()) m->UiReleaseSound(kind);
      });
  BackgroundSetPaletteSink(ScreenSetPalette);
  RenderReadZoarOptions();
  RenderReadOptions();
  // Must come before the resource files are opened and the intro is looked up, since this fills
  // the search path.
  LanguagePilesMount("eng");
  VoiceDllLoad("eng");
  PanelModelResOpen();
  RandomInit();
  DensityUseWorld();
  if (!Defined("nomovie")) IntroMoviePlay();
  if (g_sim.sound) g_sim.sound->Init();
  ShadeInit();
  HotKeysInstall(MakeRef(411, 0));
  GameTimeInit();
  GameTimeSetPause(0);
  AirportUseWorld();
  RegionsInit();
  WorldConditionsReset();
  ObjGridCreate();
  SchedSetFlushHook(ObjectFlushDeleted);
  PlanePilesAdd();
  PlaneListBuild();
  OptionsInit();
  // "fly" wins over "quick", and the main menu opens when neither is defined.
  if (Defined("fly")) DoFlySwitch(DoFlyTestStart());
  else if (Defined("quick")) QuickFlightOpen();
  else MainMenuStart();
  gadget_set_root(g_sim.root);
}

// Takes down what SimStartup built, the user interface first. The services of SimInit must still
// be held here; SimTerm lets them go afterwards.
void SimShutdown() {
  ScreenBlank();
  gadget_term();
  ui_term();
  gadget_destroy_root(g_sim.root);
  g_sim.root = nullptr;
  if (g_sim.sound) g_sim.sound->Release();
  // Cleared so that nothing reaches the released manager through the shared state.
  g_sim.sound = nullptr;
  SchedFree();
  p3d_term();
  PlanePilesFree();
  ObjGridFree();
  RegionUnload();
  // Called directly because the scheduler, which had it as its flush hook, was freed above.
  ObjectFlushDeleted();
  if (g_sim.panelsSlot >= 0) ResCloseFile(g_sim.panelsSlot);
  if (g_sim.modelsSlot >= 0) ResCloseFile(g_sim.modelsSlot);
  g_sim.panelsSlot = g_sim.modelsSlot = -1;
  ResFreeSearchPath();
  ForceFeedbackClose();
  FreeVoiceDll();
  LogbookClose();
  // A configuration that cannot be saved (a read-only directory or file, a
  // full disc) is said, naming the file, and the run ends with 1: the user's
  // settings of this run are lost and the old file stays as it was.
  if (g_sim.save && config_write_file("arl2.cfg", ConfigSaveFilter) != 0) {
    // The text is taken at once, before formatting or resolving the path can change errno.
    const std::string why = std::strerror(errno);
    const std::string text = LogFormat("cannot save the configuration to %s: %s",
                                       platform::ResolvePath("arl2.cfg").c_str(), why.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    LogWrite(text.c_str(), __FILE__, __LINE__);
    g_sim.saveFailed = true;
  }
  KeyboardLocksRestore();
  ScreenReleaseMode();
}

// Decides which variables go into arl2.cfg: the name must begin with an ASCII letter and the level
// must not be 0. The two prefixes are matched without regard to case, so "REG_x" is left out like
// "reg_x"; an empty name fails the letter test.
bool ConfigSaveFilter(void*, const ConfigElem* variable) {
  const char* name = variable->name;
  bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
  // The region's and airports' keys share the store but belong to their own files.
  if (!letter || strncasecmp(name, "reg_", 4) == 0 || strncasecmp(name, "fbo_", 4) == 0) return false;
  return variable->level != 0;
}

// Rebuilds the whole search path for a language; null keeps the language in use. Directories go in
// as source or relative ones first, then those under "parent", then those of the data path.
void LanguagePilesMount(const char* code) {
  if (code) g_sim.language = code;
  const char* lang = g_sim.language.c_str();
  // Emptied first, or the piles of the previous language would stay in the path.
  ResFreeSearchPath();
  // The store fills a buffer without a terminator when the value is as long
  // as the length asked: one byte is kept back. A directory is read whole,
  // as a cut one would name another.
  char src[256] = "", parent[256] = "", dir[600];
  // A "srcpath" replaces the relative directories: "C:\src" with "eng" gives "C:\src\engpile",
  // "C:\src\genpile" and "C:\src\plnpile".
  if (config_get_raw("srcpath", src, sizeof src - 1)) {
    std::snprintf(dir, sizeof dir, "%s\\%spile", src, lang);
    // The same buffer is filled again for the next directory, so the call has to take its own copy
    // of the text.
    ResAddSearchPath(dir);
    std::snprintf(dir, sizeof dir, "%s\\genpile", src);
    ResAddSearchPath(dir);
    std::snprintf(dir, sizeof dir, "%s\\plnpile", src);
    ResAddSearchPath(dir);
  } else {
    std::snprintf(dir, sizeof dir, "%spile", lang);
    ResAddSearchPath(dir);
    ResAddSearchPath("genpile");
    ResAddSearchPath("plnpile");
  }
  if (config_get_raw("parent", parent, sizeof parent - 1)) {
    std::snprintf(dir, sizeof dir, "%s\\%spile", parent, lang);
    ResAddSearchPath(dir);
    std::snprintf(dir, sizeof dir, "%s\\genpile", parent);
    ResAddSearchPath(dir);
    std::snprintf(dir, sizeof dir, "%s\\plnpile", parent);
    ResAddSearchPath(dir);
  }
  // Just the language and general piles are looked up in the data path; the list is freed after
  // its directories have been added.
  for (const std::string& pile : {g_sim.language + "pile", std::string("genpile")}) {
    Datapath path{};
    RegionMakeDpath(&path, pile.c_str());
    for (int i = 0; i < path.count; ++i) ResAddSearchPath(path.dirs[i]);
    DatapathFree(&path);
  }
}

// Can be called again: the old root is destroyed before a new one is made.
void HotKeysInstall(uint32_t cursorRef) {
  gadget_set_default_font(408);
  gadget_init();
  gadget_destroy_root(g_sim.root);
  const gr_screen* screen = gr_get_screen();
  // The root takes the size of the current screen, so a display mode has to be set first.
  g_sim.root = gadget_create_root(nullptr, screen->w, screen->h, cursorRef, 0);
  hotkey_context = 1;
  HotkeyInstall(0x578, 0xFFFF, KeyQuit, nullptr);
  HotkeyInstall(0x11B, 0xFFFF, KeyLeave, nullptr);
  HotkeyInstall(0x770, 0xFFFF, KeyShotBmp, nullptr);
  if (Defined("cs_shot")) HotkeyInstall(0x771, 0xFFFF, ViewHotKeyShotPcx, nullptr);
  // If no root could be made, the interface is started with null instead of reading through it.
  ui_init(g_sim.root ? g_sim.root->root : nullptr);
  ui_update_cursor();
}

void PanelModelResOpen() {
  // Installed before either file is opened, so that no bitmap of theirs is loaded without it.
  ResSetTypeHook(2, BitmapTypeHook);
  g_sim.panelsSlot = ResOpenResFile("panels.res", 0, false);
  g_sim.modelsSlot = ResOpenResFile("models.res", 0, false);
}

// The item's header is checked against the item before anything is built, and
// the bitmap is kept beside the item instead of in its 32-bit pointer field.
void BitmapTypeHook(void* data, uint32_t size) {
  std::string error;
  gr_bitmap* bitmap = BitmapItemAttach(static_cast<uint8_t*>(data), size, &error);
  // A bad item is reported with its resource number and skipped; the load itself goes on.
  if (!bitmap) {
    std::fprintf(stderr, "BitmapTypeHook: resource %u: %s\n", ResLoadingId(), error.c_str());
    return;
  }
  // Decided once, at load, by the depth then in use. SimStartup therefore sets the mode before
  // opening the files, and a later change of depth does not convert bitmaps already loaded.
  if (bitmap->type == BMT_FLAT16 && ScreenGetDepth() != 16) ColorConvertBitmap555(data);
}

void IntroMoviePlay() { MoviePlayFile("qmlogo.avi"); }

// A missing player, a file not found or a failed open simply means no movie; nothing is reported
// to the caller.
void MoviePlayFile(const char* name) {
  IMoviePlayer1* player = AppQuery<IMoviePlayer1>(&IID_IMoviePlayer1);
  IDisplayDevice* display = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
  // All display locks are given up for the movie, and their number is kept so that the same count
  // is taken again afterwards, whether or not anything played.
  const int32_t locks = display ? display->UnlockAll() : 0;
  char path[260];
  if (player && ResFindFile(name, path, sizeof path)) {
    gr_push_canvas(ScreenDisplayCanvas());
    if (player->Open(path, 0, 0, 640, 480)) {
      player->Play(kMoviePlayWait);
      player->Close();
    }
    // Pairs with the push above also when the open failed.
    gr_pop_canvas();
  }
  if (display) {
    display->RestoreLocks(locks);
    display->Release();
  }
  if (player) player->Release();
}
