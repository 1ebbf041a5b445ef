/*
 * Carries keys and mouse records from the window shell to the input queues and gives the input
 * modules one place to reach the shell, the application and the recorder. Starting binds the
 * interfaces and then advises a sink that fills the queues; stopping takes the sink out before the
 * interfaces are released. The bound pointers share one lock. A second lock with a condition
 * variable wakes InputWaitForInput when a queue reports a change.
 */
#include "input/inglue.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "appcore/application.h"
#include "gameshel/gameshel.h"
#include "input/kbd.h"
#include "input/mouse.h"
#include "qm/reclink.h"

namespace {

// Puts what the window offers into the keyboard and mouse queues.
class InputSink final : public IInputDevicesSink {
 public:
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, &IID_IInputDevice) && !IsEqualGUID(iid, &IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IInputDevicesSink*>(this);
    AddRef();
    return S_OK;
  }
  // The sink lives as long as the program; the count is kept for the list's sake.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return refs_ > 0 ? --refs_ : 0; }
  int Reserved() override { return 1; }
  int OnKey(uint16_t rawKey) override {
    // Noted before it is queued, so a reader that finds the key in the queue can rely on it having
    // been noted.
    KbNoteKey(rawKey);
    KbQueuePush(rawKey);
    return 0;
  }
  // The main thread is not suspended while the window thread queues a record
  // (threads cannot be suspended here); the queue's lock keeps them apart.
  int OnMouse(const MouseRecord* record) override {
    if (record) MouseQueueAppend(*record);
    return 0;
  }

 private:
  ULONG refs_ = 1;
};

// Main-thread state, locked because the mouse clock may be asked from the
// window thread too.
struct Glue {
  std::mutex lock;
  bool bound = false;
  IWinApp* app = nullptr;
  IInputDevices* devices = nullptr;
  IGameShell* shell = nullptr;
  void* cookie = nullptr;
  bool advised = false;
  InputSink sink;
};

Glue& G() {
  // Never freed, so the lock stays usable for another thread while the program's static objects
  // are being destroyed.
  static Glue* g = new Glue;
  return *g;
}

// The manual-reset events of the two queues share one waiter.
struct Signal {
  std::mutex lock;
  std::condition_variable changed;
};

Signal& S() {
  static Signal* s = new Signal;
  return *s;
}

int LibrariesInit(void*) {
  InputGlueStart();
  MouseInit(1024, 1024);
  return 0;
}

int LibrariesEnd(void*) {
  InputGlueStop();
  return 0;
}

}  // namespace

void InputGlueBind() {
  Glue& g = G();
  std::lock_guard<std::mutex> guard(g.lock);
  // A second call adds no references. The flag is set even if a lookup gives null, so a missing
  // interface is not looked up again until a release or reset.
  if (g.bound) return;
  g.bound = true;
  g.app = AppQuery<IWinApp>(&IID_IWinApp);
  g.devices = AppQuery<IInputDevices>(&IID_IInputDevices);
  g.shell = AppQuery<IGameShell>(&IID_IGameShell);
}

void InputGlueRelease() {
  IWinApp* app;
  IInputDevices* devices;
  IGameShell* shell;
  {
    Glue& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    app = g.app;
    devices = g.devices;
    shell = g.shell;
    g.app = nullptr;
    g.devices = nullptr;
    g.shell = nullptr;
    g.bound = false;
  }
  // Released after the lock is open: a last Release may run code that calls back here, and this
  // mutex cannot be taken twice by one thread.
  if (app) app->Release();
  if (devices) devices->Release();
  if (shell) shell->Release();
}

void InputGlueStart() {
  InputGlueBind();
  Glue& g = G();
  std::lock_guard<std::mutex> guard(g.lock);
  if (g.advised || !g.devices) return;
  // Set only on success, so stopping does not remove a sink that was never accepted.
  g.advised = g.devices->AdviseSink(&g.sink, &g.cookie) == S_OK;
}

void InputGlueStop() {
  {
    Glue& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    // The inner block ends before InputGlueRelease, which takes the same lock.
    if (g.advised && g.devices) g.devices->UnadviseSink(g.cookie);
    g.advised = false;
    g.cookie = nullptr;
  }
  InputGlueRelease();
}

IWinApp* InputGlueWinApp() {
  Glue& g = G();
  std::lock_guard<std::mutex> guard(g.lock);
  // No reference is added: the pointer is good only until InputGlueRelease.
  return g.app;
}

IInputDevices* InputGlueInputDevices() {
  Glue& g = G();
  std::lock_guard<std::mutex> guard(g.lock);
  return g.devices;
}

IGameShell* InputGlueGameShell() {
  Glue& g = G();
  std::lock_guard<std::mutex> guard(g.lock);
  return g.shell;
}

IRecorderLink* InputGlueRecorder() { return RecorderFind(); }

void InputGluePump() {
  IGameShell* shell;
  IWinApp* app;
  {
    Glue& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    shell = g.shell;
    app = g.app;
  }
  // Called with the lock open, because handlers run by the pump may ask the glue for its
  // interfaces.
  if (shell) shell->PumpEvents(0);
  else if (app) app->AppPumpEvents(kPumpAll, kPumpPending);
}

void InputRecord(void* data, uint32_t size, const char* type) {
  IRecorderLink* recorder = RecorderFind();
  if (!recorder) return;
  int mode = recorder->GetMode();
  if (mode == kRecorderRecord || mode == kRecorderPlayback) recorder->Stream(data, size, type);
}

bool InputPlayingBack() {
  IRecorderLink* recorder = RecorderFind();
  return recorder && recorder->GetMode() == kRecorderPlayback;
}

bool InputWaitForInput(uint32_t ms) {
  Signal& s = S();
  std::unique_lock<std::mutex> lock(s.lock);
  // The condition is tested before sleeping and after each wake, so a record already queued
  // returns at once. On a timeout the result is its last value.
  return s.changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [] { return KbEventSignalled() || MouseEventSignalled(); });
}

void InputSignalChanged() {
  Signal& s = S();
  // Holding the lock keeps the notification from falling between a waiter's test and its sleep.
  std::lock_guard<std::mutex> guard(s.lock);
  s.changed.notify_all();
}

HRESULT InputLibrariesCreate(IUnknown* outer) {
  IAggregateMember* member =
      AggregateMemberCreate(nullptr, nullptr, nullptr, nullptr, LibrariesInit, LibrariesEnd, nullptr);
  if (!member) return E_FAIL;
  // The sink needs the shell's input devices and window: the shell starts first.
  static const AggregateDependency kDeps[] = {{2, &IID_IGameShell}, {0, nullptr}};
  const AggregateMemberDesc desc = {&IID_IInputLibraries, "Input Libraries", nullptr, member, 4096, kDeps};
  HRESULT hr = AggregateAdd(outer, &desc, 1);
  member->Release();  // the registry holds it now
  return hr == S_OK ? S_OK : E_FAIL;
}

void InputGlueReset() {
  Glue& g = G();
  std::lock_guard<std::mutex> guard(g.lock);
  g.bound = false;
  g.app = nullptr;
  g.devices = nullptr;
  g.shell = nullptr;
  g.advised = false;
  g.cookie = nullptr;
}
