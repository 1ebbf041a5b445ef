#include "5session/5root.h"

#include "4sim/4collide.h"

#include "0cd/0cd.h"
#include "0file/0file.h"
#include "0force/0force.h"
#include "0kbd/0kbd.h"
#include "0movie/0movie.h"
#include "0mouse/0mouse.h"
#include "0sfx/0sfx.h"
#include "0sound/0sound.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "1model/1model.h"
#include "0win/0win.h"
#include "1tex/1tex.h"
#include "2world/2world.h"
#include "3view/3view.h"
#include "4sim/4sim.h"
#include "5message/5message.h"
#include "5planetype/5planetype.h"
#include "5session/5pending.h"
#include "5weaptype/5weaptype.h"
#include "5session/5phraselib.h"
#include "5session/5session.h"

namespace {

Task* g_root = nullptr;
Task* g_worldRoot = nullptr;
GameHooks g_hooks{};

void* SceneTextureFindOrAdd(const char* dir, const char* name) { return TexFindOrAdd(dir, name); }
void SceneTextureUnref(void* block) { TexUnref(static_cast<TexBlock*>(block)); }
void SceneTextureNeedPages(void* block, int32_t pages) {
  TexNeedPages(static_cast<TexBlock*>(block), pages);
}

// The scene's texture block goes through the texture pages; the world's other
// hooks stay as their modules installed them.
void WorldTextureHooksInstall() {
  WorldHooks hooks = WorldGetHooks();
  hooks.textureFindOrAdd = &SceneTextureFindOrAdd;
  hooks.textureUnref = &SceneTextureUnref;
  hooks.textureNeedPages = &SceneTextureNeedPages;
  WorldSetHooks(&hooks);
}

}  // namespace

void GameRootInit(Task* root) {
  g_root = root;
  // 1. The data disc.
  AddDiscToSearchPath();
  // 2. The network task looks for connections when it is created.
  if (g_hooks.netTaskInit) TaskCreate(root, g_hooks.netTaskInit, 1200, 0);
  // 3. Devices and the display.
  KbdInit();
  // The integration's hidden fast-travel keys read this keyboard too.
  static const SimKeyboard kFastTravelKeys{&KeyDown, &KeysDownCount};
  SimSetKeyboard(&kFastTravelKeys);
  MouseDeviceInit();
  JoyInit();
  ForceLoadProject();
  VideoInit();
  // 4. Definitions.
  PhraseDefsLoad();
  ShadowsInit();
  WeaponSensorsInit();
  PlaneTypesLoad();
  // 5. The session becomes the root task's data.
  SessionLoad(root);
  g_worldRoot = nullptr;
  // 6.
  PhraseLibLoad(SessionGet());
  SessionSetGameMode(0);
  // 7. Textures, models, sound, collision lists and object definitions.
  TexInit();
  WorldTextureHooksInstall();
  ModelCacheInit();
  SoundOptionsApply();
  SoundMixerStateInit();
  SoundInit();
  CdAudioInit();
  SfxLoadDefinitions();
  CollideReset();
  SoundListenerInstall();
  if (g_hooks.taskDefsLoad) g_hooks.taskDefsLoad();
  // 8.
  if (g_hooks.tracerInit) TaskCreate(root, g_hooks.tracerInit, 5000, 0x400000C8);
  // 9. The intro, only full screen and not for a lobby start.
  if (SessionGet()->isPlayMovies && IsFullScreen() && !LobbyLaunchGet().given) MoviePlay(0);
  // 10.
  MenuStartInstalled();
  MenuTaskCreate(root);
  // 11. The time spent loading is not caught up.
  SchedulerReset();
  // 12.
  root->destroy = &GameRootDestroy;
  root->run = &GameRootUpdate;
  SessionSetPlayTick(0);
  SessionDaysReset();
}

void GameRootUpdate(Task* root) {
  auto* s = static_cast<Session*>(root->data);
  if (!s) return;
  RenderSetObjectDetail(s->nCurrentObjectDetail);
  ViewTerrainDetail = s->nCurrentTerrainDetail;
  MouseSaveButtons();
  if (SchedIsDrawTick()) {
    MouseSetVerticalScale(s->isScreenHalfSize && !s->isScreenEveryLine ? 1.5 : 1.0);
    MousePoll();
  }
  if (SchedIsFirstTick()) {
    KbdPoll();
    JoyPoll();
  }
  SoundOptionsUpdate();
  CdAudioUpdate();
  TrailSetTransparent(s->isTransparentTrail);
  FireballSetTransparent(s->isTransparentFireBall);
  ShadowSetTransparent(s->isTransparentShadow);
  WeatherSetEnabled(s->isShowParticles);
}

void GameRootDestroy(Task* root) {
  if (auto* s = static_cast<Session*>(root->data)) {
    delete[] s->phraseLibrary;
    s->phraseLibrary = nullptr;
  }
  CollideShutdown();
  VideoShutdown();
  SimSetKeyboard(nullptr);
  KbdRelease();
  ForceRelease();
  JoyRelease();
  ShadowsRelease();
  MouseRelease();
  // The music stream plays through the sound device: it ends first (it
  // was started after the device), so its last feed finds its buffer.
  CdAudioShutdown();
  SoundMixerStateRelease();
  SoundRelease();
  SessionSaveAndFree(root);
  TexRelease();
  ModelCacheShutdown();
  g_root = nullptr;
  g_worldRoot = nullptr;
}

Task* GameRootTask() { return g_root; }

void GameSetHooks(const GameHooks* hooks) { g_hooks = hooks ? *hooks : GameHooks{}; }
const GameHooks& GameHooksGet() { return g_hooks; }

void WorldRootCreate() { g_worldRoot = TaskCreate(g_root, g_hooks.worldRootInit, 5000, 0); }

void WorldRootEnd() {
  TaskEnd(g_worldRoot);
  g_worldRoot = nullptr;
}

Task* WorldRootTask() { return g_worldRoot; }

SoundOptionValues SoundOptionsFor(const Session* s, bool startup) {
  int32_t mute = s->isMute;
  if (!startup && !mute)
    mute = SchedIsPaused() && g_hooks.playGetTask && g_hooks.playGetTask() != nullptr;
  return SoundOptionValues{s->isSoundOn, s->isSpeech,   s->isCDOn,        s->isReverseStereo,
                           mute,         s->nSFXVolume, s->nSpeechVolume, s->nMusicVolume};
}

void SoundOptionsPass(const SoundOptionValues& v, bool startup) {
  SoundSetEffectsOn(v.soundOn);
  SoundSetSpeechOn(v.speechOn);
  SoundSetMusicOn(v.cdOn);
  CdSetEnabled(v.cdOn, startup);
  SoundSetReverseStereo(v.reverseStereo);
  SoundSetMute(v.mute);
  SoundSetEffectsVolume(v.sfxVolume);
  SoundSetSpeechVolume(v.speechVolume);
  SoundSetMusicVolume(v.musicVolume);
  CdSetVolume(v.musicVolume);
}

void SoundOptionsApply() {
  if (Session* s = SessionGet()) SoundOptionsPass(SoundOptionsFor(s, true), true);
}

void SoundOptionsUpdate() {
  if (Session* s = SessionGet()) SoundOptionsPass(SoundOptionsFor(s, false), false);
}
