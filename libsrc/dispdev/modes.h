// Device implementations and mode objects behind the display device. Every
// mode keeps its pixels in platform display surfaces: one software frame
// buffer per page.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "dispdev/dispdev.h"
#include "platform/display.h"

struct PaletteCopyEntry {
  uint8_t r, g, b, flags;
};
constexpr int kPaletteSize = 256;

// What the implementations and modes need of the device.
class DisplayDeviceHost {
 public:
  virtual uint8_t Kind() const = 0;
  virtual uint32_t KindOptions() const = 0;
  virtual const PaletteCopyEntry* PaletteCopy() const = 0;
  virtual const gr_mode_info* ModeTable() const = 0;
  virtual HWND MainWindow() = 0;
  // The device's counted lock, given up and taken again around a critical message.
  virtual int32_t UnlockAll() = 0;
  virtual void RestoreLocks(int32_t n) = 0;

 protected:
  ~DisplayDeviceHost() = default;
};

class DisplayMode {
 public:
  explicit DisplayMode(DisplayDeviceHost* host) : host_(host) {}
  virtual ~DisplayMode();
  DisplayMode(const DisplayMode&) = delete;
  DisplayMode& operator=(const DisplayMode&) = delete;

  // 1 when the picture was lost while inactive (the screens must redraw).
  virtual int OnActivate(bool active);
  int GetInfo(DisplayModeInfo* info) const;
  const DisplayModeInfo& Info() const { return info_; }
  virtual int InVerticalBlank() { return 0; }
  int SetPalette(const PaletteCopyEntry* copy, int first, int count);
  virtual int Flip() { return 0; }
  virtual bool Lock(gr_screen* screen);
  virtual bool Unlock();
  virtual void PageFlip() {}
  virtual void UpdateRect(int left, int top, int right, int bottom);
  // Shows the page on screen again (a repaint), black when `blank`.
  virtual void Repaint(bool blank);
  virtual bool Setup(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) = 0;

  void MarkLost() { lost_ = true; }
  // The page the user sees (copies to and from the window use it).
  platform::Surface* Shown() const;
  bool Windowed() const { return (info_.flags & kModeInfoWindowed) != 0; }

 protected:
  bool MakePages(int count, int width, int height, int depth);
  void SetPaletteAll();
  void FillInfo(int width, int height, int depth, uint32_t flags);
  void Present(platform::Surface* surface, const platform::Rect* rect);
  // The page drawing goes to.
  virtual platform::Surface* Drawn() const { return pages_.empty() ? nullptr : pages_[0]; }

  DisplayDeviceHost* host_;
  DisplayModeInfo info_{};
  std::vector<platform::Surface*> pages_;
  int shown_ = 0;
  bool lost_ = false;
};

// Draws into a buffer that is copied to the screen whole or by rectangle.
class DisplayModeBlit : public DisplayMode {
 public:
  using DisplayMode::DisplayMode;
  void PageFlip() override;
  void UpdateRect(int left, int top, int right, int bottom) override;
  bool Setup(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) override;
};

// Full-screen pages: with a flip chain, drawing goes to the back page and
// Flip shows it; without one, the single page is the screen and Flip shows it.
class DisplayModeFlip : public DisplayMode {
 public:
  using DisplayMode::DisplayMode;
  int Flip() override;
  bool Lock(gr_screen* screen) override;
  bool Setup(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) override;

 protected:
  platform::Surface* Drawn() const override;
  virtual size_t LockOffset() const { return 0; }
};

// 512 x 384 in the middle of a 640 x 480 flipping mode.
class DisplayModeFlip512 : public DisplayModeFlip {
 public:
  using DisplayModeFlip::DisplayModeFlip;
  bool Setup(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) override;

 protected:
  size_t LockOffset() const override;
};

// A bitmap shown in a window.
class DisplayModeGdi : public DisplayModeBlit {
 public:
  using DisplayModeBlit::DisplayModeBlit;
  bool Setup(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) override;
};

class DisplayImpl {
 public:
  explicit DisplayImpl(DisplayDeviceHost* host) : host_(host) {}
  virtual ~DisplayImpl() = default;
  DisplayImpl(const DisplayImpl&) = delete;
  DisplayImpl& operator=(const DisplayImpl&) = delete;

  virtual void GetModes(int16_t* list, gr_mode_info* table) = 0;
  virtual bool Open() { return true; }
  virtual bool Close();
  // The new mode object, or null (the previous one is gone either way).
  virtual DisplayMode* StartMode(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) = 0;
  DisplayMode* Mode() const { return mode_.get(); }
  void DropMode() { mode_.reset(); }
  virtual bool IsGdi() const = 0;

 protected:
  void ShowWindowFor(bool windowed);
  void PostRestore();

  DisplayDeviceHost* host_;
  std::unique_ptr<DisplayMode> mode_;
};

// Kinds 0, 1, 2 and 4: full-screen pages or surfaces in a window.
class DisplayImplSurface final : public DisplayImpl {
 public:
  explicit DisplayImplSurface(DisplayDeviceHost* host);
  ~DisplayImplSurface() override;
  void GetModes(int16_t* list, gr_mode_info* table) override;
  // The first surface implementation that opens installs the critical-message
  // handler; its Close removes it again.
  bool Open() override;
  bool Close() override;
  DisplayMode* StartMode(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) override;
  bool IsGdi() const override { return false; }

 private:
  DisplayMode* Start(const gr_mode_info& entry, uint32_t flags, gr_screen* screen, bool retry);
  void RemoveCritMsgHook();
  friend void DisplayDDCritMsgHook(int code);
  bool noPrimaryAccess_ = false;
  bool hookInstalled_ = false;
};

// The surface implementation's handler around critical messages: 0 gives up
// the device's locks, 1 takes them again, 3 and 4 (a debug break) leave full
// screen, after which 1 ends the program.
void DisplayDDCritMsgHook(int code);

// Kind 3: a bitmap in a window.
class DisplayImplGdi final : public DisplayImpl {
 public:
  using DisplayImpl::DisplayImpl;
  void GetModes(int16_t* list, gr_mode_info* table) override;
  DisplayMode* StartMode(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) override;
  bool IsGdi() const override { return true; }
};

// The implementation for a device kind, or null for unknown kinds.
std::unique_ptr<DisplayImpl> DisplayImplCreate(uint8_t kind, DisplayDeviceHost* host);

// The desktop the window sits on: the largest mode the platform offers.
platform::DisplayMode DisplayDesktopMode();
// Mode number of the first table entry of that size and depth, or -1.
int DisplayFindMode(const gr_mode_info* table, int width, int height, int depth);
