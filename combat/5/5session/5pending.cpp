#include "5session/5pending.h"

#include <cstdio>
#include <cstring>

#include "0error/0error.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "5session/5session.h"

// Input devices: no keys, no mouse, no joystick, no force feedback yet.
void KbdInit() {}
void KbdRelease() {}
void KbdPoll() {}
void JoyInit() {}
void JoyRelease() {}
void JoyPoll() {}
void MouseDeviceInit() {}
void MouseRelease() {}
void MouseSaveButtons() {}
void MousePoll() {}
void ForceLoadProject() {}
void ForceRelease() {}
void ForceSetEnabled(int32_t) {}

int32_t InputFunctionIndex(int32_t code) {
  // The command codes of the input-function table, by table index.
  static const int32_t kCodes[41] = {0,  39, 40, 37, 38, 43, 44, 21, 22, 45, 47, 46, 48, 11,
                                     12, 29, 7,  8,  9,  6,  41, 10, 25, 23, 24, 13, 14, 1,
                                     2,  16, 49, 50, 51, 15, 17, 18, 19, 20, 26, 27, 28};
  for (int32_t i = 0; i < 41; ++i)
    if (kCodes[i] == code) return i;
  FatalError(ErrorFormat("Illegal input function %d", code).c_str(), "../5/5input", 1181);
}

// Sound: silent.
void SoundMixerStateInit() {}
void SoundMixerStateRelease() {}
void SoundInit() {}
void SoundRelease() {}
void CdAudioInit() {}
void CdAudioShutdown() {}
void SfxLoadDefinitions() {}
void SoundOptionsPass(const SoundOptionValues&, bool) {}

void MoviePlay(int32_t) {}

// Rendering.
void TexInit() {}
void TexRelease() {}
// Texture blocks for the models (1model) until the texture pages are here:
// one block shared by every set, without pages, so texture look-ups give none.
struct TexBlock {
  int32_t refCount;
};
namespace {
TexBlock g_pendingTexBlock{};
bool g_pendingTexListBuilt = false;
void PendingTexNote() {
  static bool said = false;
  if (!said) std::fprintf(stderr, "zfk: texture blocks are a stand-in: models are drawn without pages\n");
  said = true;
}
}  // namespace
TexBlock* TexFindOrAdd(const char*, const char*) {
  PendingTexNote();
  ++g_pendingTexBlock.refCount;
  g_pendingTexListBuilt = false;
  return &g_pendingTexBlock;
}
void TexUnref(TexBlock* block) { --block->refCount; }
uint8_t* TexLookupBase(const char*, const char*) { return nullptr; }
bool TexListIsBuilt() { return g_pendingTexListBuilt; }
void TexListSetBuilt(bool built) { g_pendingTexListBuilt = built; }
void ShadowsInit() {}
void ShadowsRelease() {}
void GlowSetEnabled(int32_t) {}
void TrailSetTransparent(int32_t) {}
void FireballSetTransparent(int32_t) {}
void ShadowSetTransparent(int32_t) {}
void WeatherSetEnabled(int32_t) {}
void RenderSetObjectDetail(int32_t) {}
void MouseSetVerticalScale(double) {}

// Simulation.
void WeaponSensorsInit() {}
void CollisionListsInit() {}
void CollisionListsShutdown() {}
void TaskDefsLoad() {}
TaskDef* TaskDefFind(const char* name) {
  FatalError(ErrorFormat("Task definition \"%s\" not defined", name ? name : "").c_str(),
             "../5/5session", __LINE__);
}
void TracerTaskInit(Task*) {}
void WorldRootTaskInit(Task*) {}
Task* PlayGetTask() { return nullptr; }

// Front end: one empty 640 x 480 screen, shown on every drawn tick, until the
// window is closed.
namespace {
bool g_menuActive = false;

void MenuRun(Task*) {
  if (SchedIsDrawTick()) VideoFlip();
}
void MenuDestroy(Task*) { g_menuActive = false; }
}  // namespace

void NetTaskInit(Task*) {}

void MenuStart() {
  int mode = VideoModeFind(640, 480);
  VideoSetMode(mode >= 0 ? mode : 0, 1, 0, 0, 0);
}

void MenuTaskInit(Task* task) {
  task->run = &MenuRun;
  task->destroy = &MenuDestroy;
  g_menuActive = true;
}

bool MenuIsActive() { return g_menuActive; }
void MenuRedrawAll() {}

void PlayerRecordDefaults(PlayerRecord* player) {
  std::memset(player, 0, sizeof *player);
  std::strcpy(player->name, "NEW PILOT");
  std::strcpy(player->callsign, "ROOKIE");
}
