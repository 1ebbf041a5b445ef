// The window shell: owns the program's window and its message handling, pumps
// messages for the main loop, brackets each frame of display access, tracks
// activation and keeps the library's millisecond clock. It carries the
// input-devices sub-object through which key and mouse messages reach the
// input sinks.
#pragma once
#include <cstdint>

#include "appcore/winmsg.h"
#include "comtools/comtools.h"

// Shell flags, given at creation.
constexpr uint32_t kShellLockInFrame = 0x01;   // BringToFront locks, Refresh unlocks
constexpr uint32_t kShellFlip = 0x02;          // Refresh flips
constexpr uint32_t kShellExitOnQuit = 0x04;    // the quit message ends the program with 0
constexpr uint32_t kShellMouseCapture = 0x08;
constexpr uint32_t kShellShowCursor = 0x10;
constexpr uint32_t kShellMultiThreaded = 0x20;
constexpr uint32_t kShellPageFlip = 0x40;      // Refresh shows the back buffer

// State word.
constexpr uint32_t kShellActive = 0x01;
constexpr uint32_t kShellBlockInactive = 0x02;
constexpr uint32_t kShellWindow = 0x04;
constexpr uint32_t kShellCloseRequested = 0x08;
constexpr uint32_t kShellDisplayActive = 0x10;
constexpr uint32_t kShellQuitting = 0x20;

// Commands and requests of the window.
constexpr uint32_t kCmdClose = 25001;
constexpr uint32_t kCmdPrintScreen = 25002;
constexpr uint32_t WM_SHELL_MINIMIZE = WM_USER;
constexpr uint32_t WM_SHELL_HELP = WM_USER + 1;
constexpr uint32_t WM_SHELL_EXEC = WM_USER + 2;
constexpr uint32_t WM_SHELL_RESTORE = WM_USER + 3;

extern const char* const kGameShellClassName;

using GameShellActivateFn = void (*)(uint32_t deactivating);

struct IGameShell : IUnknown {
  virtual int BringToFront() = 0;
  virtual int Refresh() = 0;
  virtual int Restore() = 0;
  virtual int Reserved1() = 0;
  virtual int PumpEvents(int kind) = 0;
  virtual int32_t DisplayLock() = 0;
  virtual int32_t DisplayUnlock() = 0;
  virtual int32_t DisplayFlip() = 0;
  virtual uint32_t GetTimeMsec() = 0;
  virtual void SetTimeMsec(uint32_t ms) = 0;
  virtual int ShowHelp(const char* file, uint32_t command, uintptr_t data) = 0;
  virtual int Reserved2(int a, int b) = 0;
  virtual int Reserved3(int a) = 0;
  virtual void SetActivateCallback(GameShellActivateFn fn) = 0;
  virtual int Exec(const char* commandLine) = 0;
  virtual int SetFlags(uint32_t flags) = 0;
  virtual int GetFlags(uint32_t* flags) = 0;

 protected:
  ~IGameShell() = default;
};

// A mouse record as the input devices hand it to their sinks.
struct MouseRecord {
  int16_t x = 0, y = 0;    // display-mode pixels
  uint8_t change = 0;      // 0x01 motion, 0x02/0x04 left down/up, 0x08/0x10 right, 0x20/0x40 middle
  uint32_t time = 0;       // the shell's clock
  uint8_t buttons = 0;     // 1 after a left press, 4 after a right or middle press
};

// A listener of the input devices. OnKey gets a raw key: low byte the scan
// code (+0x80 for extended keys), high byte 1 pressed, 0 released.
struct IInputDevicesSink : IUnknown {
  virtual int Reserved() = 0;
  virtual int OnKey(uint16_t rawKey) = 0;                // non-zero stops the offer
  virtual int OnMouse(const MouseRecord* record) = 0;    // non-zero stops the offer

 protected:
  ~IInputDevicesSink() = default;
};

struct IInputDevices : IUnknown {
  virtual HRESULT AdviseSink(IInputDevicesSink* sink, void** cookie) = 0;
  virtual HRESULT UnadviseSink(void* cookie) = 0;
  // 1, or 0 when the window does not have the input focus.
  virtual int GetMousePos(int* x, int* y, int* buttons) = 0;
  virtual void SetMousePos(int x, int y) = 0;

 protected:
  ~IInputDevices() = default;
};

// Creates the single-threaded shell, or the one with a window thread when
// "Enabled" of [Threading] is on and the flags ask for it (0x20) or "MT" of
// [WinShell] is set. Registers "IID_IGameShell" and "IID_IInputDevices".
HRESULT GameShellCreate(const GUID* id, IUnknown* outer, IAggregate* registry, uint32_t flags,
                        void* reserved);

// Whether a movie is playing (the Pause key then goes to it). Installed by the
// movie player; null when none.
using GameShellMovieQuery = bool (*)();
void GameShellSetMovieQuery(GameShellMovieQuery query);

// The keyboard's type and subtype as the system reports them (4 and 0 here: the
// platform delivers a standard keyboard's scan codes). Type 7 with subtype
// 0x0D01 to 0x0D04 is a NEC keyboard: a shell created afterwards passes its scan
// codes through the NEC table.
void GameShellSetKeyboardType(int type, int subtype);

// For tests: the shell in use (null when none), its state word and whether it
// runs a window thread.
IGameShell* GameShellCurrent();
uint32_t GameShellState(IGameShell* shell);
bool GameShellIsMultiThreaded(IGameShell* shell);
// Whether the multi-threaded shell's hook has been told a critical message is shown.
bool GameShellCritMsgShowing();
