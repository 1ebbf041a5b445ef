/*
 * Turns camera keys into changes of the current camera's source, target and mode. Entering the
 * loop client puts the camera on the player and installs the keys; leaving removes them. The key
 * handlers pass through the public Camera functions, which share one state record: a remembered
 * mode for each of two view classes, the kind last picked as source and the last front panel. An
 * optional stress step calls those same functions at random, so it follows the same paths as the
 * keys.
 */
#include "aircraft/camclient.h"

#include <cstring>

#include "aircraft/camera.h"
#include "atc/random.h"
#include "config/config.h"
#include "gadget/hotkey.h"
#include "platform/trace.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "standins/aircraft.h"
#include "world/objfact.h"

namespace {

constexpr float kPickRadius = 18288.0f;

// The initial values are also the reset state. viewModes is indexed by viewClass: entry 0 keeps
// the last mode up to 8, entry 1 the last mode above 8.
struct ClientState {
  bool firstFlight = true;
  int viewModes[2] = {1, 11};
  int viewClass = 1;
  int pickKind = 4;
  bool stressOn = false;
  double stressLast = 0.0;
  int frontPanel = 1;  // the last front panel asked of the cockpit
};
ClientState g_state;

WorldObject* Player() { return ObjectFind(PlayerPlaneId()); }
ObjPosStatic* PlayerPos() {
  WorldObject* p = Player();
  return p ? ObjPos(p) : nullptr;
}

// Records which of the two front panels is up, because CameraCycleView chooses its next stop from
// it.
void SetView(int kind) {
  if (kind == 1 || kind == 2) g_state.frontPanel = kind;
  CockpitSetView(kind);
}

// Mode 11 alone shows the cursor. The cursor is set even when there is no camera.
void SetMode(int m) {
  if (ObjComponent* cam = CameraCurrent()) CamSetMode(cam, static_cast<uint8_t>(m));
  LoopModeHideCursor(m != 11);
}

bool KeyCycle(uint16_t, uint32_t, void*) {
  CameraCycleView(1);
  return true;
}
bool KeyPick(uint16_t, uint32_t, void* data) {
  CameraPick(static_cast<int>(reinterpret_cast<intptr_t>(data)));
  return true;
}
// The key code goes along with the mode because 0x93C and 0x93D both ask for mode 11 and differ
// only in the panel.
bool KeyMode(uint16_t key, uint32_t, void* data) {
  CameraSelectMode(key, static_cast<int>(reinterpret_cast<intptr_t>(data)));
  return true;
}
bool KeyText(uint16_t, uint32_t, void*) {
  CockpitToggleText();
  return true;
}
bool KeyStress(uint16_t, uint32_t, void*) {
  CameraStressToggle();
  return true;
}

struct CamKey {
  uint16_t code;
  hotkey_fn handler;
  intptr_t data;
};
// The last value is a pick number for KeyPick and a mode for KeyMode. Picks below 16 move the
// target; from 16 up they move the source, with the kind in the low four bits, so 21 is source
// kind 5.
constexpr CamKey kCamKeys[] = {
    {0x210D, KeyCycle, 1}, {0x170, KeyPick, 0},  {0x16F, KeyPick, 2},  {0x163, KeyPick, 1},
    {0x174, KeyPick, 5},   {0x169, KeyPick, 4},  {0x150, KeyPick, 16}, {0x14F, KeyPick, 18},
    {0x143, KeyPick, 17},  {0x154, KeyPick, 21}, {0x149, KeyPick, 20}, {0x93B, KeyMode, 10},
    {0x93C, KeyMode, 11},  {0x93D, KeyMode, 11}, {0x93E, KeyMode, 12}, {0x93F, KeyMode, 1},
    {0xD3F, KeyMode, 2},   {0x940, KeyMode, 8},  {0x941, KeyMode, 3},  {0xD41, KeyMode, 4},
    {0x942, KeyMode, 5},   {0x943, KeyMode, 7},  {0x944, KeyMode, 6},  {0x957, KeyMode, 9},
    {0x958, KeyText, 0},
};
constexpr CamKey kStressKey = {0xF58, KeyStress, 0};

bool StressBound() { return config_get_raw("view_stress", nullptr, 0); }

// Returns the squared distance, which is enough for comparing. A missing object or position gives
// 0.
float DistanceSq(WorldObject* o, const float from[3]) {
  ObjPosStatic* p = o ? ObjPos(o) : nullptr;
  if (!p) return 0.0f;
  float w[3];
  ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
  const float d[3] = {w[0] - from[0], w[1] - from[1], w[2] - from[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Both distances are squared. bestDistance means nothing until best is set.
struct Search {
  int kind;
  WorldObject* current;
  const float* from;
  float above;  // the current object's distance
  WorldObject* best;
  float bestDistance;
};

// Keeps the nearest candidate that is farther away than the current object, so repeated picks step
// outwards. With objects at 100, 200 and 300 and the one at 200 current, 300 wins: 90000 exceeds
// 40000, while 10000 does not.
void Consider(WorldObject* o, void* data) {
  auto* s = static_cast<Search*>(data);
  if (!o || o == s->current) return;
  if (s->kind == 0 && !o->components[kObjSlotAgent]) return;
  if (s->kind == 2) {
    ObjComponent* r = o->components[kObjSlotRenderer];
    if (!r || !(ObjRenderGetRadius(r) > 3.5f)) return;
  }
  if (s->kind == 5) {
    // Towers carry no name component: their models' name tells.
    ObjName* n = ObjNameOf(o);
    const char* text = n ? ObjNameOpsOf(n)->ObjNameGetText(n) : nullptr;
    if (!text) text = ObjRenderFeatureName(o->components[kObjSlotRenderer]);
    if (!text || std::strncmp(text, "tw_", 3) != 0) return;
  }
  const float d = DistanceSq(o, s->from);
  if (d > s->above && d < kPickRadius * kPickRadius && (!s->best || d < s->bestDistance)) {
    s->best = o;
    s->bestDistance = d;
  }
}

// If nothing lies farther out, the search starts again without a current object and so wraps to
// the nearest. That second pass starts from distance 0 and cannot recurse again; if it is empty
// too, the player is returned. The player sits at distance 0 and is reached only by this fallback.
WorldObject* Nearest(WorldObject* current, int kind, const float from[3]) {
  Search s{kind, current, from, current ? DistanceSq(current, from) : 0.0f, nullptr, 0.0f};
  if (kind == 0) {
    for (ObjGridEntry* e = ObjGridQuery(4, from, kPickRadius, nullptr, false); e; e = e->resultLink)
      if (e->renderer) Consider(e->renderer->owner, &s);
  } else {
    TerrainQueryObjects(from, kPickRadius, Consider, &s);
  }
  if (s.best) return s.best;
  if (s.above <= 0.0f) return Player();
  return Nearest(nullptr, kind, from);
}

}  // namespace

// Kinds 1, 3 and 4 are answered without a position and fall back to the player. The others search
// around the player and give null when the player has no position.
WorldObject* CameraFindNext(WorldObject* current, int kind) {
  WorldObject* player = Player();
  switch (kind) {
    case 1: {
      WorldObject* heard = RadioTrafficViewTarget();
      return heard ? heard : player;
    }
    case 3:  // beacons are not bound to a key
      return player;
    case 4: {
      WorldObject* next = ObjectFind(DebrisNextId(current ? current->id : 0));
      return next ? next : player;
    }
    default:
      break;
  }
  ObjPosStatic* pp = player ? ObjPos(player) : nullptr;
  if (!pp) return nullptr;
  float from[3];
  ObjPosOpsOf(pp)->ObjPosGetWorld(pp, from);
  return Nearest(current, kind, from);
}

// Modes above 8 depend on the kind of the current source: kind 5 turns them into 12, kind 0 into
// 10, and kind 2 ignores the request entirely. Modes up to 8 are taken as asked.
void CameraSelectMode(uint16_t key, int m) {
  if (m > 8) {
    if (g_state.pickKind == 5)
      m = 12;
    else if (g_state.pickKind == 2)
      return;
    else if (g_state.pickKind == 0)
      m = 10;
    g_state.viewClass = 1;
  } else {
    g_state.viewClass = 0;
  }
  g_state.viewModes[g_state.viewClass] = m;
  SetMode(m);
  // The panel follows the key and not the adjusted mode, so 0x93C with source kind 5 gives mode 12
  // and still selects panel 2.
  if (key == 0x93C) SetView(2);
  if (key == 0x93D) SetView(1);
}

namespace {

// What a pick chose, for the trace: the object and whether it flies as traffic.
void TracePick(const char* what, int d, WorldObject* o) {
  if (!platform::TraceEnabled()) return;
  platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "cam", "pick %d %s object %u%s", d, what,
                      o ? o->id : 0u, o && o != Player() && o->components[kObjSlotAgent] ? " traffic" : "");
}

}  // namespace

void CameraPick(int d) {
  ObjComponent* cam = CameraCurrent();
  if (!cam) return;
  const int k = d & 15;
  if (d < 16) {
    // The search continues from the present target, so pressing the same key again moves on to the
    // next object.
    ObjPosStatic* t = CamGetTarget(cam);
    WorldObject* target = CameraFindNext(t ? t->base.owner : nullptr, k);
    CamSetTarget(cam, target ? ObjPos(target) : nullptr);
    TracePick("target", d, target);
    return;
  }
  if (g_state.viewClass == 1) {
    // Modes above 8 are refused for kind 2, so it moves to mode 1, which also switches viewClass
    // to 0. Kinds 1 and 4 keep the present mode.
    if (k == 2)
      CameraSelectMode(0x93F, 1);
    else if (k == 5)
      CameraSelectMode(0x93E, 12);
    else if (k == 0)
      CameraSelectMode(0x93B, 10);
  }
  ObjPosStatic* s = CamGetSource(cam);
  WorldObject* o = CameraFindNext(s ? s->base.owner : nullptr, k);
  CamSetSource(cam, o ? ObjPos(o) : nullptr);
  g_state.pickKind = k;
  // The target follows the new source, which drops any target picked separately before.
  CamSetTarget(cam, o ? ObjPos(o) : nullptr);
  TracePick("source", d, o);
}

// Steps only when a class 1 view of the player is already up; otherwise the call just returns to
// the player in the remembered mode. Mode 11 counts as two stops, one for each panel: forwards
// from 10 come 11 with panel 2, 11 with panel 1, 12, then 10 again. Backwards the order is
// reversed.
void CameraCycleView(int step) {
  ObjComponent* cam = CameraCurrent();
  int m = g_state.viewModes[g_state.viewClass];
  ObjPosStatic* player = PlayerPos();
  if (g_state.viewClass == 1 && cam && CamGetSource(cam) == player) m += step;
  if (cam) {
    CamSetSource(cam, player);
    CamSetTarget(cam, player);
  }
  g_state.pickKind = 4;
  g_state.viewClass = 1;
  if (m == 11) {
    SetView(step == 1 ? 2 : 1);
  } else if (m == 12 && step == 1 && g_state.frontPanel == 2) {
    SetView(1);
    m = 11;
  } else if (m == 10 && step == -1 && g_state.frontPanel == 1) {
    SetView(2);
    m = 11;
  }
  if (m < 10) m = 12;
  if (m > 12) m = 10;
  g_state.viewModes[1] = m;
  SetMode(m);
}

void CameraStressToggle() {
  g_state.stressOn = !g_state.stressOn;
  if (g_state.stressOn)
    SchedFrameAdd(CameraStressStep, nullptr);
  else
    SchedFrameRemove(CameraStressStep, nullptr);
}

void CameraStressStep(void*) {
  if (!CameraCurrent()) return;
  float wait = -1.0f;
  config_get_value("view_stress", kConfigFloat, &wait);
  const double now = GameTimeRealSeconds();
  // Without a positive wait in the configuration the default of -1 lets every frame act.
  if (wait > 0.0f && now - g_state.stressLast < wait) return;
  g_state.stressLast = now;
  static const int kPicks[10] = {0, 2, 1, 5, 4, 16, 18, 17, 21, 20};
  static const struct {
    uint16_t key;
    int mode;
  } kModes[13] = {{0x93B, 10}, {0x93C, 11}, {0x93D, 11}, {0x93E, 12}, {0x93F, 1},
                  {0xD3F, 2},  {0x940, 8},  {0x941, 3},  {0xD41, 4},  {0x942, 5},
                  {0x943, 7},  {0x944, 6},  {0x957, 9}};
  // The 25 outcomes are one view cycle (0), ten picks (1 to 10), thirteen modes (11 to 23) and the
  // text toggle (24). For example, 13 takes kModes[2], key 0x93D with mode 11.
  const int r = static_cast<int>(RandomLagged() % 25);
  if (r >= 1 && r <= 10)
    CameraPick(kPicks[r - 1]);
  else if (r >= 11 && r <= 23)
    CameraSelectMode(kModes[r - 11].key, kModes[r - 11].mode);
  else if (r == 24)
    CockpitToggleText();
  else
    CameraCycleView(1);
}

int16_t CameraClientEnter(LoopClient*) {
  // Later flights keep the view class and modes of the one before; only the source, target and
  // pick kind go back to the player below.
  if (g_state.firstFlight) {
    g_state.firstFlight = false;
    g_state.viewModes[0] = 1;
    g_state.viewModes[1] = 11;
    g_state.viewClass = 1;
    g_state.pickKind = 4;
  }
  if (ObjComponent* cam = CameraCurrent()) {
    ObjPosStatic* player = PlayerPos();
    CamSetSource(cam, player);
    CamSetTarget(cam, player);
    g_state.pickKind = 4;
    SetMode(g_state.viewModes[g_state.viewClass]);
  }
  for (const CamKey& k : kCamKeys)
    HotkeyInstall(k.code, 1, k.handler, reinterpret_cast<void*>(k.data));
  if (StressBound()) HotkeyInstall(kStressKey.code, 1, kStressKey.handler, nullptr);
  return 0;
}

int16_t CameraClientExit(LoopClient*) {
  // Codes and handlers must match those installed on entry, so both loops run over the same table.
  for (const CamKey& k : kCamKeys) HotkeyRemove(k.code, 1, k.handler);
  // Removed whether or not it was bound: removing a key that is not there is harmless.
  HotkeyRemove(kStressKey.code, 1, kStressKey.handler);
  LoopModeHideCursor(0);
  return 0;
}

int CameraViewClass() { return g_state.viewClass; }
// The mask keeps any argument within the two entries.
int CameraViewMode(int viewClass) { return g_state.viewModes[viewClass & 1]; }
int CameraPickKind() { return g_state.pickKind; }
int CameraFrontPanel() { return g_state.frontPanel; }
void CameraClientReset() {
  // The frame step has to be removed before the state is replaced, since stressOn is the only
  // record that it is scheduled.
  if (g_state.stressOn) SchedFrameRemove(CameraStressStep, nullptr);
  g_state = ClientState{};
}
