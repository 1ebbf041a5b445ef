/*
 * Runs the main loop over a stack of modes. Switch, push, pop and quit do not change the mode at
 * once: they record the next mode and a request in g_run, and LoopModeRun acts on them after the
 * current enter or frame pass, by exiting the current mode and entering the next. A first mode
 * must be set by LoopModeSwitch before the run, or it returns at once. Cloned modes are freed in
 * their exit, unless their clone flag is still set or they are also the next mode.
 */
#include "shell/loopmode.h"

#include <cstring>

namespace {

enum Request { kStay = 0, kQuit = 1, kSwitch = 2 };

struct Runner {
  LoopMode* current = nullptr;
  LoopMode* next = nullptr;
  Request request = kStay;
  int32_t quitCode = 0;
  LoopMode* stack[kLoopModeStackSize] = {};
  int top = 0;
  // Stack depth at which the innermost run began; pop and quit stop there, so a nested run leaves
  // the entries below it alone.
  int base = 0;
  bool cursorWish = false;
  bool cursorApplied = false;
};

Runner g_run;
LoopModeUiHooks g_ui{};

void HideCursor() {
  if (g_ui.hideCursor) g_ui.hideCursor();
}
void ShowCursor() {
  if (g_ui.showCursor) g_ui.showCursor();
}
void FlushEvents() {
  if (g_ui.flushEvents) g_ui.flushEvents();
}

bool IsEnd(const LoopClient& c) { return !c.enter && !c.frame && !c.exit; }

// A clone that leaves by a pop or a quit is referenced by nothing once it has
// exited, unless it still sits on the stack: let its exit free it.
void LetCurrentCloneGo() {
  LoopMode* mode = g_run.current;
  if (!mode || !(mode->flags & LOOPMODE_IS_CLONE)) return;
  for (int i = 0; i < g_run.top; ++i)
    if (g_run.stack[i] == mode) return;
  // LoopModeExit frees a clone once this flag is gone.
  mode->flags &= ~LOOPMODE_CLONE;
}

void FreeClone(LoopMode* mode) {
  delete[] mode->clients;
  delete mode;
}

}  // namespace

void LoopModeSetUiHooks(const LoopModeUiHooks& hooks) { g_ui = hooks; }

void LoopModeReset() {
  g_run = Runner{};
  g_ui = LoopModeUiHooks{};
}

LoopMode* LoopModeCurrent() { return g_run.current; }
int LoopModeStackDepth() { return g_run.top; }

// The copy keeps LOOPMODE_CLONE, which holds it alive until a request clears it. The client
// entries are copied flat, so their data and keep pointers are shared with the original.
LoopMode* LoopModeClone(LoopMode* mode) {
  auto* clone = new LoopMode{mode->flags | LOOPMODE_IS_CLONE, nullptr};
  if (mode->clients) {
    int n = 0;
    while (!IsEnd(mode->clients[n])) ++n;
    ++n;  // the end marker too
    clone->clients = new LoopClient[n];
    std::memcpy(clone->clients, mode->clients, sizeof(LoopClient) * n);
  }
  return clone;
}

int16_t LoopModeSwitch(LoopMode* mode) {
  // A mode that is already a clone is not copied again, so popping back or switching to itself
  // goes on with the same copy.
  if (mode && (mode->flags & LOOPMODE_CLONE) && !(mode->flags & LOOPMODE_IS_CLONE))
    mode = LoopModeClone(mode);
  if (!mode) g_run.quitCode = LOOPMODE_NO_MODE;
  g_run.next = mode;
  if (g_run.current && (g_run.current->flags & LOOPMODE_IS_CLONE))
    g_run.current->flags &= ~LOOPMODE_CLONE;  // a clone left by a switch is freed at its exit
  g_run.request = kSwitch;
  return 0;
}

int16_t LoopModePush(LoopMode* mode) {
  if (mode && g_run.current) {
    // Refused before any request is recorded, so the current mode simply carries on.
    if (g_run.top == kLoopModeStackSize) return LOOPMODE_STACK_FULL;
    g_run.stack[g_run.top++] = g_run.current;
  }
  LoopMode* current = g_run.current;
  LoopModeSwitch(mode);
  if (current && (current->flags & LOOPMODE_IS_CLONE))
    current->flags |= LOOPMODE_CLONE;  // a stacked clone must survive its exit
  return 0;
}

// Records no request: the mode waits on the stack until a later pop reaches it.
int16_t LoopModePushOnly(LoopMode* mode) {
  if (!mode) return 0;
  if (g_run.top == kLoopModeStackSize) return LOOPMODE_STACK_FULL;
  g_run.stack[g_run.top++] = mode;
  return 0;
}

int16_t LoopModePop(int32_t code) {
  if (!g_run.current) return LOOPMODE_NOTHING_CURRENT;
  // The code counts only at the run's base; above it the pop is a switch to the stacked mode and
  // the code is dropped.
  if (g_run.top > g_run.base) {
    g_run.next = g_run.stack[--g_run.top];
    g_run.request = kSwitch;
  } else {
    g_run.next = nullptr;
    g_run.quitCode = code;
    g_run.request = kQuit;
  }
  // Runs after the entry has left the stack, so a clone popped from under itself loses its flag
  // here; its coming exit still spares it because it is the next mode.
  LetCurrentCloneGo();
  return 0;
}

int16_t LoopModeQuit(int32_t code) {
  g_run.request = kQuit;
  g_run.quitCode = code;
  g_run.next = nullptr;
  g_run.top = g_run.base;
  LetCurrentCloneGo();
  return 0;
}

int LoopModeHideCursor(int wish) {
  g_run.cursorWish = wish != 0;
  return wish;
}

int16_t LoopModeEnter(LoopMode* mode) {
  if (mode->flags & LOOPMODE_UI_EVENTS) FlushEvents();
  if (mode->flags & LOOPMODE_HIDE_CURSOR) HideCursor();
  for (LoopClient* c = mode->clients; c && !IsEnd(*c); ++c) {
    if (!c->enter) continue;
    if (int16_t r = c->enter(c)) return r;
  }
  if (mode->flags & LOOPMODE_HIDE_CURSOR) ShowCursor();
  return 0;
}

int16_t LoopModeFrame(LoopMode* mode) {
  // The hooks are called only when the wish has changed, and before the clients run, so a wish
  // made during a frame shows at the next one.
  if (g_run.cursorWish && !g_run.cursorApplied) HideCursor();
  if (!g_run.cursorWish && g_run.cursorApplied) ShowCursor();
  g_run.cursorApplied = g_run.cursorWish;
  for (LoopClient* c = mode->clients; c && !IsEnd(*c); ++c) {
    if (!c->frame) continue;
    if (int16_t r = c->frame(c)) return r;
  }
  return 0;
}

int16_t LoopModeExit(LoopMode* mode) {
  if (mode->flags & LOOPMODE_UI_EVENTS) FlushEvents();
  if (mode->flags & LOOPMODE_HIDE_CURSOR) HideCursor();
  if (mode->clients) {
    int n = 0;
    while (!IsEnd(mode->clients[n])) ++n;
    for (int i = n - 1; i >= 0; --i) {
      LoopClient* c = &mode->clients[i];
      if (!c->exit) continue;
      if (int16_t r = c->exit(c)) return r;
    }
  }
  if (mode->flags & LOOPMODE_HIDE_CURSOR) ShowCursor();
  // A clone that is also the next mode (switched to itself, or popped back
  // from under itself) is entered again at once: it goes at a later exit.
  if ((mode->flags & (LOOPMODE_IS_CLONE | LOOPMODE_CLONE)) == LOOPMODE_IS_CLONE &&
      mode != g_run.next)
    FreeClone(mode);
  return 0;
}

// An ordinary end returns LOOPMODE_NO_MODE, with the quit or pop code in quitCode. A nonzero
// result from an enter or frame function ends the run with that result and without an exit pass.
int16_t LoopModeRun(int32_t* quitCode) {
  const int savedBase = g_run.base;
  g_run.base = g_run.top;
  // Makes the first mode go through enter.
  g_run.request = kSwitch;
  int16_t result = LOOPMODE_NO_MODE;

  while (g_run.next) {
    g_run.current = g_run.next;
    Request taken = g_run.request;
    // Cleared before the clients run, so that a request made during enter is seen below and skips
    // the frame.
    g_run.request = kStay;
    LoopMode* mode = g_run.current;
    int16_t r = 0;
    if (taken == kSwitch) {
      r = LoopModeEnter(mode);
      if (r) {
        result = r;
        break;
      }
      g_run.quitCode = LOOPMODE_NO_MODE;
    }
    if (g_run.request == kStay) {
      r = LoopModeFrame(mode);
      if (r) {
        result = r;
        break;
      }
    }
    if (g_run.request == kStay && (mode->flags & LOOPMODE_UI_EVENTS) && g_ui.pollEvents)
      g_ui.pollEvents();
    if (g_run.request != kStay) {
      // Exit may free a clone: its requests were already recorded.
      r = LoopModeExit(mode);
      if (r) {
        result = r;
        break;
      }
      g_run.current = nullptr;
    }
    if (!g_run.next) break;
    if (g_run.request == kStay) g_run.next = g_run.current;
  }

  if (quitCode) *quitCode = g_run.quitCode;
  g_run.base = savedBase;
  g_run.current = nullptr;
  // The topmost stacked mode becomes current again without leaving the stack; with no request
  // pending, an enclosing run goes on with its frames and does not enter it again.
  if (g_run.top > g_run.base) {
    g_run.current = g_run.next = g_run.stack[g_run.top - 1];
    g_run.request = kStay;
  }
  return result;
}
