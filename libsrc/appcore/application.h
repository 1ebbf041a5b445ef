// The application object: the running program as a component. `IWinApp`
// holds the main window, the message pump and the window-message sinks;
// `IApplication` quit and exit with their listeners, and the caption.
#pragma once
#include <cstdint>

#include "appcore/winmsg.h"
#include "comtools/comtools.h"

// Offered every message the application pumps, before it is dispatched.
struct IWinMessageSink : IUnknown {
  // Non-zero consumes the message.
  virtual int HandleMessage(const MSG* msg) = 0;
  virtual int Reserved1() = 0;
  virtual int Reserved2() = 0;

 protected:
  ~IWinMessageSink() = default;
};

// Pump results.
constexpr int kPumpHandled = 0;
constexpr int kPumpNoneWaiting = 1;
constexpr int kPumpQuitMessage = 2;
constexpr int kPumpAlreadyQuit = 3;
// Event classes.
constexpr int kPumpAll = 0;
constexpr int kPumpKeyboard = 1;
constexpr int kPumpMouse = 2;
constexpr int kPumpPaint = 3;
// Kinds: one message, every waiting message, or until the quit message.
constexpr int kPumpOne = 0;
constexpr int kPumpPending = 1;
constexpr int kPumpUntilQuit = 2;

struct IWinApp : IUnknown {
  virtual HWND GetMainWindow() = 0;
  virtual HWND SetMainWindow(HWND window) = 0;  // returns the one replaced
  virtual void* GetInstance() = 0;
  virtual void* GetResourceInstance() = 0;
  virtual int AppPumpEvents(int eventClass, int kind) = 0;
  virtual HRESULT AdviseSink(IWinMessageSink* sink, void** cookie) = 0;
  virtual HRESULT UnadviseSink(IWinMessageSink* sink) = 0;

 protected:
  ~IWinApp() = default;
};

// A listener of the application.
struct IApplicationSink : IUnknown {
  virtual int GetVersion() = 0;
  virtual int QueryQuit() = 0;  // non-zero refuses the quit
  virtual void OnExit() = 0;
  virtual void OnModeChange(uint32_t value) = 0;  // only for versions above 1

 protected:
  ~IApplicationSink() = default;
};

struct IApplication : IUnknown {
  // 1 when a sink refused; otherwise the process ends (Exit).
  virtual int Quit() = 0;
  [[noreturn]] virtual void Exit() = 0;
  virtual const char* GetCaption() = 0;
  virtual HRESULT AdviseSink(IApplicationSink* sink, void** cookie) = 0;
  virtual HRESULT UnadviseSink(IApplicationSink* sink) = 0;
  virtual void NotifyModeChange(uint32_t value) = 0;

 protected:
  ~IApplication() = default;
};

// Creates the application object and registers it with `registry` (IWinApp
// with its control member at order 1, IApplication as an interface).
bool WinAppCreate(const GUID* id, IUnknown* outer, IAggregate* registry, int argc, char** argv,
                  const char* title, void* reserved);
