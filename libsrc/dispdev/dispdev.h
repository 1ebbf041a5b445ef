// The display device: the screen's mode, pixel memory, palette, the counted
// surface lock and the fixing-up of pointers kept into the surface memory.
// `IDisplayDevice` serves the graphics library and the simulator;
// `IWinDisplayDevice` the window shell, the input devices and other
// window-aware code. The pixels live in the platform's display surfaces.
#pragma once
#include <cstdint>

#include "appcore/winmsg.h"
#include "comtools/comtools.h"
#include "g2/screen.h"

// Device kinds: 0, 2, 4 full screen; 1 surfaces in a window; 3 a bitmap in a window.
constexpr uint8_t kDisplayKindMax = 4;
// Kind options.
constexpr uint32_t kDisplayOptFlipChain = 0x01;
constexpr uint32_t kDisplayOpt3D = 0x02;

// Mode flags given to SetMode.
constexpr uint32_t kModeInWindow = 0x04;
constexpr uint32_t kModeFullScreen = 0x08;

// Mode information flags.
constexpr uint32_t kModeInfoWindowed = 0x100;
constexpr uint32_t kModeInfoMoves = 0x200;  // surface memory can move between locks
constexpr uint32_t kModeInfoNone = 0x80000000u;
// Availability bits GetModes sets in the mode table.
constexpr uint8_t kModeReported = 0x10;
constexpr uint8_t kModeUsable = 0x20;
constexpr uint8_t kModeWindowable = 0x40;

struct DisplayModeInfo {
  uint32_t mode;
  uint32_t width;
  uint32_t height;
  uint32_t row;  // bytes per row
  uint32_t flags;
  uint32_t bitsPerPixel;
  uint32_t redMask, greenMask, blueMask;
  uint32_t extra[2];
};

// Display hook chain: each hook passes every record on to its own next hook.
struct DisplayHookRecord;
using DisplayHook = void (*)(DisplayHookRecord* record);
struct DisplayHookRecord {
  uint32_t operation;  // 0 link or event, 1 unlink
  uint32_t id;
  DisplayHook next;
  uint32_t event;  // 1 active, 2 inactive, 3 picture lost: redraw
  uint32_t extra;
};
constexpr uint32_t kDisplayEventActive = 1;
constexpr uint32_t kDisplayEventInactive = 2;
constexpr uint32_t kDisplayEventRedraw = 3;

struct IDisplayDevice : IUnknown {
  virtual uint8_t GetKind() = 0;
  virtual void SetKind(uint8_t kind, uint32_t options) = 0;
  // Fills `list` (room for GR_NUM_MODES + 1 numbers, ended by -1) and marks
  // availability in `table`, which the device then uses to start modes.
  virtual void GetModes(int16_t* list, gr_mode_info* table) = 0;
  virtual HRESULT Open(gr_screen* screen, int flag) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT SetMode(int mode, uint32_t flags) = 0;
  // Current mode number, GR_MODE_NONE without one (info flags 0x80000000).
  virtual int GetModeInfo(DisplayModeInfo* info) = 0;
  virtual int ModeQuery() = 0;
  virtual int InVerticalBlank() = 0;
  virtual int SetPalette(int first, int count, const uint8_t* rgb) = 0;
  virtual int GetPalette(int first, int count, uint8_t* rgb) = 0;
  virtual HRESULT Flip() = 0;
  virtual int32_t Lock() = 0;    // new lock count, or E_FAIL
  virtual int32_t Unlock() = 0;  // new lock count, or E_FAIL
  virtual void PageFlip() = 0;
  virtual void SetBlank(bool on) = 0;
  virtual bool IsBlank() = 0;
  virtual int TrackPointer(uint8_t** address, int action) = 0;
  virtual int32_t UnlockAll() = 0;
  virtual void RestoreLocks(int32_t n) = 0;
  virtual bool IsLocked() = 0;
  virtual void UpdateRect(int left, int top, int right, int bottom) = 0;
  virtual void SetKindInternal(uint8_t kind, uint32_t options, const GUID* driver) = 0;

 protected:
  ~IDisplayDevice() = default;
};

struct IWinDisplayDevice : IUnknown {
  // Non-zero when the message was consumed; its result in `result`.
  virtual int HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual void GetScreenSize(int* width, int* height) = 0;
  virtual void SetActive(bool active) = 0;
  virtual HRESULT GetDirectDraw(void** out) = 0;
  virtual void Lock() = 0;    // the device lock only
  virtual void Unlock() = 0;
  // Copies the shown picture at (x, y) into `bitmap` (8-bit or 16-bit as the mode).
  virtual HRESULT GdiBufferCreate(gr_bitmap* bitmap, int x, int y) = 0;
  // Draws `bitmap` onto the shown picture at (x, y); transparent pixels keep it.
  virtual HRESULT GdiBufferBlit(gr_bitmap* bitmap, int x, int y) = 0;
  virtual HRESULT GetPrimarySurface(void* reserved, void** out) = 0;
  virtual uint32_t LinkHook(DisplayHook hook) = 0;
  virtual void UnlinkHook(uint32_t id) = 0;

 protected:
  ~IWinDisplayDevice() = default;
};

// Creates the display device with a kind and registers it with `registry`.
HRESULT WinDisplayDeviceCreate(const GUID* id, IUnknown* outer, IAggregate* registry,
                               uint8_t kind, uint32_t options);

// The library side of the hook convention: a hook keeps its identifier and next
// hook in `self`, answers link and unlink records and passes events on.
struct DisplayHookLink {
  uint32_t id = 0;
  DisplayHook next = nullptr;
};
// Returns true when the record is an event for this hook to act on.
bool hook_chain_link(DisplayHookLink* self, DisplayHookRecord* record);

// The device as the 2D library's seam, for gd_set_display_binder: an adapter
// over the registry's IDisplayDevice (null without one); the library releases it.
gr_display_device* DisplayDeviceBind();

// Announces the display system's entries ("ddraw.dll": DirectDrawCreate,
// DirectDrawEnumerateA) as bindable, so that start-up checks find the display
// service. The entries make nothing: the device is made by WinDisplayDeviceCreate.
void DisplayAnnounceEntries();
