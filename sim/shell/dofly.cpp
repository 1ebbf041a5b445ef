#include "shell/dofly.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aircraft/camclient.h"
#include "aircraft/camera.h"
#include "aircraft/planepile.h"
#include "aircraft/marquee.h"
#include "aircraft/statusbox.h"
#include "comtools/comtools.h"
#include "config/config.h"
#include "g2/screen.h"
#include "gadget/gadget.h"
#include "gadget/hotkey.h"
#include "qm/dbglog.h"
#include "qm/message.h"
#include "qmalloc/qmalloc.h"
#include "qmd3d/qmd3d_hw.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "shell/simhooks.h"
#include "standins/aircraft.h"
#include "standins/atc.h"
#include "atc/runway.h"
#include "audio/flsndmgr.h"
#include "standins/audio.h"
#include "menus/mainmenu.h"
#include "menus/options.h"
#include "menus/uipoll.h"
#include "pilot/arrival.h"
#include "pilot/logbook.h"
#include "pilot/pilotinfo.h"
#include "pilot/quickflight.h"
#include "planner/adventure.h"
#include "planner/advscript.h"
#include "planner/advsound.h"
#include "planner/plannermap.h"
#include "planner/planner.h"
#include "standins/later.h"
#include "scenery/drawlist.h"
#include "scenery/glow.h"
#include "world/regionmap.h"
#include "scenery/irenmode.h"
#include "scenery/models.h"
#include "standins/world.h"
#include "widgets/widgetset.h"
#include "terrain/ground.h"
#include "terrain/tlights.h"
#include "world/objfact.h"

namespace {

constexpr int kOptVideoResolution = 22;
constexpr int kMenuMode = 46;
// Just above 15240.0: at this height or more the raise key does nothing.
constexpr float kMaxRaiseHeight = 15240.001f;

struct FlySize {
  int w, h;
  const char* name;
};
constexpr FlySize kFlySizes[4] = {
    {512, 384, "512 x 384"}, {640, 400, "640 x 400"}, {640, 480, "640 x 480"}, {800, 600, "800 x 600"}};

struct DoFlyState {
  const DoFlyStart* caller = nullptr;
  DoFlyStart start{};
  bool startPending = false;
  gadget_root* menuRoot = nullptr;
  gadget_root* flyRoot = nullptr;
  int32_t handlers[3] = {-1, -1, -1};
  int radioSlot = -1;
  bool hardware3D = false;
  int device = 0;  // the option's device number (1 the first)
  bool keepScreen = false;
  int trackCount = 100;
  int sequence = 0;
  bool flying = true;  // false while flying
  WorldObject* plane = nullptr;
  WorldObject* camera = nullptr;
};
DoFlyState g_fly;

int32_t g_keepA = 0, g_keepB = 0, g_keepC = 0, g_keepD = 0;

int FlyDepth() { return OptionsGetValue(26) ? 16 : 8; }

bool SizeAvailable(int index) {
  return gr_find_mode(kFlySizes[index].w, kFlySizes[index].h, FlyDepth()) >= 0;
}

// Leaving the flight to come back. The hardware device ends on the way out
// (and its textures with it), so the terrain's texture cache restarts.
void SetKeepCounters() {
  g_keepA = g_keepB = g_keepC = g_keepD = 1;
  WorldClientSetPending(g_fly.hardware3D);
}

void Identity(float m[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

// The hardware 3D device's identifier handed to the display.
const GUID kHardwareDevice{};

void DoFlyDisplaySelect(int flying) {
  if (flying) {
    if (int device = HwDeviceSelected(); device > 0) {
      g_fly.hardware3D = true;
      g_fly.device = device;
      ScreenSetDevice(2, true, &kHardwareDevice);
      return;
    }
  }
  bool flip = flying && config_get_raw("flip", nullptr, 0);
  ScreenSetDevice(config_get_raw("debug", nullptr, 0) ? 3 : 2, flip, nullptr);
}

// Hardware 3D for the flight; when it cannot start, the flight is drawn in
// software (the message says why).
void DoFlyStartHardware() {
  if (!g_fly.hardware3D) return;
  qmd3d_set_screen_555(ScreenGetDepth() == 15);
  qmd3d_set_palette();
  if (!qmd3d_start_hardware(g_fly.device - 1)) g_fly.hardware3D = false;
  ScreenSetHardware3D(g_fly.hardware3D);
  qmd3d_device_info info;
  if (g_fly.hardware3D && qmd3d_get_device(g_fly.device - 1, &info))
    LogWrite(LogFormat("hardware 3D on %s", info.description.c_str()), __FILE__, __LINE__);
  else
    LogWrite("hardware 3D off: the flight is drawn in software", __FILE__, __LINE__);
}

// Hot-key handlers.
bool KeyEscape(uint16_t, uint32_t, void*) { return PilotRadioRequest(nullptr, 1) != 0; }

// The plane's world position through its position component; planes
// without one stay where they are.
bool PlaneWorld(WorldObject* plane, float w[3]) {
  ObjPosStatic* p = ObjPos(plane);
  if (!p) return false;
  ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
  return true;
}
void PlaneSetWorld(WorldObject* plane, const float w[3]) {
  ObjPosStatic* p = ObjPos(plane);
  if (p) ObjPosOpsOf(p)->ObjPosSetWorld(p, w);
}

bool KeyHeight(uint16_t, uint32_t, void* data) {
  if (AdventureIsActive()) return true;
  if (FlightSoundManager* sound = SoundManagerCurrent()) sound->ResetSounds();
  PlaneRepairAll();
  WorldObject* plane = g_fly.plane;
  float w[3];
  if (!plane || !PlaneWorld(plane, w)) return true;
  if (data == reinterpret_cast<void*>(1)) {
    if (w[2] >= kMaxRaiseHeight) return true;
    w[2] += 250.0f;
    PlaneSetWorld(plane, w);
    PlaneSetOnGround(plane, 0);
  } else {
    int surface = 0;
    float ground = TerrainSampleHeight(w, &surface);
    w[2] -= 250.0f;
    if (w[2] < ground) {
      w[2] = ground;
      PlaneSetOnGround(plane, surface == 1 ? 0 : 1);
    }
    PlaneSetWorld(plane, w);
  }
  FlightModelResetContacts(plane);
  AvionicsReset(AvionicsOf(plane));
  return true;
}

bool KeyPause(uint16_t, uint32_t, void*) {
  int state = GameTimePauseToggle() & 0xFF;
  if (FlightSoundManager* sound = SoundManagerCurrent()) sound->SetPaused(state);
  return true;
}

bool KeyScreenSize(uint16_t, uint32_t, void*) {
  GetFlyScreenMode(+1, nullptr, nullptr);
  SetKeepCounters();
  g_fly.keepScreen = true;
  LoopModeSwitch(DoFlyMode());
  return true;
}

bool KeyDisplayKind(uint16_t, uint32_t, void*) {
  SetKeepCounters();
  g_fly.keepScreen = true;
  LoopModeSwitch(DoFlyMode());
  if (config_get_raw("debug", nullptr, 0)) config_unset("debug");
  else config_set_text("debug", "1", 3);
  return true;
}

void SampleTrack() {
  float w[3];
  if (g_fly.plane && PlaneWorld(g_fly.plane, w)) MapTrackAdd(w);
}

bool KeyPlanner(uint16_t, uint32_t, void*) {
  SetKeepCounters();
  SampleTrack();
  PilotRadioRequest(nullptr, 1);
  PlannerPushInFlight();
  return true;
}

bool KeyOptions(uint16_t, uint32_t, void*) {
  SetKeepCounters();
  PilotRadioRequest(nullptr, 1);
  OptionsPush();
  return true;
}

bool KeyNextAtc(uint16_t, uint32_t, void*) {
  CockpitSetComFrequency(AvionicsNextAtcFrequency(nullptr));
  return true;
}
bool KeyAcknowledge(uint16_t, uint32_t, void*) {
  PilotAcknowledge(nullptr);
  return true;
}
bool KeyRadio(uint16_t, uint32_t, void*) {
  PilotRadioRequest(nullptr, 0);
  return true;
}
bool KeyClickMic(uint16_t, uint32_t, void*) {
  PilotClickMic(nullptr);
  return true;
}
bool KeyContact(uint16_t, uint32_t, void*) {
  PilotContactController(nullptr);
  return true;
}
bool KeyRenderFlag(uint16_t, uint32_t, void*) {
  RenderToggleDisplayFlag();
  return true;
}
bool KeyTimings(uint16_t, uint32_t, void*) {
  VoiceDllLoadTimings();
  return true;
}
// To the next 3D device (with one device: hardware and software in turn),
// the flight entered again on the new screen.
bool KeyD3dDevice(uint16_t, uint32_t, void*) {
  const int count = qmd3d_detect_devices();
  if (count < 1) return true;
  const int32_t next = (OptionsGetValue(26) + 1) % (count + 1);
  OptionsSetValue(26, next, 1);
  SetKeepCounters();
  WorldClientSetPending(true);  // another display device: other textures
  g_fly.keepScreen = true;
  LoopModeSwitch(DoFlyMode());
  return true;
}
bool KeyLabels(uint16_t, uint32_t, void*) {
  ObjRenderShowLabels(-1);
  return true;
}
bool KeyMarkers(uint16_t, uint32_t, void*) {
  AdvToggleMarkers();
  return true;
}

bool KeySequence(uint16_t, uint32_t, void* data) {
  auto step = static_cast<int>(reinterpret_cast<intptr_t>(data));
  if (g_fly.sequence == 3) {
    if (step == 1)
      if (FlightSoundManager* sound = SoundManagerCurrent()) sound->PlaySound(2703, 1.0f, 1, -500);
    g_fly.sequence = 0;
  } else {
    g_fly.sequence = step == g_fly.sequence ? g_fly.sequence + 1 : 0;
  }
  return false;
}

struct FlyKey {
  uint16_t code;
  uint32_t mask;
  hotkey_fn handler;
  intptr_t data;
};
constexpr FlyKey kFlyKeys[] = {
    {0x11B, 0xFFFF, KeyEscape, 0},    {0x2949, 1, KeyHeight, 1},      {0x2951, 1, KeyHeight, -1},
    {0x370, 1, KeyPause, 0},          {0x56D, 1, KeyScreenSize, 0},   {0x50D, 1, KeyDisplayKind, 0},
    {0x16D, 1, KeyPlanner, 0},        {0x56F, 1, KeyOptions, 0},      {0x566, 1, KeyNextAtc, 0},
    {0x10D, 1, KeyAcknowledge, 0},    {0x120, 1, KeyRadio, 0},        {0x16C, 1, KeyClickMic, 0},
    {0x567, 1, KeyContact, 0},        {0xD58, 1, KeyRenderFlag, 0},   {0x574, 1, KeyTimings, 0},
    {0x564, 1, KeyD3dDevice, 0},      {0x56C, 1, KeyLabels, 0},       {0x541, 1, KeyMarkers, 0},
    {0x173, 1, KeySequence, 0},       {0x175, 1, KeySequence, 1},     {0x16C, 1, KeySequence, 2},
};

bool KeyInstalled(const FlyKey& k) { return k.code != 0x564 || config_get_raw("altd_d3d", nullptr, 0); }

void InstallKeys() {
  for (const FlyKey& k : kFlyKeys)
    if (KeyInstalled(k)) HotkeyInstall(k.code, k.mask, k.handler, reinterpret_cast<void*>(k.data));
}

// The flying root's key callback: the renderer's keys.
bool FlyKeys(uint16_t key, gadget_base*) { return RenderKeyHandler(key); }

void RemoveKeys() {
  for (const FlyKey& k : kFlyKeys) HotkeyRemove(k.code, k.mask, k.handler);
}

extern SmokedButtonSet g_smokedButtons;

int16_t DoFlyEnter(LoopClient*) {
  WidgetSoundsEnable(false);  // no interface clicks over the flight
  g_fly.radioSlot = ResOpenResFile("rradio.res", 0, false);
  ScreenBlank();
  DoFlyDisplaySelect(1);
  int mode = -1;
  GetFlyScreenMode(0, nullptr, &mode);
  while (ScreenSetMode(mode, false) != 0) GetFlyScreenMode(+1, nullptr, &mode);
  MemCompact();
  if (g_keepA) ShadeReapply();
  else ShadeApplyPalette();
  DoFlyStartHardware();
  g_fly.menuRoot = gadget_get_root();
  g_fly.flyRoot = gadget_create_root(nullptr, gr_get_screen()->w, gr_get_screen()->h, MakeRef(412, 0), 0);
  gadget_set_root(g_fly.flyRoot);
  const uint32_t masks[3] = {0x10, 0x4, 0x8};
  for (int i = 0; i < 3; ++i)
    ui_install_handler(&g_fly.flyRoot->base.region, masks[i], InFlightEventHandler, nullptr, &g_fly.handlers[i]);
  g_fly.flyRoot->base.key = FlyKeys;
  InstallKeys();
  ForceFeedbackEnable(1);
  g_fly.flying = false;
  if (g_keepA) {
    g_keepA -= 2;
    return 0;
  }
  if (!QuickFlightIsActive()) {
    LoopModePushOnly(FlightInfoMode());
    LogbookSetDeparture(AirportGetIdent(AirportCurrent()));
  }
  return 0;
}

int16_t DoFlyExit(LoopClient*) {
  WidgetSoundsEnable(true);
  MemCompact();
  if (g_fly.flyRoot) {
    for (int32_t& id : g_fly.handlers) {
      ui_remove_handler(&g_fly.flyRoot->base.region, id);
      id = -1;
    }
    gadget_destroy_root(g_fly.flyRoot);
    g_fly.flyRoot = nullptr;
  }
  ScreenBlank();
  if (g_fly.hardware3D) {
    qmd3d_term();
    ScreenSetHardware3D(false);
    g_fly.hardware3D = false;
  }
  if (!g_fly.keepScreen) {
    DoFlyDisplaySelect(0);
    ScreenSetMode(kMenuMode, false);
  }
  g_fly.keepScreen = false;
  gadget_set_root(g_fly.menuRoot);
  RemoveKeys();
  if (g_fly.radioSlot >= 0) ResCloseFile(g_fly.radioSlot);
  g_fly.radioSlot = -1;
  ForceFeedbackEnable(0);
  g_fly.flying = true;
  if (g_keepA) {
    g_keepA += 1;
    return 0;
  }
  GameTimeSetPause(0);
  if (FlightSoundManager* sound = SoundManagerCurrent()) sound->SetPaused(0);
  LogbookNextFlight();
  WorldSkyTerm();
  ObjectUpdateAll();
  AdventureEnd();
  return 0;
}

// The camera's replacement for an object that is gone: the player's aircraft.
ObjPosStatic* PlayerProvider(int) { return g_fly.plane ? ObjPos(g_fly.plane) : nullptr; }

int16_t DoFlyObjEnter(LoopClient*) {
  WidgetSmokeTablesBuild(true);
  if (g_keepA) {
    ColorSetupUi();
    FlightTextInitColors(1);
    g_keepA -= 1;
    return 0;
  }
  if (g_fly.startPending) {
    g_fly.startPending = false;
    DoFlyStart& s = g_fly.start;
    if (!s.startObject) s.startObject = ObjectCreatePoint(nullptr, s.pos);
    // A parking start at an airport of kind 3 or 7 is a start of kind 4.
    if (s.kind == 0 && (AirportGetKind(AirportCurrent()) == 3 || AirportGetKind(AirportCurrent()) == 7))
      s.kind = 4;
    int kind = s.kind;
    // A start screen's parked, runway and approach starts are placed by the
    // airport; a headless start's own point stays where it was asked for.
    if (!s.atPoint && (kind == 0 || kind == 4 || kind == 1 || kind == 3))
      AirportPlaceAtStart(AirportCurrent(), ObjPos(s.startObject), kind == 1 ? 1 : kind == 3 ? 2 : 0, s.n);
    if (kind == 2) {
      float pos[3] = {s.pos[0], s.pos[1], s.pos[2]};
      pos[2] += TerrainSampleHeight(pos, nullptr);
      PlaneSetWorld(s.startObject, pos);
    }
    std::memset(s.vector, 0, sizeof s.vector);
    Identity(s.orientation);
  }
  WorldSkySetup();
  LightsSetPhase(TimeOfDayPhase());
  ModelLightsSetup();
  ModelSetLoadHook(ModelTextureLightsHook);
  g_fly.plane = ObjectCreatePlayerPlane(nullptr, &g_fly.start, nullptr);
  LogbookResetFlightTime();
  AdventureBegin();
  // The script's clock starts with the aircraft in its place.
  if (AdventureIsActive()) AdvScriptResetClock();
  ColorSetupUi();
  FlightTextInitColors(1);
  RegionMapSetup();
  PilotMenuSetButtons(&g_smokedButtons);  // the reply menu's rows
  AiInit();
  RegionMapDisable(0);
  g_fly.camera = ObjectCreateCamera(1.0f, ObjPos(g_fly.plane), ObjPos(g_fly.plane), 11, PlayerProvider);
  CameraSetCurrent(g_fly.camera->components[kObjSlotCamera]);
  RenderSetViewHook(CameraViewUpdate);
  return 0;
}

int16_t DoFlyObjExit(LoopClient*) {
  if (g_keepA) {
    g_keepA += 1;
    return 0;
  }
  DoFlyArrival();
  WorldSkyTerm();
  if (g_fly.plane) ObjectDelete(g_fly.plane->id);
  DebrisDeleteAll();
  if (g_fly.camera) ObjectDelete(g_fly.camera->id);
  CameraSetCurrent(nullptr);
  RenderSetViewHook(nullptr);
  g_fly.plane = g_fly.camera = nullptr;
  g_fly.start.startObject = nullptr;
  ObjectUpdateAll();
  ObjectFlushDeleted();
  AiTerm();
  return 0;
}

// The smoked buttons over the 3D view; the in-flight code that shows them
// fills the descriptors.
SmokedButtonSet g_smokedButtons{};

int16_t TickTickBoomFrame(LoopClient*) {
  if (--g_fly.trackCount <= 0) {
    g_fly.trackCount = 100;
    SampleTrack();
  }
  return 0;
}

LoopClient g_flyClients[] = {
    {DoFlyEnter, nullptr, DoFlyExit, nullptr, &g_keepA, "DoFly"},
    {WorldClientEnter, WorldClientFrame, WorldClientExit, nullptr, &g_keepA, "World"},
    {DoFlyObjEnter, nullptr, DoFlyObjExit, nullptr, &g_keepA, "DoFlyObj"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegFlipEnter, nullptr, nullptr, nullptr, "ScrBegFlip"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {CameraClientEnter, nullptr, CameraClientExit, nullptr, nullptr, "Camera"},
    {nullptr, SchedClientFrame, nullptr, nullptr, nullptr, "Schdule"},
    {RenderClientEnter, RenderClientFrame, RenderClientExit, nullptr, nullptr, "Render"},
    {SoundFlyClientEnter, SoundClientFrame, SoundClientExit, nullptr, &g_keepB, "SoundManager"},
    {PhysicsClientEnter, nullptr, PhysicsClientExit, nullptr, nullptr, "Physics"},
    {ObjectClientFrame, ObjectClientFrame, nullptr, nullptr, nullptr, "Object"},
    {CockpitClientEnter, CockpitClientFrame, CockpitClientExit, nullptr, nullptr, "Cockpit"},
    {SmokedButtonsClientEnter, SmokedButtonsClientFrame, SmokedButtonsClientExit, &g_smokedButtons, nullptr,
     "SmokedButtons"},
    {MarqueeEnter, MarqueeDraw, MarqueeExit, nullptr, &g_keepC, "Marquee"},
    {SoundScriptClientEnter, SoundScriptClientFrame, SoundScriptClientExit, nullptr, &g_keepD,
     "SoundManager"},
    {nullptr, TickTickBoomFrame, nullptr, nullptr, nullptr, "TickTickBoom"},
    {nullptr, BoxFrame, nullptr, nullptr, nullptr, "Box"},
    {ScrEndFlipEnter, ScrEndFlipEnter, nullptr, nullptr, nullptr, "ScrEndFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_flyMode = {LOOPMODE_HIDE_CURSOR, g_flyClients};

}  // namespace

int FlyScreenSearch(int start, int direction, bool (*available)(int index)) {
  start = ((start % 4) + 4) % 4;
  if (available(start)) return start;
  if (direction != 0) {
    for (int i = (start + direction + 4) % 4; i != start; i = (i + direction + 4) % 4)
      if (available(i)) return i;
    return -1;
  }
  for (int i = start + 1; i < 4; ++i)
    if (available(i)) return i;
  for (int i = start - 1; i >= 0; --i)
    if (available(i)) return i;
  return -1;
}

int GetFlyScreenMode(int direction, const char** name, int* mode) {
  int index = FlyScreenSearch(OptionsGetValue(kOptVideoResolution) + direction, direction, SizeAvailable);
  if (index < 0) ReportError(1, "GetFlyScreenMode: can't find any supported screen mode.");
  OptionsSetValue(kOptVideoResolution, index, mode ? 1 : 0);
  if (mode) *mode = gr_find_mode(kFlySizes[index].w, kFlySizes[index].h, FlyDepth());
  if (name) *name = kFlySizes[index].name;
  return index;
}

void DoFlySetStart(const DoFlyStart* start) {
  g_fly.caller = start;
  if (start) {
    g_fly.start = *start;
  } else {
    g_fly.start = DoFlyStart{};
    Identity(g_fly.start.orientation);
  }
  g_fly.startPending = true;
  MapTrackReset(500);
  char plane[81] = "";
  // With no aircraft chosen yet the first of the list flies, not whichever
  // file the list's scan happened to open last.
  if (config_get_raw("plane", plane, sizeof plane - 1) && plane[0]) PlaneResOpen(plane);
  else if (PlaneListName(0)) PlaneResOpen(PlaneListName(0));
}

namespace {

// "<kind>,<designator>": a runway end of the current airport.
bool RunwayStartParse(const char* p, DoFlyStart* out, char* why, int whyLength) {
  const int kind = p[0] - '0';
  if ((kind != 1 && kind != 3) || p[1] != ',') {
    std::snprintf(why, size_t(whyLength), "a runway start is kind 1 or 3, then a designator");
    return false;
  }
  const char* d = p + 2;
  const size_t n = std::strlen(d);
  const bool digits = n >= 2 && std::isdigit(static_cast<unsigned char>(d[0])) && std::isdigit(static_cast<unsigned char>(d[1]));
  const int number = digits ? (d[0] - '0') * 10 + (d[1] - '0') : 0;
  if (!digits || number < 1 || number > 36 || n > 3 || (n == 3 && !std::strchr("LRC", d[2]))) {
    std::snprintf(why, size_t(whyLength), "\"%s\" is not a runway designator", d);
    return false;
  }
  Airport* airport = AirportCurrent();
  for (int32_t i = 0; i < 8; ++i) {
    const RunwayEnd* r = AirportGetRunway(airport, i);
    if (r && std::strcmp(RunwayGetName(r), d) == 0) {
      *out = DoFlyStart{};
      out->kind = uint8_t(kind);
      Identity(out->orientation);
      out->n = i;
      return true;
    }
  }
  std::snprintf(why, size_t(whyLength), "airport %s has no runway %s", AirportGetIdent(airport), d);
  return false;
}

}  // namespace

bool DoFlyStartParse(const char* text, DoFlyStart* out, char* why, int whyLength) {
  double v[4];
  const char* p = text ? text : "";
  if (std::count(p, p + std::strlen(p), ',') == 1) return RunwayStartParse(p, out, why, whyLength);
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    errno = 0;
    v[i] = std::strtod(p, &end);
    if (end == p || errno || !std::isfinite(v[i])) {
      std::snprintf(why, size_t(whyLength), "field %d is not a number", i + 1);
      return false;
    }
    p = end;
    if (i < 3 && *p++ != ',') {
      std::snprintf(why, size_t(whyLength), "four comma-separated fields wanted");
      return false;
    }
  }
  if (*p) {
    std::snprintf(why, size_t(whyLength), "four comma-separated fields wanted");
    return false;
  }
  if (v[0] < 0 || v[0] > 4 || v[0] != std::floor(v[0])) {
    std::snprintf(why, size_t(whyLength), "start kind %g out of range", v[0]);
    return false;
  }
  // Within the widest region and well clear of any height.
  for (int i = 1; i < 4; ++i)
    if (std::fabs(v[i]) > 1.0e6) {
      std::snprintf(why, size_t(whyLength), "field %d %g out of range", i + 1, v[i]);
      return false;
    }
  *out = DoFlyStart{};
  out->kind = uint8_t(v[0]);
  out->atPoint = 1;
  Identity(out->orientation);
  for (int i = 0; i < 3; ++i) out->pos[i] = float(v[i + 1]);
  return true;
}

const DoFlyStart* DoFlyTestStart() {
  static DoFlyStart start;
  const char* text = std::getenv("SIM_START");
  if (!text || !*text) return nullptr;
  char why[80];
  if (DoFlyStartParse(text, &start, why, sizeof why)) return &start;
  std::fprintf(stderr, "SIM_START \"%s\": %s; ignored\n", text, why);
  return nullptr;
}

void DoFlyPush(const DoFlyStart* start) {
  DoFlySetStart(start);
  LoopModePush(&g_flyMode);
}

void DoFlySwitch(const DoFlyStart* start) {
  DoFlySetStart(start);
  LoopModeSwitch(&g_flyMode);
}

LoopMode* DoFlyMode() { return &g_flyMode; }
int32_t DoFlyKeepA() { return g_keepA; }
bool DoFlyFlying() { return !g_fly.flying; }
const DoFlyStart& DoFlyCurrentStart() { return g_fly.start; }
WorldObject* DoFlyPlane() { return g_fly.plane; }
WorldObject* DoFlyCamera() { return g_fly.camera; }

void DoFlyReset() {
  g_fly = DoFlyState{};
  g_keepA = g_keepB = g_keepC = g_keepD = 0;
}

const char* FlyScreenSizeName(int index) { return index >= 0 && index < 4 ? kFlySizes[index].name : ""; }
