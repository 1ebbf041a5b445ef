// Mode objects and the two device implementations, on platform surfaces.
#include <algorithm>
#include <cstring>

#include "dispdev/modes.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "qm/message.h"

namespace {

// Turns a mode table entry into pixel pages and shows them in the main window. GetModes marks the
// table entries with flags, and the surface implementation's StartMode reads those flags to pick a
// mode object. Its Setup creates the pages with MakePages and then describes them with FillInfo.
// Drawing goes to the address Lock hands out, and PageFlip, UpdateRect, Flip or Repaint pass a
// page to Present. The surface implementations also share one critical-message handler, whose
// state lives in file-level variables.
constexpr const char* kIni = "qm.ini";

// Depths other than 8 and 15 fall through to 5-6-5, so MakePages checks DepthSupported before it
// asks for a format.
platform::PixelFormat FormatOf(int depth) {
  if (depth == 8) return platform::PixelFormat::Indexed8;
  if (depth == 15) return platform::PixelFormat::Rgb555;
  return platform::PixelFormat::Rgb565;
}

bool DepthSupported(int depth) { return depth == 8 || depth == 15 || depth == 16; }

// Gives 2 for 15 as well as 16, so it works with a table depth and with info_.bitsPerPixel, which
// reports 15-bit modes as 16.
int BytesPerPixel(int depth) { return depth == 8 ? 1 : 2; }

// Ignores -1 from a failed DisplayFindMode, numbers already listed, and anything past
// GR_NUM_MODES, which keeps the slot after the last mode free for the -1 terminator.
void AddListed(int16_t* list, int& n, int mode) {
  if (mode < 0 || n >= GR_NUM_MODES) return;
  for (int i = 0; i < n; ++i)
    if (list[i] == mode) return;
  list[n++] = static_cast<int16_t>(mode);
}

// Searches the first n entries by count, because the list has no terminator while it is being
// built.
bool Listed(const int16_t* list, int n, int mode) {
  return std::find(list, list + n, static_cast<int16_t>(mode)) != list + n;
}

}  // namespace

platform::DisplayMode DisplayDesktopMode() {
  // The starting value is also the floor: with no platform modes, or only smaller ones, the result
  // is 640 x 480. Size is compared by area, and the depth is reported as 16 whatever the platform
  // mode has.
  platform::DisplayMode best{640, 480, 16};
  for (const auto& m : platform::DisplayModes())
    if (m.width * m.height > best.width * best.height) best = {m.width, m.height, 16};
  return best;
}

int DisplayFindMode(const gr_mode_info* table, int width, int height, int depth) {
  if (!table) return -1;
  for (int i = 0; i < GR_NUM_MODES; ++i)
    if (table[i].w == width && table[i].h == height && table[i].depth == depth) return i;
  return -1;
}

// ---- Mode objects --------------------------------------------------------

DisplayMode::~DisplayMode() {
  // The pages are raw pointers owned by this object, so deleting the mode frees them and ends the
  // use of any address Lock gave out.
  for (platform::Surface* s : pages_) platform::SurfaceDestroy(s);
}

int DisplayMode::OnActivate(bool active) {
  // The loss is reported once, on the first activation after MarkLost. Deactivation leaves the
  // mark in place.
  if (!active || !lost_) return 0;
  lost_ = false;
  return 1;
}

int DisplayMode::GetInfo(DisplayModeInfo* info) const {
  if (info) *info = info_;
  // The mode number is returned even when info is null; it is GR_MODE_NONE if FillInfo found no
  // table entry.
  return static_cast<int>(info_.mode);
}

int DisplayMode::SetPalette(const PaletteCopyEntry* copy, int first, int count) {
  // Modes without a palette report success too, so callers need not check the depth first.
  if (info_.bitsPerPixel != 8 || !copy) return 1;
  first = std::clamp(first, 0, kPaletteSize);
  // The range is cut at the end of the palette: first 250 with count 20 sets 6 entries, and first
  // 300 becomes 256 with count 0.
  count = std::clamp(count, 0, kPaletteSize - first);
  platform::PaletteEntry entries[kPaletteSize];
  for (int i = 0; i < count; ++i)
    entries[i] = {copy[first + i].r, copy[first + i].g, copy[first + i].b};
  // Every page gets the colours, or a flip would show the other page with the old ones.
  for (platform::Surface* s : pages_) platform::SetPalette(s, first, count, entries);
  return 1;
}

bool DisplayMode::Lock(gr_screen* screen) {
  platform::Surface* s = Drawn();
  if (!s) return false;
  int pitch = 0;
  uint8_t* p = platform::SurfaceLock(s, &pitch);
  // System-memory pages do not move while unlocked: the address stays valid.
  platform::SurfaceUnlock(s);
  if (!p) return false;
  if (screen) {
    screen->front = p;
    screen->back = nullptr;
  }
  return true;
}

// There is nothing to release, as Lock has already unlocked the surface; the result only tells
// whether a page exists.
bool DisplayMode::Unlock() { return Drawn() != nullptr; }

void DisplayMode::UpdateRect(int, int, int, int) {}

void DisplayMode::Repaint(bool blank) {
  platform::Surface* s = Shown();
  if (!s) return;
  if (!blank) {
    Present(s, nullptr);
    return;
  }
  // Black comes from a temporary surface of the same size and format. The page itself is not
  // touched, so a later Repaint(false) brings the picture back.
  platform::Surface* black = platform::SurfaceCreate(platform::SurfaceWidth(s),
                                                     platform::SurfaceHeight(s),
                                                     platform::SurfaceFormat(s));
  if (!black) return;
  Present(black, nullptr);
  platform::SurfaceDestroy(black);
}

platform::Surface* DisplayMode::Shown() const {
  if (pages_.empty()) return nullptr;
  return pages_[static_cast<size_t>(shown_) % pages_.size()];
}

// Replaces any earlier pages. After a failure part way, the pages made so far stay in pages_ and
// are freed by the next call or the destructor.
bool DisplayMode::MakePages(int count, int width, int height, int depth) {
  for (platform::Surface* s : pages_) platform::SurfaceDestroy(s);
  pages_.clear();
  shown_ = 0;
  if (!DepthSupported(depth)) return false;
  for (int i = 0; i < count; ++i) {
    platform::Surface* s = platform::SurfaceCreate(width, height, FormatOf(depth));
    if (!s) return false;
    pages_.push_back(s);
  }
  // A new 8-bit mode takes its colours from the device's palette copy.
  if (depth == 8) SetPaletteAll();
  return true;
}

void DisplayMode::SetPaletteAll() {
  // MakePages runs before FillInfo, so info_ does not yet describe the new mode. SetPalette would
  // skip the pages unless the depth read 8 for the length of this call.
  uint32_t keep = info_.bitsPerPixel;
  info_.bitsPerPixel = 8;
  SetPalette(host_->PaletteCopy(), 0, kPaletteSize);
  info_.bitsPerPixel = keep;
}

// Must follow MakePages, because the row length is read from the first page. A lock is taken just
// to learn the pitch, which may be more than width times pixel size.
void DisplayMode::FillInfo(int width, int height, int depth, uint32_t flags) {
  info_ = DisplayModeInfo{};
  int pitch = 0;
  if (!pages_.empty()) {
    platform::SurfaceLock(pages_[0], &pitch);
    platform::SurfaceUnlock(pages_[0]);
  }
  info_.width = static_cast<uint32_t>(width);
  info_.height = static_cast<uint32_t>(height);
  info_.row = static_cast<uint32_t>(pitch);
  // A 5-5-5 surface has 16 bits per pixel; only its masks tell it from 5-6-5.
  info_.bitsPerPixel = static_cast<uint32_t>(depth == 15 ? 16 : depth);
  if (depth == 15) {
    info_.redMask = 0x7C00, info_.greenMask = 0x03E0, info_.blueMask = 0x001F;
  } else if (depth == 16) {
    info_.redMask = 0xF800, info_.greenMask = 0x07E0, info_.blueMask = 0x001F;
  }
  // The first table entry of this size and depth gives the number and adds its flags. A null table
  // yields -1, so the table is not read further down.
  int mode = DisplayFindMode(host_->ModeTable(), width, height, depth);
  info_.mode = static_cast<uint32_t>(mode < 0 ? GR_MODE_NONE : mode);
  info_.flags = flags;
  if (mode >= 0) info_.flags |= host_->ModeTable()[mode].flags;
}

void DisplayMode::Present(platform::Surface* surface, const platform::Rect* rect) {
  platform::Present(WinPlatformWindow(host_->MainWindow()), surface, rect);
}

void DisplayModeBlit::PageFlip() { Present(Shown(), nullptr); }

void DisplayModeBlit::UpdateRect(int left, int top, int right, int bottom) {
  platform::Surface* s = Shown();
  if (!s) return;
  // Even edges, as the copy to the screen works on pixel pairs.
  left &= ~1;
  top &= ~1;
  // Left and top round down, right and bottom round up, so the requested area stays covered: 3 to
  // 5 becomes 2 to 6. Clipping to the surface comes afterwards, since rounding can step outside
  // it.
  right = (right + 1) & ~1;
  bottom = (bottom + 1) & ~1;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, platform::SurfaceWidth(s));
  bottom = std::min(bottom, platform::SurfaceHeight(s));
  if (left >= right || top >= bottom) return;
  platform::Rect r{left, top, right, bottom};
  Present(s, &r);
}

bool DisplayModeBlit::Setup(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) {
  if (!MakePages(1, entry.w, entry.h, entry.depth)) return false;
  // FillInfo comes before the screen is filled in, because screen->row is taken from info_.row.
  // The front address is left for Lock to set.
  FillInfo(entry.w, entry.h, entry.depth, (flags & kModeInWindow) ? kModeInfoWindowed : 0);
  if (screen) {
    screen->w = entry.w;
    screen->h = entry.h;
    screen->row = static_cast<int32_t>(info_.row);
    screen->back = nullptr;
  }
  return true;
}

int DisplayModeFlip::Flip() {
  platform::Surface* s = Drawn();
  if (!s) return 0;
  Present(s, nullptr);
  // With two pages, the one just presented becomes the shown page and drawing moves to the other.
  // The address from an earlier Lock then belongs to the visible page, so the caller must lock
  // again.
  if (pages_.size() > 1) shown_ ^= 1;
  return 0;
}

platform::Surface* DisplayModeFlip::Drawn() const {
  if (pages_.empty()) return nullptr;
  // shown_ is 0 or 1 here, so the exclusive or picks the other page. A single page is both drawn
  // to and shown.
  return pages_.size() > 1 ? pages_[static_cast<size_t>(shown_ ^ 1)] : pages_[0];
}

bool DisplayModeFlip::Lock(gr_screen* screen) {
  if (!DisplayMode::Lock(screen)) return false;
  // The offset moves the front address to the first visible pixel for modes that sit inside a
  // larger page; it is 0 for plain flipping modes.
  if (screen) screen->front += LockOffset();
  return true;
}

bool DisplayModeFlip::Setup(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) {
  int pages = (host_->KindOptions() & kDisplayOptFlipChain) ? 2 : 1;
  if (!MakePages(pages, entry.w, entry.h, entry.depth)) return false;
  // kModeInfoMoves is set for the single-page case as well, though the address changes between
  // pages only with a flip chain.
  uint32_t f = kModeInfoMoves | ((flags & kModeInWindow) ? kModeInfoWindowed : 0);
  FillInfo(entry.w, entry.h, entry.depth, f);
  if (screen) {
    screen->w = entry.w;
    screen->h = entry.h;
    screen->row = static_cast<int32_t>(info_.row);
    screen->back = nullptr;
  }
  return true;
}

size_t DisplayModeFlip512::LockOffset() const {
  // Centres the picture: (480 - 384) / 2 = 48 rows down and (640 - 512) / 2 = 64 pixels in. With
  // 16 bits and a row of 1280 bytes that is 48 * 1280 + 128 = 61568 bytes.
  return 48 * static_cast<size_t>(info_.row) + 64 * static_cast<size_t>(BytesPerPixel(
                                                        static_cast<int>(info_.bitsPerPixel)));
}

bool DisplayModeFlip512::Setup(const gr_mode_info& entry, uint32_t flags, gr_screen* screen) {
  gr_mode_info big = entry;
  big.w = 640;
  big.h = 480;
  if (!DisplayModeFlip::Setup(big, flags, screen)) return false;
  // The caller sees the small size, but screen->row stays that of the 640-wide page, so rows must
  // be stepped by row and not by width. info_ also keeps describing the 640 x 480 page.
  if (screen) {
    screen->w = entry.w;
    screen->h = entry.h;
  }
  return true;
}

bool DisplayModeGdi::Setup(const gr_mode_info& entry, uint32_t, gr_screen* screen) {
  if (!DisplayModeBlit::Setup(entry, kModeInWindow, screen)) return false;
  // The bitmap is made for this very entry: report its number, not the
  // first table mode of the same size and depth.
  info_.mode = static_cast<uint32_t>(entry.mode);
  // Replaces the flags rather than adding to them, since FillInfo may have merged in those of a
  // different entry with the same size and depth.
  info_.flags = kModeInfoWindowed | entry.flags;
  return true;
}

// ---- Implementations -----------------------------------------------------

bool DisplayImpl::Close() {
  // The mode and its pages go first, then the window leaves full screen and is hidden.
  mode_.reset();
  HWND w = host_->MainWindow();
  if (platform::Window* pw = WinPlatformWindow(w)) platform::WindowSetFullscreen(pw, false);
  WinShowWindow(w, SW_HIDE);
  return true;
}

void DisplayImpl::ShowWindowFor(bool windowed) {
  HWND w = host_->MainWindow();
  platform::Window* pw = WinPlatformWindow(w);
  if (!pw) return;
  platform::WindowSetFullscreen(pw, !windowed);
  if (!WinIsWindowVisible(w)) WinShowWindow(w, SW_SHOW);
}

void DisplayImpl::PostRestore() {
  HWND w = host_->MainWindow();
  // Posted rather than sent, so the window handles it from its message queue after StartMode has
  // gone on.
  if (w) WinPostMessage(w, WM_USER + 3, 0, 0);
}

namespace {

// One surface implementation at a time owns the critical-message handler.
DisplayImplSurface* g_critImpl = nullptr;
// The handler that was active before ours, put back by the implementation that installed ours.
CritMsgHandler g_critPrevious = nullptr;
// The lock count given up when a message appears, kept until it is gone so that the same number is
// taken again.
int32_t g_critLocks = 0;
// Stays set after a debug break, so the next kCritMsgGone ends the program; installing the handler
// again clears it.
bool g_critBreakSeen = false;

}  // namespace

void DisplayDDCritMsgHook(int code) {
  DisplayImplSurface* impl = g_critImpl;
  if (!impl) return;
  switch (code) {
    case kCritMsgShowing:
      // The message box needs the screen: the platform window keeps showing
      // the last picture, so giving up the locks is all there is to do.
      g_critLocks = impl->host_->UnlockAll();
      break;
    case kCritMsgGone:
      if (g_critBreakSeen)
        FatalExit(1, "Can't continue after debug break under DirectDraw");
      impl->host_->RestoreLocks(g_critLocks);
      // Cleared so that a second kCritMsgGone without a new kCritMsgShowing does not restore the
      // same locks twice.
      g_critLocks = 0;
      break;
    case kCritMsgBreak:
    case kCritMsgBreakHard:
      g_critBreakSeen = true;
      // Back to the desktop, so that the debugger can be seen.
      if (platform::Window* pw = WinPlatformWindow(impl->host_->MainWindow()))
        platform::WindowSetFullscreen(pw, false);
      break;
    default:
      break;
  }
}

DisplayImplSurface::DisplayImplSurface(DisplayDeviceHost* host) : DisplayImpl(host) {
  noPrimaryAccess_ = platform::ProfileGetInt("WinShell", "NoPrimaryAccess", 0, kIni) != 0;
}

// An implementation replaced without a Close must not leave its handler behind.
DisplayImplSurface::~DisplayImplSurface() { RemoveCritMsgHook(); }

bool DisplayImplSurface::Open() {
  // An implementation that opens while another is registered becomes the handler's target without
  // setting hookInstalled_. That keeps the duty of restoring the previous handler with the one
  // that installed it.
  if (!g_critImpl) {
    g_critPrevious = CritMsgSetHandler(DisplayDDCritMsgHook);
    g_critLocks = 0;
    g_critBreakSeen = false;
    hookInstalled_ = true;
  }
  g_critImpl = this;
  return true;
}

bool DisplayImplSurface::Close() {
  RemoveCritMsgHook();
  return DisplayImpl::Close();
}

void DisplayImplSurface::RemoveCritMsgHook() {
  // Clearing the flag makes a second call harmless, as happens when Close is followed by the
  // destructor.
  if (hookInstalled_) {
    CritMsgSetHandler(g_critPrevious);
    g_critPrevious = nullptr;
    hookInstalled_ = false;
    g_critImpl = nullptr;
  } else if (g_critImpl == this) {
    // The handler's owner went first; nothing may call into this one.
    g_critImpl = nullptr;
  }
}

void DisplayImplSurface::GetModes(int16_t* list, gr_mode_info* table) {
  int16_t own[GR_NUM_MODES + 1];
  // Callers may pass a null list to have just the table flags updated; the work then goes through
  // the local buffer.
  if (!list) list = own;
  int n = 0;
  if (table) {
    for (const auto& m : platform::DisplayModes())
      AddListed(list, n, DisplayFindMode(table, m.width, m.height, m.bitsPerPixel));
    // Marked before the made-up modes are added, so those lack kModeReported. Start relies on that
    // to avoid plain flipping pages for them.
    for (int i = 0; i < n; ++i) table[list[i]].flags |= kModeReported;
    // Low-resolution modes the platform lacks are made from 640-wide ones.
    if (!Listed(list, n, 0) && Listed(list, n, 19)) AddListed(list, n, 0);
    if (!Listed(list, n, 3) && Listed(list, n, 20)) AddListed(list, n, 3);
    if (!Listed(list, n, 78) && Listed(list, n, 20)) AddListed(list, n, 78);
    // The picture is scaled and converted to the desktop's format, so any
    // depth runs in a window; only the size must fit on the desktop.
    platform::DisplayMode desk = DisplayDesktopMode();
    for (int i = 0; i < n; ++i) {
      gr_mode_info& e = table[list[i]];
      e.flags |= kModeUsable;
      // Strictly smaller in both directions: on a 1024 x 768 desktop an 800 x 600 mode can have a
      // window, a 1024 x 768 one cannot.
      if (e.w < desk.width && e.h < desk.height) e.flags |= kModeWindowable;
    }
  }
  // n can reach GR_NUM_MODES, so a caller's list needs room for GR_NUM_MODES + 1 entries. A null
  // table gives an empty list.
  list[n] = -1;
}

DisplayMode* DisplayImplSurface::StartMode(const gr_mode_info& entry, uint32_t flags,
                                           gr_screen* screen) {
  return Start(entry, flags, screen, false);
}

DisplayMode* DisplayImplSurface::Start(const gr_mode_info& entry, uint32_t flags,
                                       gr_screen* screen, bool retry) {
  if (platform::ProfileGetInt("WinShell", "ExperimentalWindowedDirectDraw", 0, kIni) != 0)
    flags |= kModeInWindow;
  if (!(flags & (kModeInWindow | kModeFullScreen)))
    flags |= (host_->Kind() == 1 || host_->Kind() == 3) ? kModeInWindow : kModeFullScreen;
  // Uses the flags set by GetModes, so an entry taken from the table before GetModes ran may lack
  // the windowable mark and go full screen.
  if (!(entry.flags & kModeWindowable)) flags &= ~kModeInWindow;
  bool windowed = (flags & kModeInWindow) != 0;
  if (!windowed) flags |= kModeFullScreen;

  // The old mode is released before the new one is built, so a failed start leaves no mode at all.
  mode_.reset();
  // A plain buffer serves windows, modes the platform did not report and widths under 400: a
  // reported full-screen 320-wide mode gets DisplayModeBlit, a 640-wide one DisplayModeFlip unless
  // noPrimaryAccess_ is set.
  bool simple = windowed || noPrimaryAccess_ || !(entry.flags & kModeReported) ||
                (!windowed && entry.w < 400);
  // Tested before simple, because an unreported mode makes simple true as well and would end up in
  // DisplayModeBlit.
  if (entry.w == 512 && !(entry.flags & kModeReported))
    mode_ = std::make_unique<DisplayModeFlip512>(host_);
  else if (simple)
    mode_ = std::make_unique<DisplayModeBlit>(host_);
  else
    mode_ = std::make_unique<DisplayModeFlip>(host_);

  ShowWindowFor(windowed);
  if (!mode_->Setup(entry, flags, screen)) {
    mode_.reset();
    if (retry) return nullptr;
    // Once: a window falls back to full screen, pages to a plain buffer.
    if (windowed) return Start(entry, (flags & ~kModeInWindow) | kModeFullScreen, screen, true);
    if (!simple) {
      // Stays set for the life of this implementation, so later modes skip the flipping pages
      // without trying them again.
      noPrimaryAccess_ = true;
      return Start(entry, flags, screen, true);
    }
    return nullptr;
  }
  PostRestore();
  // mode_ keeps ownership; the pointer is good until the next StartMode, Close or DropMode.
  return mode_.get();
}

void DisplayImplGdi::GetModes(int16_t* list, gr_mode_info* table) {
  int16_t own[GR_NUM_MODES + 1];
  if (!list) list = own;
  int n = 0;
  // Every table mode the frame buffers can hold (8, 15 and 16 bits).
  for (int i = 0; table && i < GR_NUM_MODES; ++i) {
    // Platform modes are not consulted, since the picture is a bitmap in a window. Empty table
    // entries are skipped by their zero size.
    if (table[i].w <= 0 || table[i].h <= 0 || !DepthSupported(table[i].depth)) continue;
    table[i].flags |= kModeReported | kModeUsable | kModeWindowable;
    list[n++] = static_cast<int16_t>(i);
  }
  list[n] = -1;
}

DisplayMode* DisplayImplGdi::StartMode(const gr_mode_info& entry, uint32_t, gr_screen* screen) {
  mode_.reset();
  auto mode = std::make_unique<DisplayModeGdi>(host_);
  // mode_ and the window are touched only after Setup succeeds; on failure the local pointer frees
  // the half-made mode and the window stays as it was.
  if (!mode->Setup(entry, kModeInWindow, screen)) return nullptr;
  mode_ = std::move(mode);
  ShowWindowFor(true);
  PostRestore();
  return mode_.get();
}

std::unique_ptr<DisplayImpl> DisplayImplCreate(uint8_t kind, DisplayDeviceHost* host) {
  // Creating an implementation shows no window and installs no handler; those wait for StartMode
  // and Open.
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 4: return std::make_unique<DisplayImplSurface>(host);
    case 3: return std::make_unique<DisplayImplGdi>(host);
    default: return nullptr;
  }
}
