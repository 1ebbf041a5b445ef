/*
 * Implements the running program as one component with two interfaces: one for the main window and
 * the message pump, one for quit and exit with their listeners. Application holds the state;
 * WinAppPart and ApplicationPart forward their calls to it and pass QueryInterface, AddRef and
 * Release on to the outer object. Lifetime lies with AppMember instead, whose last release deletes
 * the whole object. WinAppCreate builds it, registers both interfaces and gives up its own
 * reference.
 */
#include "appcore/application.h"

#include <string>

#include "platform/entry.h"

namespace {

class Application;

class WinAppPart final : public IWinApp {
 public:
  explicit WinAppPart(Application* app) : app_(app) {}
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HWND GetMainWindow() override;
  HWND SetMainWindow(HWND window) override;
  void* GetInstance() override;
  void* GetResourceInstance() override;
  int AppPumpEvents(int eventClass, int kind) override;
  HRESULT AdviseSink(IWinMessageSink* sink, void** cookie) override;
  HRESULT UnadviseSink(IWinMessageSink* sink) override;

 private:
  Application* app_;
};

class ApplicationPart final : public IApplication {
 public:
  explicit ApplicationPart(Application* app) : app_(app) {}
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  int Quit() override;
  [[noreturn]] void Exit() override;
  const char* GetCaption() override;
  HRESULT AdviseSink(IApplicationSink* sink, void** cookie) override;
  HRESULT UnadviseSink(IApplicationSink* sink) override;
  void NotifyModeChange(uint32_t value) override;

 private:
  Application* app_;
};

// Control member: its own count; the last release frees the object.
class AppMember final : public AggregateMemberBase {
 public:
  explicit AppMember(Application* app) : app_(app) {}
  ULONG Release() override;

 private:
  Application* app_;
};

// Set in state_ when the quit message is taken and not cleared again, so the pump stays shut from
// then on.
constexpr uint32_t kQuitSeen = 0x01;

class Application {
 public:
  Application(IUnknown* outer, int argc, char** argv, const char* title)
      : argc_(argc), argv_(argv), caption_(title ? title : ""), winApp_(this), application_(this),
        member_(this), outer_(outer) {}

  int argc_;
  char** argv_;
  std::string caption_;
  SinkList messageSinks_;
  HWND mainWindow_ = nullptr;
  uint32_t state_ = 0;
  SinkList appSinks_;
  WinAppPart winApp_;
  ApplicationPart application_;
  AppMember member_;
  // Kept without AddRef: the owner holds this object through member_, and a counted pointer back
  // would keep both alive.
  IUnknown* outer_;

  ~Application() {
    // Sinks still advised at the end are let go.
    for (auto& e : messageSinks_.entries) e.sink->Release();
    for (auto& e : appSinks_.entries) e.sink->Release();
  }

  // Offers the message to the sinks in list order. The first non-zero answer ends the round, and
  // neither later sinks nor the window see the message. The result is kPumpHandled either way, so
  // the caller cannot tell a consumed message from a dispatched one.
  int HandleOne(const MSG& msg) {
    int cursor = 0;
    for (IUnknown* s = SinkListFirst(&messageSinks_, &cursor); s;
         s = SinkListNext(&messageSinks_, &cursor)) {
      if (static_cast<IWinMessageSink*>(s)->HandleMessage(&msg)) return kPumpHandled;
    }
    WinTranslateMessage(&msg);
    WinDispatchMessage(&msg);
    return kPumpHandled;
  }

  // The class picks the message range and the kind decides how long to go on. An unknown class or
  // kind takes nothing from the queue and answers kPumpNoneWaiting.
  int Pump(int eventClass, int kind) {
    if (state_ & kQuitSeen) return kPumpAlreadyQuit;
    // As in Win32, 0 to 0 means no filter.
    uint32_t min = 0, max = 0;
    switch (eventClass) {
      case kPumpAll: break;
      case kPumpKeyboard: min = WM_KEYFIRST, max = WM_KEYLAST; break;
      case kPumpMouse: min = WM_MOUSEFIRST, max = WM_MBUTTONDBLCLK; break;
      case kPumpPaint: min = max = WM_PAINT; break;
      default: return kPumpNoneWaiting;  // an unknown class pumps nothing
    }
    MSG msg;
    // WinGetMessage returns 0 for the quit message, which is remembered and not offered to the
    // sinks.
    auto take = [&]() -> int {
      if (WinGetMessage(&msg, min, max) == 0) {
        state_ |= kQuitSeen;
        return kPumpQuitMessage;
      }
      return HandleOne(msg);
    };
    switch (kind) {
      case kPumpOne:
        // Looks without removing, so an empty queue is reported here and WinGetMessage is not
        // entered.
        if (!WinPeekMessage(nullptr, min, max, false)) return kPumpNoneWaiting;
        return take();
      case kPumpPending: {
        int result = kPumpNoneWaiting;
        // Messages posted while one is being handled are taken too; the loop ends when nothing in
        // the range is left or the quit message came.
        while (WinPeekMessage(nullptr, min, max, false)) {
          result = take();
          if (result == kPumpQuitMessage) break;
        }
        return result;
      }
      case kPumpUntilQuit:
        for (;;)
          if (take() == kPumpQuitMessage) return kPumpQuitMessage;
      default:
        return kPumpNoneWaiting;
    }
  }

  // One refusal is enough, and sinks further down the list are not asked. Those asked earlier are
  // not told that the quit was dropped. Exit does not return, so 1 is the only result a caller can
  // see.
  int Quit() {
    int cursor = 0;
    for (IUnknown* s = SinkListFirst(&appSinks_, &cursor); s; s = SinkListNext(&appSinks_, &cursor))
      if (static_cast<IApplicationSink*>(s)->QueryQuit()) return 1;
    Exit();
  }

  [[noreturn]] void Exit() {
    int cursor = 0;
    for (IUnknown* s = SinkListFirst(&appSinks_, &cursor); s; s = SinkListNext(&appSinks_, &cursor))
      static_cast<IApplicationSink*>(s)->OnExit();
    platform::Exit(0);
  }
};

HRESULT WinAppPart::QueryInterface(const GUID* iid, void** out) {
  return app_->outer_->QueryInterface(iid, out);
}
ULONG WinAppPart::AddRef() { return app_->outer_->AddRef(); }
ULONG WinAppPart::Release() { return app_->outer_->Release(); }
HWND WinAppPart::GetMainWindow() { return app_->mainWindow_; }
HWND WinAppPart::SetMainWindow(HWND window) {
  HWND old = app_->mainWindow_;
  app_->mainWindow_ = window;
  return old;
}
// One program image: the module handle is the application object itself.
void* WinAppPart::GetInstance() { return app_; }
void* WinAppPart::GetResourceInstance() { return app_; }
int WinAppPart::AppPumpEvents(int eventClass, int kind) { return app_->Pump(eventClass, kind); }
// Fails for a null sink and for one the list refuses, such as a sink that is already advised.
HRESULT WinAppPart::AdviseSink(IWinMessageSink* sink, void** cookie) {
  return sink && SinkListAdvise(&app_->messageSinks_, sink, cookie) ? S_OK : E_FAIL;
}
HRESULT WinAppPart::UnadviseSink(IWinMessageSink* sink) {
  return sink && SinkListUnadvise(&app_->messageSinks_, sink) ? S_OK : E_FAIL;
}

HRESULT ApplicationPart::QueryInterface(const GUID* iid, void** out) {
  return app_->outer_->QueryInterface(iid, out);
}
ULONG ApplicationPart::AddRef() { return app_->outer_->AddRef(); }
ULONG ApplicationPart::Release() { return app_->outer_->Release(); }
int ApplicationPart::Quit() { return app_->Quit(); }
void ApplicationPart::Exit() { app_->Exit(); }
const char* ApplicationPart::GetCaption() { return app_->caption_.c_str(); }
HRESULT ApplicationPart::AdviseSink(IApplicationSink* sink, void** cookie) {
  return sink && SinkListAdvise(&app_->appSinks_, sink, cookie) ? S_OK : E_FAIL;
}
HRESULT ApplicationPart::UnadviseSink(IApplicationSink* sink) {
  return sink && SinkListUnadvise(&app_->appSinks_, sink) ? S_OK : E_FAIL;
}
void ApplicationPart::NotifyModeChange(uint32_t value) {
  int cursor = 0;
  for (IUnknown* s = SinkListFirst(&app_->appSinks_, &cursor); s;
       s = SinkListNext(&app_->appSinks_, &cursor)) {
    auto* sink = static_cast<IApplicationSink*>(s);
    if (sink->GetVersion() > 1) sink->OnModeChange(value);
  }
}

// member_ is a part of the Application, so the delete destroys this object as well; nothing of it
// may be touched afterwards, hence the literal 0.
ULONG AppMember::Release() {
  if (--refs_ > 0) return refs_;
  delete app_;
  return 0;
}

}  // namespace

bool WinAppCreate(const GUID*, IUnknown* outer, IAggregate* registry, int argc, char** argv,
                  const char* title, void*) {
  // The registry stands in for a missing outer object. With neither there would be nothing to
  // forward the identity calls to, so nothing is created.
  IUnknown* owner = outer ? outer : registry;
  if (!owner) return false;
  auto* app = new Application(owner, argc, argv, title);
  // Only the first entry carries the control member, so the object's lifetime is tied to one
  // entry; the second adds just an interface.
  const AggregateMemberDesc descs[2] = {
      {&IID_IWinApp, "IID_IWinApp", &app->winApp_, &app->member_, 1, nullptr},
      {&IID_IApplication, "IID_IApplication", &app->application_, nullptr, 0, nullptr},
  };
  HRESULT hr = AggregateAdd(owner, descs, 2);
  // The registry holds the member now; the creator's reference goes.
  app->member_.Release();
  return hr == S_OK;
}
