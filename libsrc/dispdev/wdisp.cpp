// The display device: its two interfaces, the device lock with the counted
// surface lock, the pointer registries and the display hook chain.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "appcore/application.h"
#include "dispdev/dispdev.h"
#include "qm/dynload.h"
#include "dispdev/modes.h"
#include "platform/profile.h"
#include "qm/dbglog.h"
#include "qm/message.h"

namespace {

constexpr const char* kIni = "qm.ini";
// Placeholder addresses that stand in a screen's front and back fields while no surface memory is
// mapped. The two registries start with the same bases, so the first real lock moves tracked
// pointers by the right distance.
constexpr uintptr_t kFrontSentinel = 0xFEFEFEFE;
constexpr uintptr_t kBackSentinel = 0xFDFDFDFD;

// Bits of flags_. Blank and mode change both hold back PageFlip and UpdateRect; mode change also
// makes Lock fail and window messages go unhandled.
constexpr uint8_t kFlagBlank = 0x01;
constexpr uint8_t kFlagStrict = 0x10;
constexpr uint8_t kFlagModeChange = 0x20;

uint8_t* Sentinel(uintptr_t v) { return reinterpret_cast<uint8_t*>(v); }

// Addresses of pointers that other code keeps into one buffer; they follow
// the buffer when its memory moves.
struct PointerRegistry {
  // Address that the tracked pointers are currently relative to; it changes only after they have
  // all been moved.
  uintptr_t base;
  std::vector<uint8_t**> pointers;

  // Shifts each tracked pointer by the distance between the old and new base, keeping its offset.
  // With base 0x1000 and a pointer at 0x1040, a move to 0x3000 gives 0x3040. The arithmetic is
  // unsigned, so a move to a lower address wraps round to the right result.
  void Rebase(uint8_t* address) {
    auto to = reinterpret_cast<uintptr_t>(address);
    if (to == base) return;
    for (auto it = pointers.rbegin(); it != pointers.rend(); ++it)
      **it = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(**it) - base + to);
    base = to;
  }
};

class WinDisplayDevice;

// The window-side interface of the device. It lives inside the device as a field and has no count
// of its own: references and interface queries go to the outer object, the rest to the device.
class WinPart final : public IWinDisplayDevice {
 public:
  explicit WinPart(WinDisplayDevice* dev) : dev_(dev) {}
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  int HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void GetScreenSize(int* width, int* height) override;
  void SetActive(bool active) override;
  HRESULT GetDirectDraw(void** out) override;
  void Lock() override;
  void Unlock() override;
  HRESULT GdiBufferCreate(gr_bitmap* bitmap, int x, int y) override;
  HRESULT GdiBufferBlit(gr_bitmap* bitmap, int x, int y) override;
  HRESULT GetPrimarySurface(void* reserved, void** out) override;
  uint32_t LinkHook(DisplayHook hook) override;
  void UnlinkHook(uint32_t id) override;

 private:
  WinDisplayDevice* dev_;
};

// Control member: answers IUnknown only, so the registry never connects or
// initialises the device; its last release destroys it.
class DeviceMember final : public IAggregateMember {
 public:
  explicit DeviceMember(WinDisplayDevice* dev) : dev_(dev) {}
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, &IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  int Connect() override { return 0; }
  int PostConnect() override { return 0; }
  int Init() override { return 0; }
  int End() override { return 0; }
  int Disconnect() override { return 0; }

 private:
  WinDisplayDevice* dev_;
  // Starts at the creator's reference, which WinDisplayDeviceCreate gives up once registration has
  // been tried.
  ULONG refs_ = 1;
};

// Joins the display implementation, the caller's screen description and the window part under one
// recursive lock. References through its interfaces count on the outer object, while its lifetime
// hangs on member_. The implementation is made on demand, and a null Mode() means that nothing can
// be drawn or locked yet.
class WinDisplayDevice final : public IDisplayDevice, public DisplayDeviceHost {
 public:
  WinDisplayDevice(IUnknown* outer, uint8_t kind, uint32_t options)
      : outer_(outer), member_(this), kind_(kind), options_(options), win_(this) {
    if (platform::ProfileGetInt("WinShell", "StrictMonitors", 0, kIni) != 0) flags_ |= kFlagStrict;
    // Kind 0 leaves the choice to the ini file: ShellKind 0 selects kind 2 and 1 selects kind 3.
    // Any other value, including the default 100, keeps kind 0.
    if (kind_ == 0) {
      int shellKind = platform::ProfileGetInt("WinShell", "ShellKind", 100, kIni);
      if (shellKind == 0) kind_ = 2;
      if (shellKind == 1) kind_ = 3;
    }
    own_.front = nullptr;
  }

  ~WinDisplayDevice() {
    if (impl_) {
      // The mode goes before the implementation that it came from is closed, the same order as in
      // Close.
      impl_->DropMode();
      impl_->Close();
    }
  }

  // ---- IUnknown: the outer object's.
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    return outer_->QueryInterface(iid, out);
  }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

  // ---- IDisplayDevice.
  uint8_t GetKind() override { return kind_; }

  void SetKind(uint8_t kind, uint32_t options) override {
    // Rebuilding drops the running mode, so an unchanged request does nothing. A driver set
    // earlier still forces the rebuild, because this call stands for no particular driver.
    if (kind != kind_ || options != options_ || driver_) SetKindInternal(kind, options, nullptr);
  }

  void GetModes(int16_t* list, gr_mode_info* table) override {
    Guard g(this);
    // Only the pointer is kept and SetMode indexes it later, so the caller's table must outlive
    // its use here. A null table leaves the earlier one in place.
    if (table) table_ = table;
    if (!impl_) impl_ = DisplayImplCreate(kind_, this);
    if (impl_) {
      impl_->GetModes(list, table);
    } else if (list) {
      list[0] = -1;
    }
  }

  HRESULT Open(gr_screen* screen, int) override {
    Guard g(this);
    // Without a caller's screen the device describes its surfaces in own_. A caller's screen is
    // kept by pointer and written on later locks, so it must stay alive.
    screen_ = screen ? screen : &own_;
    screen_->front = Sentinel(kFrontSentinel);
    // A null back stays null; only a back field that is already set gets the placeholder.
    if (screen_->back) screen_->back = Sentinel(kBackSentinel);
    if (!impl_) impl_ = DisplayImplCreate(kind_, this);
    return impl_ && impl_->Open() ? S_OK : E_FAIL;
  }

  HRESULT Close() override {
    Guard g(this);
    if (!impl_) return S_OK;
    impl_->DropMode();
    bool ok = impl_->Close();
    impl_.reset();
    return ok ? S_OK : E_FAIL;
  }

  HRESULT SetMode(int mode, uint32_t flags) override {
    Guard g(this);
    // The order matters: the flag stops new surface locks, then UnlockAll gives up the held ones
    // before the surfaces are replaced. The guard keeps other threads out until the end.
    flags_ |= kFlagModeChange;
    int32_t n = UnlockAll();
    bool started = false;
    if (impl_ && table_ && mode >= 0 && mode < GR_NUM_MODES) {
      started = impl_->StartMode(table_[mode], flags, screen_) != nullptr;
    } else if (impl_) {
      impl_->DropMode();
    }
    if (!started) {
      LogWrite(LogFormat("SetMode: cannot start display mode %d", mode), __FILE__, __LINE__);
      CriticalMsg("SetMode: cannot start the display mode", __FILE__, __LINE__);
    }
    // Must be cleared before the Lock below, which refuses to work during a mode change.
    flags_ &= static_cast<uint8_t>(~kFlagModeChange);
    // A lock and an unlock fill the description's pointers and move the
    // registered pointers to the new surfaces.
    if (started && Lock() > 0) Unlock();
    // Gives the caller back as many lock levels as it held on entry, now on the new surfaces. If
    // the new mode cannot be locked, none come back.
    RestoreLocks(n);
    return started ? S_OK : E_FAIL;
  }

  int GetModeInfo(DisplayModeInfo* info) override {
    Guard g(this);
    if (DisplayMode* m = Mode()) return m->GetInfo(info);
    if (info) {
      *info = DisplayModeInfo{};
      info->flags = kModeInfoNone;
    }
    return GR_MODE_NONE;
  }

  int ModeQuery() override { return 0; }

  int InVerticalBlank() override {
    Guard g(this);
    DisplayMode* m = Mode();
    return m ? m->InVerticalBlank() : 0;
  }

  // Updates the device's own palette copy in every mode, but passes the change on only to an 8-bit
  // mode. Without such a mode the call still returns 1.
  int SetPalette(int first, int count, const uint8_t* rgb) override {
    Guard g(this);
    // Entries outside the 256 of the palette are dropped, never written past it.
    int skip = first < 0 ? -first : 0;
    int start = std::clamp(first, 0, kPaletteSize);
    // With first -2 and count 5, skip is 2, start 0 and n 3, so reading begins at the caller's
    // third colour. With first 250 and count 20, only 6 entries are left. A negative count gives
    // 0.
    int n = std::clamp(count - skip, 0, kPaletteSize - start);
    if (!rgb) n = 0;
    for (int i = 0; i < n; ++i) {
      const uint8_t* c = rgb + 3 * (skip + i);
      palette_[start + i] = {c[0], c[1], c[2], 1};
    }
    DisplayMode* m = Mode();
    if (m && m->Info().bitsPerPixel == 8) return m->SetPalette(palette_, start, n);
    return 1;
  }

  // Reads the device's copy, not the hardware. The clipping matches SetPalette, and the caller's
  // bytes for entries outside the palette are left untouched.
  int GetPalette(int first, int count, uint8_t* rgb) override {
    Guard g(this);
    if (!rgb) return 1;
    int skip = first < 0 ? -first : 0;
    int start = std::clamp(first, 0, kPaletteSize);
    int n = std::clamp(count - skip, 0, kPaletteSize - start);
    for (int i = 0; i < n; ++i) {
      uint8_t* c = rgb + 3 * (skip + i);
      c[0] = palette_[start + i].r;
      c[1] = palette_[start + i].g;
      c[2] = palette_[start + i].b;
    }
    return 1;
  }

  HRESULT Flip() override {
    Guard g(this);
    DisplayMode* m = Mode();
    if (!m) return E_FAIL;
    return m->Flip() == 0 ? S_OK : E_FAIL;
  }

  // Returns the new lock count, or the negative E_FAIL, so callers test for a result above 0. Only
  // the first level locks the surface; further levels just count.
  int32_t Lock() override {
    Enter();
    // Two levels are taken and one is released on success. The other stays with the calling thread
    // until its Unlock, so other threads cannot use the device while the surface is locked. Lock
    // and Unlock must therefore pair on one thread.
    Enter();
    if (locks_ == 0) {
      DisplayMode* m = Mode();
      if ((flags_ & kFlagModeChange) || !m || !m->Lock(screen_)) {
        Leave();
        Leave();
        return E_FAIL;
      }
      // The surface may have been mapped at a new address, so tracked pointers follow before the
      // caller gets to use them.
      front_.Rebase(screen_->front);
      back_.Rebase(screen_->back);
    }
    int32_t count = ++locks_;
    Leave();
    return count;
  }

  // Takes one level for itself and leaves two, the second being the one that the matching Lock
  // kept. With no lock outstanding it releases only its own level and returns E_FAIL.
  int32_t Unlock() override {
    Enter();
    if (locks_ < 1) {
      Leave();
      return E_FAIL;
    }
    if (locks_ == 1) {
      DisplayMode* m = Mode();
      if (m && !m->Unlock()) {
        // The screen memory is in an unknown state; going on would draw into it.
        ReportError(1, "Display device: cannot unlock the screen surface");
      }
      // In strict mode the description stops naming screen memory between locks. A tracked pointer
      // 0x10 into the front buffer then becomes 0xFEFEFF0E, and the next Lock restores it with the
      // same offset.
      if (flags_ & kFlagStrict) {
        screen_->front = Sentinel(kFrontSentinel);
        if (screen_->back) screen_->back = Sentinel(kBackSentinel);
      }
      // Does nothing unless the strict branch or the mode's Unlock changed the addresses.
      front_.Rebase(screen_->front);
      back_.Rebase(screen_->back);
    }
    int32_t count = --locks_;
    Leave();
    Leave();
    return count;
  }

  void PageFlip() override {
    Guard g(this);
    DisplayMode* m = Mode();
    // Unlike Flip, this reports nothing: without a mode, while blanked or during a mode change the
    // call is simply dropped.
    if (m && !(flags_ & (kFlagBlank | kFlagModeChange))) m->PageFlip();
  }

  void SetBlank(bool on) override {
    if (on)
      flags_ |= kFlagBlank;
    else
      flags_ &= static_cast<uint8_t>(~kFlagBlank);
  }

  bool IsBlank() override { return (flags_ & kFlagBlank) != 0; }

  // Action 0 adds and action 1 removes the address of a pointer. The pointer's present value
  // decides the registry, so it must already point into the front or back buffer; otherwise the
  // result is 0.
  int TrackPointer(uint8_t** address, int action) override {
    Guard g(this);
    DisplayMode* m = Mode();
    if (!m || !address) return 0;
    auto v = reinterpret_cast<uintptr_t>(*address);
    // Bytes in one buffer. A negative row or height counts as 0, and then no pointer is inside.
    size_t size = static_cast<size_t>(std::max<int32_t>(screen_->row, 0)) *
                  static_cast<size_t>(std::max<int16_t>(screen_->h, 0));
    auto inside = [&](uint8_t* base) {
      auto b = reinterpret_cast<uintptr_t>(base);
      // Comparing the offset avoids computing the end address, which could overflow.
      return base && v >= b && v - b < size;
    };
    PointerRegistry* reg = inside(screen_->front) ? &front_
                           : inside(screen_->back) ? &back_
                                                   : nullptr;
    if (!reg) return 0;
    auto& p = reg->pointers;
    if (action == 0) {
      // Only modes whose surfaces move need tracking. A duplicate would be shifted twice by Rebase
      // and end up at a wrong address.
      if ((m->Info().flags & kModeInfoMoves) && std::find(p.begin(), p.end(), address) == p.end()) {
        // Grows by 16 entries at a time.
        if (p.size() == p.capacity()) p.reserve(p.capacity() + 16);
        p.push_back(address);
      }
    } else if (action == 1) {
      auto it = std::find(p.begin(), p.end(), address);
      // The last entry fills the hole, since order has no meaning here. Removing an unknown
      // address is not an error.
      if (it != p.end()) {
        *it = p.back();
        p.pop_back();
      }
    }
    return 1;
  }

  // Drops all surface lock levels and returns their number for RestoreLocks. The guard waits until
  // the thread that holds the surface lock is done, so the levels given up belong to the caller.
  int32_t UnlockAll() override {
    Guard g(this);
    int32_t n = locks_;
    if (n <= 0) return 0;
    // With n 3, two levels are left here and the count is set to 1. The Unlock that follows then
    // takes the last-level path, which unlocks the surface and gives up the third level.
    for (int32_t i = 0; i < n - 1; ++i) Leave();
    locks_ = 1;
    Unlock();
    return n;
  }

  void RestoreLocks(int32_t n) override {
    if (n <= 0) return;
    // A lock that cannot be taken again takes no levels of the device lock.
    if (Lock() <= 0) return;
    // Lock has already taken one level, so n 3 needs two more, matching what UnlockAll gave up.
    for (int32_t i = 0; i < n - 1; ++i) Enter();
    locks_ += n - 1;
  }

  bool IsLocked() override { return locks_ != 0; }

  void UpdateRect(int left, int top, int right, int bottom) override {
    Guard g(this);
    DisplayMode* m = Mode();
    if (m && !(flags_ & (kFlagBlank | kFlagModeChange))) m->UpdateRect(left, top, right, bottom);
  }

  void SetKindInternal(uint8_t kind, uint32_t options, const GUID* driver) override {
    Guard g(this);
    kind_ = kind;
    driver_ = driver;
    // The old mode is dropped while its implementation still exists. Open is not called on the new
    // one here, and a mode starts only through SetMode.
    if (impl_) impl_->DropMode();
    impl_ = DisplayImplCreate(kind_, this);
    options_ = options;
  }

  // ---- DisplayDeviceHost.
  uint8_t Kind() const override { return kind_; }
  uint32_t KindOptions() const override { return options_; }
  const PaletteCopyEntry* PaletteCopy() const override { return palette_; }
  const gr_mode_info* ModeTable() const override { return table_; }
  // Asks the outer object for the application and gives back the reference from that query before
  // returning. Outer objects without the interface fall back to the global main window.
  HWND MainWindow() override {
    void* p = nullptr;
    if (outer_->QueryInterface(&IID_IWinApp, &p) == S_OK && p) {
      auto* app = static_cast<IWinApp*>(p);
      HWND w = app->GetMainWindow();
      app->Release();
      return w;
    }
    return WinMainWindow();
  }

  // ---- For the window part.
  DisplayMode* Mode() const { return impl_ ? impl_->Mode() : nullptr; }
  void Enter() {
    // depth_ changes only while the lock is held: raised after locking here, lowered before
    // unlocking in Leave.
    lock_.lock();
    ++depth_;
  }
  void Leave() {
    --depth_;
    lock_.unlock();
  }
  // Holds one lock level for a scope, so early returns release it. The lock is recursive, which
  // lets guarded methods call each other.
  struct Guard {
    explicit Guard(WinDisplayDevice* d) : dev(d) { dev->Enter(); }
    ~Guard() { dev->Leave(); }
    WinDisplayDevice* dev;
  };

  // Calls only the head of the chain; each hook passes the record on through hook_chain_link.
  // Operation 0 with a nonzero event marks a notification.
  void SendHooks(uint32_t event) {
    if (!hookHead_) return;
    DisplayHookRecord r{0, 0, nullptr, event, 0};
    hookHead_(&r);
  }

  int HandleMessage(uint32_t message, LRESULT* result) {
    Guard g(this);
    DisplayMode* m = Mode();
    // Returning 0 leaves the message to the caller; 1 means it was handled and the result set to
    // 0.
    if (!m || (flags_ & kFlagModeChange)) return 0;
    if (message == WM_PAINT) {
      m->Repaint(IsBlank());
      if (result) *result = 0;
      return 1;
    }
    if (message == WM_APP_PICTURELOST) {
      m->Repaint(IsBlank());
      // Redrawn by the screens now when active; else once on activation.
      if (active_)
        SendHooks(kDisplayEventRedraw);
      else
        m->MarkLost();
      if (result) *result = 0;
      return 1;
    }
    return 0;
  }

  void SetActive(bool active) {
    Guard g(this);
    DisplayMode* m = Mode();
    int lost = m ? m->OnActivate(active) : 0;
    // Set before the hooks run, so they see the new state. The activation event goes first, and a
    // redraw follows only if the mode reported a lost picture.
    active_ = active;
    SendHooks(active ? kDisplayEventActive : kDisplayEventInactive);
    if (lost) SendHooks(kDisplayEventRedraw);
  }

  // Returns the id to pass to UnlinkHook, or 0 for a null hook. The first hook becomes the head
  // and learns its id from a record without a next. Later ones travel in next until the last hook
  // in the chain links them.
  uint32_t LinkHook(DisplayHook hook) {
    Guard g(this);
    if (!hook) return 0;
    uint32_t id = ++hookCounter_;
    if (!hookHead_) {
      hookHead_ = hook;
      DisplayHookRecord r{0, id, nullptr, 0, 0};
      hook(&r);
    } else {
      DisplayHookRecord r{0, id, hook, 0, 0};
      hookHead_(&r);
    }
    return id;
  }

  void UnlinkHook(uint32_t id) {
    Guard g(this);
    if (!hookHead_ || id == 0) return;
    DisplayHookRecord r{1, id, nullptr, 0, 0};
    hookHead_(&r);
    // A reply with id 0 means the head itself left, and next names its successor. When a hook
    // further back leaves, hook_chain_link puts the id back, so the head stays.
    if (r.id == 0) hookHead_ = r.next;
  }

  // Copies between the shown page and a caller's bitmap of the mode's format.
  HRESULT GdiBuffer(gr_bitmap* bm, int x, int y, bool toWindow) {
    Guard g(this);
    DisplayMode* m = Mode();
    if (!m || !bm || !bm->bits) return E_FAIL;
    int bpp = m->Info().bitsPerPixel == 8 ? 1 : 2;
    // The bitmap must match the mode: type 2 at one byte per pixel, type 3 at two. Nothing is
    // converted.
    if (bm->type != (bpp == 1 ? 2 : 3)) return E_FAIL;
    platform::Surface* s = m->Shown();
    int pitch = 0;
    uint8_t* pixels = platform::SurfaceLock(s, &pitch);
    if (!pixels) return E_FAIL;
    int sw = platform::SurfaceWidth(s), sh = platform::SurfaceHeight(s);
    // Clips to the surface. A bitmap 10 wide at x -3 gives x0 0 and x1 7, and its copy starts at
    // column x0 - x, which is 3.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + bm->w, sw), y1 = std::min(y + bm->h, sh);
    bool trans = (bm->flags & 0x01) != 0;
    for (int row = y0; row < y1; ++row) {
      uint8_t* scr = pixels + static_cast<size_t>(row) * pitch + static_cast<size_t>(x0) * bpp;
      uint8_t* b = bm->bits + static_cast<size_t>(row - y) * bm->row + static_cast<size_t>(x0 - x) * bpp;
      // A rectangle wholly to one side of the surface gives 0 bytes instead of a negative length.
      size_t n = static_cast<size_t>(std::max(x1 - x0, 0)) * bpp;
      if (!toWindow) {
        std::memcpy(b, scr, n);
      } else if (!trans) {
        std::memcpy(scr, b, n);
      } else {
        for (size_t i = 0; i < n; i += bpp) {
          // With the transparent flag, pixels of value 0 are skipped and the screen shows through.
          // At two bytes per pixel both must be zero.
          bool zero = bpp == 1 ? b[i] == 0 : (b[i] | b[i + 1]) == 0;
          if (!zero) std::memcpy(scr + i, b + i, bpp);
        }
      }
    }
    // Released before Present uses the surface. Only a copy towards the window with something left
    // after clipping is presented.
    platform::SurfaceUnlock(s);
    if (toWindow && x1 > x0 && y1 > y0) {
      platform::Rect r{x0, y0, x1, y1};
      platform::Present(WinPlatformWindow(MainWindow()), s, &r);
    }
    return S_OK;
  }

  // Held without taking a reference, though references to the device's interfaces are counted on
  // it.
  IUnknown* outer_;
  DeviceMember member_;
  uint8_t flags_ = 0;
  const GUID* driver_ = nullptr;
  // Atomic because IsLocked reads it without taking the device lock.
  std::atomic<int32_t> locks_{0};
  gr_screen own_;
  gr_screen* screen_ = &own_;
  uint8_t kind_;
  uint32_t options_;
  // Made by GetModes, Open or SetKindInternal, and reset by Close; it owns the current mode.
  std::unique_ptr<DisplayImpl> impl_;
  WinPart win_;
  DisplayHook hookHead_ = nullptr;
  uint32_t hookCounter_ = 0;
  std::recursive_mutex lock_;
  int32_t depth_ = 0;
  PointerRegistry front_{kFrontSentinel, {}};
  PointerRegistry back_{kBackSentinel, {}};
  PaletteCopyEntry palette_[kPaletteSize] = {};
  gr_mode_info* table_ = nullptr;
  bool active_ = true;
};

ULONG DeviceMember::Release() {
  if (--refs_ > 0) return refs_;
  // This member is a field of the device, so the delete destroys it too and nothing may touch its
  // fields afterwards.
  delete dev_;
  return 0;
}

HRESULT WinPart::QueryInterface(const GUID* iid, void** out) {
  return dev_->outer_->QueryInterface(iid, out);
}
ULONG WinPart::AddRef() { return dev_->outer_->AddRef(); }
ULONG WinPart::Release() { return dev_->outer_->Release(); }

int WinPart::HandleMessage(uint32_t message, WPARAM, LPARAM, LRESULT* result) {
  return dev_->HandleMessage(message, result);
}

void WinPart::GetScreenSize(int* width, int* height) {
  DisplayModeInfo info;
  int w, h;
  // Without a mode the desktop's size stands in, so callers still get a size. Either output may be
  // null.
  if (dev_->GetModeInfo(&info) == GR_MODE_NONE) {
    platform::DisplayMode desk = DisplayDesktopMode();
    w = desk.width;
    h = desk.height;
  } else {
    w = static_cast<int>(info.width);
    h = static_cast<int>(info.height);
  }
  if (width) *width = w;
  if (height) *height = h;
}

void WinPart::SetActive(bool active) { dev_->SetActive(active); }

// No DirectDraw here: the surfaces are the platform's.
HRESULT WinPart::GetDirectDraw(void** out) {
  if (out) *out = nullptr;
  return S_OK;
}
HRESULT WinPart::GetPrimarySurface(void*, void** out) {
  if (out) *out = nullptr;
  return S_OK;
}

// Takes only the device lock. The surface is not locked and the count of surface locks does not
// change.
void WinPart::Lock() { dev_->Enter(); }
void WinPart::Unlock() { dev_->Leave(); }

// Creates nothing: it copies the shown page into a bitmap that already has its pixels.
// GdiBufferBlit copies the other way.
HRESULT WinPart::GdiBufferCreate(gr_bitmap* bitmap, int x, int y) {
  return dev_->GdiBuffer(bitmap, x, y, false);
}
HRESULT WinPart::GdiBufferBlit(gr_bitmap* bitmap, int x, int y) {
  return dev_->GdiBuffer(bitmap, x, y, true);
}

uint32_t WinPart::LinkHook(DisplayHook hook) { return dev_->LinkHook(hook); }
void WinPart::UnlinkHook(uint32_t id) { dev_->UnlinkHook(id); }

}  // namespace

HRESULT WinDisplayDeviceCreate(const GUID*, IUnknown* outer, IAggregate* registry, uint8_t kind,
                               uint32_t options) {
  IUnknown* owner = outer ? outer : registry;
  if (!owner) return E_FAIL;
  auto* dev = new WinDisplayDevice(owner, kind, options);
  // Both interfaces belong to one object, so only the first entry carries the control member that
  // governs its lifetime.
  const AggregateMemberDesc descs[2] = {
      {&IID_IDisplayDevice, "IID_IDisplayDevice", static_cast<IDisplayDevice*>(dev),
       &dev->member_, 4096, nullptr},
      {&IID_IWinDisplayDevice, "IID_IWinDisplayDevice", &dev->win_, nullptr, 0x4000, nullptr},
  };
  HRESULT hr = AggregateAdd(owner, descs, 2);
  // Gives up the creator's reference. If registration took none of its own, this destroys the
  // device, so dev must not be used after it.
  dev->member_.Release();
  return hr == S_OK ? S_OK : E_FAIL;
}

// Hooks call this with their own link to keep the chain going. True comes back only for events,
// after the hooks behind have seen them; false means the record was chain upkeep and is finished.
bool hook_chain_link(DisplayHookLink* self, DisplayHookRecord* r) {
  if (!self || !r) return false;
  if (r->operation == 1) {
    if (self->id == r->id) {
      // Id 0 tells whoever called this hook that it left, and next hands over the successor to
      // close the gap.
      r->id = 0;
      r->next = self->next;
      self->id = 0;
      self->next = nullptr;
      return false;
    }
    if (self->next) {
      // In a chain 1, 2, 3, removing 2 makes hook 2 answer with id 0 and hook 3 as next. Hook 1
      // then links to 3 and restores id 2, so the device keeps its head.
      uint32_t want = r->id;
      self->next(r);
      // The hook behind this one left: close the gap, and tell the device the
      // head stays.
      if (r->id == 0) {
        self->next = r->next;
        r->id = want;
      }
    }
    return false;
  }
  if (r->event == 0) {
    if (self->id == 0 && !r->next) {
      self->id = r->id;  // this hook is the one being linked
      return false;
    }
    if (self->next) {
      self->next(r);
    } else if (r->next) {
      // This is the end of the chain, so the new hook goes here. It gets a record of its own
      // without a next, which makes it store the id in the branch above.
      DisplayHook fresh = r->next;
      self->next = fresh;
      DisplayHookRecord own{0, r->id, nullptr, 0, 0};
      fresh(&own);
    }
    return false;
  }
  if (self->next) self->next(r);
  return true;
}

namespace {
HRESULT AnnouncedDirectDrawCreate(const GUID*, void** out, IUnknown*) {
  if (out) *out = nullptr;
  return E_FAIL;
}
HRESULT AnnouncedDirectDrawEnumerate(void*, void*) { return E_FAIL; }
}  // namespace

void DisplayAnnounceEntries() {
  DynLoadProvide("ddraw.dll", "DirectDrawCreate", reinterpret_cast<void*>(&AnnouncedDirectDrawCreate));
  DynLoadProvide("ddraw.dll", "DirectDrawEnumerateA", reinterpret_cast<void*>(&AnnouncedDirectDrawEnumerate));
}
