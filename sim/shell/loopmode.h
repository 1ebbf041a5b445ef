// Loop modes: the main loop is a stack of modes, each a table of loop clients
// whose enter, frame and exit functions run in table order (exits in reverse).
#pragma once
#include <cstdint>

struct LoopClient;
using LoopClientFn = int16_t (*)(LoopClient* client);

struct LoopClient {
  LoopClientFn enter;
  LoopClientFn frame;
  LoopClientFn exit;
  void* data;
  int32_t* keep;   // shared counter of a mode's clients; the runner never touches it
  char name[20];
};

enum : uint32_t {
  LOOPMODE_UI_EVENTS = 0x1,    // flush interface events around enter/exit, poll after frames
  LOOPMODE_HIDE_CURSOR = 0x2,  // cursor hidden while enter and exit functions run
  LOOPMODE_CLONE = 0x4,        // a fresh copy of the mode each time it is switched to
  LOOPMODE_IS_CLONE = 0x8000,
};

struct LoopMode {
  uint32_t flags;
  LoopClient* clients;  // ends with an entry whose three functions are null
};

constexpr int kLoopModeStackSize = 32;

// Results of the requests and of the run.
enum : int16_t {
  LOOPMODE_STACK_FULL = 3,
  LOOPMODE_NO_MODE = 5,
  LOOPMODE_NOTHING_CURRENT = 6,
};

int16_t LoopModeRun(int32_t* quitCode);
int16_t LoopModeSwitch(LoopMode* mode);
int16_t LoopModePush(LoopMode* mode);
int16_t LoopModePushOnly(LoopMode* mode);
int16_t LoopModePop(int32_t code);
int16_t LoopModeQuit(int32_t code);
int LoopModeHideCursor(int wish);

int16_t LoopModeEnter(LoopMode* mode);
int16_t LoopModeFrame(LoopMode* mode);
int16_t LoopModeExit(LoopMode* mode);
LoopMode* LoopModeClone(LoopMode* mode);

LoopMode* LoopModeCurrent();
int LoopModeStackDepth();

// The interface toolkit's services the runner uses (cursor, event flush and
// poll). They do nothing until the toolkit installs them.
struct LoopModeUiHooks {
  void (*hideCursor)();
  void (*showCursor)();
  void (*flushEvents)();
  void (*pollEvents)();
};
void LoopModeSetUiHooks(const LoopModeUiHooks& hooks);

// Back to the state at program start (tests).
void LoopModeReset();
