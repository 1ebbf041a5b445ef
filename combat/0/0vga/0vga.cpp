/*
 * Keeps one open screen: a back surface that is drawn on and a primary surface that is shown, both
 * tracked in the shared g_video. VideoInit probes for the card, fills the mode list and opens the
 * first mode; VideoSetMode then opens either plain surfaces or, through OpenGlide, a card screen.
 * A frame runs VideoLock, drawing through VideoBuffer and VideoPitch, VideoUnlock, then VideoFlip,
 * which copies or doubles the back surface into the primary and presents it. The list has to be
 * filled before a plain mode is opened, because the index is checked against it.
 */
#include "0vga/0vga.h"

#include <algorithm>
#include <cstring>

#include "0error/0error.h"
#include "0glide/0glide.h"
#include "0win/0win.h"
#include "platform/msgbox.h"

namespace {

constexpr const char* kSource = "../0/0vga";

struct ModeEntry {
  VideoModeSizeEntry size;
  platform::PixelFormat format;  // 5-6-5, or 5-5-5 for a display that only has that
};

struct VideoState {
  bool has3dfx = false;
  bool glideModes = false;
  bool glideOpen = false;
  bool glideDepth = false;
  bool ddraw = false;  // the display object exists
  platform::Surface* primary = nullptr;
  platform::Surface* back = nullptr;
  int modeIndex = -1;
  int halfSize = 0, everyLine = 0, pageFlip = 0;
  int kind = 1;
  bool flipping = false;
  bool backLocked = false, primaryLocked = false;
  bool glideLocked = false;
  // Shared by both kinds of screen: the locked back surface, or on a Glide screen the pointer and
  // stride that grLfbLock returned. The pitch is in bytes.
  uint8_t* backBits = nullptr;
  int backPitch = 0;
  uint8_t* primaryBits = nullptr;
  int primaryPitch = 0;
  PixelFormat format{5, 6, 5, 11, 5, 0, {0, 0}};
  ModeEntry modes[kVideoModeMax]{};
  int modeCount = 0;
};

VideoState g_video;
// Kept outside VideoState so that VideoReset, which VideoInit calls first, does not wipe a source
// that was set beforehand.
VideoModeSource g_modeSource = nullptr;

// A display error: the box on the main window, then the window goes, which
// ends the program.
void DisplayError(const char* message) {
  platform::MessageBox("DirectDraw Error!", message, platform::MsgBoxKind::Ok);
  MainWindowDestroy();
}

PixelFormat FormatOf(platform::PixelFormat f) {
  if (f == platform::PixelFormat::Rgb555) return PixelFormat{5, 5, 5, 10, 5, 0, {0, 0}};
  return PixelFormat{5, 6, 5, 11, 5, 0, {0, 0}};
}

// Locks are given back before their surfaces are destroyed. The pointers are nulled so that
// VideoLock, VideoLockPrimary and VideoFlip see that no screen is open.
void ReleaseSurfaces() {
  if (g_video.backLocked) platform::SurfaceUnlock(g_video.back);
  if (g_video.primaryLocked) platform::SurfaceUnlock(g_video.primary);
  g_video.backLocked = g_video.primaryLocked = false;
  g_video.backBits = g_video.primaryBits = nullptr;
  platform::SurfaceDestroy(g_video.back);
  g_video.back = nullptr;
  platform::SurfaceDestroy(g_video.primary);
  g_video.primary = nullptr;
}

// Before a fatal box: a locked screen would hide it.
void UnlockForError() {
  if (g_video.glideOpen) {
    // Quietly: the error being shown may be the lock state's own.
    if (GlideLfbLockState == 1) {
      // One attempt, without VideoUnlock's retry loop or its state check, which would raise a
      // second fatal error when the state is already 2.
      grLfbUnlock(1, 1);
      GlideLfbLockState = 2;
      g_video.glideLocked = false;
    }
    return;
  }
  VideoUnlock();
  VideoUnlockPrimary();
}

void AddMode(int width, int height, platform::PixelFormat format) {
  for (int i = 0; i < g_video.modeCount; ++i) {
    if (g_video.modes[i].size.width == width && g_video.modes[i].size.height == height) {
      // One entry per size; a 16-bit (5-6-5) mode wins over a 15-bit one.
      if (format == platform::PixelFormat::Rgb565) g_video.modes[i].format = format;
      return;
    }
  }
  // The list holds 64 modes; further ones are left out.
  if (g_video.modeCount >= kVideoModeMax) return;
  int at = g_video.modeCount;
  // The new size goes before the first entry that is at least as large in both directions. With
  // 320x200 and 640x480 listed, 640x400 stops at index 1 and lands between them.
  for (int i = 0; i < g_video.modeCount; ++i) {
    if (g_video.modes[i].size.width >= width && g_video.modes[i].size.height >= height) {
      at = i;
      break;
    }
  }
  // Shifts from the end downwards, so each entry is copied before its slot is overwritten.
  for (int i = g_video.modeCount; i > at; --i) g_video.modes[i] = g_video.modes[i - 1];
  g_video.modes[at] = ModeEntry{{width, height}, format};
  ++g_video.modeCount;
}

void CopyRows(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int rowBytes,
              int rows) {
  for (int y = 0; y < rows; ++y)
    std::memcpy(dst + size_t(y) * size_t(dstPitch), src + size_t(y) * size_t(srcPitch),
                size_t(rowBytes));
}

// The card's screen: the GL frame of the mode's size, presented through
// platform surfaces of that size. Without a context every rate "fails".
void OpenGlide(int index) {
  const bool small = index == 0;
  const int w = small ? 640 : 800, h = small ? 480 : 600;
  if (g_video.glideOpen) GlideClose();
  ReleaseSurfaces();
  g_video.ddraw = false;
  g_video.glideOpen = false;
  bool depth = true;
  bool open = GlideOpen(w, h, true, false);
  // Only 800x600 gets a second try, with the third argument off. The comma keeps both assignments
  // under the if, so depth stays true when the first try succeeds.
  if (!open && !small) open = GlideOpen(w, h, false, false), depth = false;
  if (open) {
    g_video.primary = platform::SurfaceCreate(w, h, platform::PixelFormat::Rgb565);
    g_video.back = platform::SurfaceCreate(w, h, platform::PixelFormat::Rgb565);
  }
  // Also reached when the card opened but a surface could not be made, so both the surfaces and
  // the card are closed before the error is raised.
  if (!open || !g_video.primary || !g_video.back) {
    ReleaseSurfaces();
    GlideClose();
    if (small) FatalError("UNABLE TO OPEN 3DFX 640x480 SCREEN", kSource, 533);
    FatalError("UNABLE TO OPEN 3DFX 800x600 SCREEN", kSource, 564);
  }
  g_video.glideOpen = true;
  g_video.glideDepth = depth;
  // With halfSize at 0, VideoFlip takes the row-copy path, which fits because both surfaces have
  // the card's full size.
  g_video.halfSize = g_video.everyLine = g_video.pageFlip = 0;
  g_video.kind = 2;
  g_video.modeIndex = index;
  g_video.format = PixelFormat{5, 6, 5, 11, 5, 0, {0, 0}};
  // Neither 1 (locked) nor 2 (unlocked), so the first VideoLock or VideoUnlock on a new screen
  // passes its state check.
  GlideLfbLockState = -1;
}

}  // namespace

void VideoInit() {
  // Comes first because it clears the whole state, including the has3dfx flag and the mode list
  // that the next steps fill in.
  VideoReset();
  ShowErrorSetUnlockHook(&UnlockForError);
  // The 3Dfx probe: the card is there when a GL context can be made
  // (PLATFORM_GL=none, the null backend or "NO3DFX" keep it off).
  g_video.has3dfx = Is3dfxAllowed() && GlideProbe();
  g_video.ddraw = true;
  VideoEnumModes(false);
  VideoSetMode(0, 1, 0, 0, 0);
}

void VideoShutdown() {
  // Closes the card's screen while glideOpen still tells that there is one; Glide itself is shut
  // down after that.
  VideoClose();
  if (g_video.has3dfx) grGlideShutdown();
  g_video.ddraw = false;
  g_video.modeIndex = -1;
  ShowErrorSetUnlockHook(nullptr);
}

void VideoEnumModes(bool useGlide) {
  g_video.glideModes = useGlide;
  g_video.modeCount = 0;
  if (useGlide) {
    g_video.modes[0] = ModeEntry{{640, 480}, platform::PixelFormat::Rgb565};
    g_video.modes[1] = ModeEntry{{800, 600}, platform::PixelFormat::Rgb565};
    g_video.modeCount = 2;
    return;
  }
  std::vector<platform::DisplayMode> modes =
      g_modeSource ? g_modeSource() : platform::DisplayModes();
  // Modes of other depths are skipped, so a display that offers just 8-bit modes leaves the list
  // empty and VideoSetMode then reports an error.
  for (const platform::DisplayMode& m : modes) {
    if (m.bitsPerPixel == 16) AddMode(m.width, m.height, platform::PixelFormat::Rgb565);
    if (m.bitsPerPixel == 15) AddMode(m.width, m.height, platform::PixelFormat::Rgb555);
  }
}

void VideoSetMode(int index, int kind, int halfSize, int everyLine, int pageFlip) {
  // Both conditions are needed: a front-end screen picked from the card's list falls through and
  // opens on plain surfaces of the same size.
  if (g_video.glideModes && kind == 2) {
    OpenGlide(index);
    return;
  }
  if (g_video.glideOpen) GlideClose();
  g_video.glideOpen = false;
  g_video.ddraw = true;
  // The old screen is torn down before the index check and the surface creation, so a failure
  // leaves no back surface and VideoLock returns false.
  ReleaseSurfaces();
  g_video.kind = kind;
  g_video.halfSize = halfSize;
  g_video.everyLine = everyLine;
  g_video.pageFlip = pageFlip;
  if (index < 0 || index >= g_video.modeCount) {
    DisplayError("Could not set display mode!");
    return;
  }
  const ModeEntry& mode = g_video.modes[index];
  int w = mode.size.width, h = mode.size.height;
  g_video.primary = platform::SurfaceCreate(w, h, mode.format);
  if (!g_video.primary) {
    DisplayError("Could not create primary surface!");
    return;
  }
  // The platform's surfaces cannot flip, so the back buffer is always an
  // off-screen surface copied to the visible one.
  g_video.flipping = false;
  // At 640x480 a half-size screen draws on 320x240. An odd size rounds down, so 641 would also
  // give 320.
  int bw = halfSize ? w / 2 : w;
  int bh = halfSize ? h / 2 : h;
  g_video.back = platform::SurfaceCreate(bw, bh, mode.format);
  if (!g_video.back) {
    // Drops the primary that was already made, so a failed open does not leave half a screen
    // behind.
    ReleaseSurfaces();
    DisplayError("Could not create off-screen surface!");
    return;
  }
  // Index and format are set once both surfaces exist, so they describe a screen that did open.
  g_video.modeIndex = index;
  g_video.format = FormatOf(mode.format);
}

void VideoClose() {
  if (g_video.glideOpen) {
    GlideClose();
    g_video.glideOpen = false;
  }
  ReleaseSurfaces();
}

int VideoModeIndex() { return g_video.modeIndex; }
int VideoModeCount() { return g_video.modeCount; }

VideoModeSizeEntry VideoModeSize(int index) {
  if (index < 0 || index >= g_video.modeCount) return {0, 0};
  return g_video.modes[index].size;
}

int VideoModeFind(int width, int height) {
  for (int i = 0; i < g_video.modeCount; ++i)
    if (g_video.modes[i].size.width == width && g_video.modes[i].size.height == height) return i;
  return -1;
}

void VideoFlip() {
  if (!g_video.primary || !g_video.back) return;
  if (g_video.glideOpen) {
    // The card's frame is read back into the back surface, which is what
    // the window shows (and what dumps and grabs see).
    grBufferSwap(1);
    // When there is no front buffer to read, the back surface is shown with whatever it already
    // holds. The card's rows are tightly packed at two bytes a pixel, hence w * 2 as the source
    // pitch.
    if (const uint16_t* front = GlideFrontBuffer()) {
      int bp = 0;
      uint8_t* b = platform::SurfaceLock(g_video.back, &bp);
      const int w = GlideScreenWidth();
      CopyRows(b, bp, reinterpret_cast<const uint8_t*>(front), w * 2, w * 2, GlideScreenHeight());
      platform::SurfaceUnlock(g_video.back);
    }
  }
  int vp = 0, bp = 0;
  uint8_t* v = platform::SurfaceLock(g_video.primary, &vp);
  uint8_t* b = platform::SurfaceLock(g_video.back, &bp);
  int bw = platform::SurfaceWidth(g_video.back);
  int bh = platform::SurfaceHeight(g_video.back);
  if (g_video.halfSize) {
    auto* vis = reinterpret_cast<uint16_t*>(v);
    auto* src = reinterpret_cast<const uint16_t*>(b);
    // The doublers go by pixels: the back buffer's pitch is its width here.
    std::vector<uint16_t> packed(size_t(bw) * size_t(bh));
    for (int y = 0; y < bh; ++y)
      std::memcpy(&packed[size_t(y) * size_t(bw)], b + size_t(y) * size_t(bp), size_t(bw) * 2);
    src = packed.data();
    // Surface pitches are in bytes and the doublers count 16-bit pixels, hence vp / 2. A 640-wide
    // primary with a pitch of 1280 bytes gives 640, just enough for 320 doubled pixels.
    if (g_video.everyLine)
      ScreenDoubleFull(vis, src, bw, bh, vp / 2);
    else
      ScreenDoubleAlternate(vis, src, bw, bh, vp / 2);
  } else {
    CopyRows(v, vp, b, bp, bw * 2, bh);
  }
  // Both locks are given back before the primary goes to Present.
  platform::SurfaceUnlock(g_video.back);
  platform::SurfaceUnlock(g_video.primary);
  platform::Present(GetMainWindow(), g_video.primary);
}

// Locks do not nest. On plain surfaces a second call just returns true and a single VideoUnlock
// releases the lock, while on a Glide screen a second call is a fatal error.
bool VideoLock() {
  if (g_video.glideOpen) {
    if (GlideLfbLockState == 1) FatalError("TRYING TO LOCK WHEN ALREADY LOCKED", kSource, 999);
    GlideLfbInfo info{};
    // Repeats until Glide reports success, so this call does not return while the frame buffer
    // stays unavailable.
    while (grLfbLock(1, 1, 0, 0, 0, &info) != 1) {
    }
    GlideLfbLockState = 1;
    g_video.backBits = static_cast<uint8_t*>(info.ptr);
    g_video.backPitch = info.strideInBytes;
    g_video.glideLocked = true;
    return true;
  }
  if (!g_video.back) return false;
  if (!g_video.backLocked) {
    g_video.backBits = platform::SurfaceLock(g_video.back, &g_video.backPitch);
    g_video.backLocked = true;
  }
  return true;
}

void VideoUnlock() {
  if (g_video.glideOpen) {
    // Unlocking twice is fatal on a Glide screen, whereas on plain surfaces the extra call is
    // ignored.
    if (GlideLfbLockState == 2) FatalError("TRYING TO UNLOCK WHEN ALREADY UNLOCKED", kSource, 1053);
    while (grLfbUnlock(1, 1) != 1) {
    }
    GlideLfbLockState = 2;
    g_video.glideLocked = false;
    return;
  }
  if (!g_video.backLocked) return;
  platform::SurfaceUnlock(g_video.back);
  // backBits keeps its old value; this flag is what makes VideoBuffer return null from here on.
  g_video.backLocked = false;
}

uint16_t* VideoBuffer() {
  if (g_video.glideOpen) return g_video.glideLocked ? reinterpret_cast<uint16_t*>(g_video.backBits) : nullptr;
  return g_video.backLocked ? reinterpret_cast<uint16_t*>(g_video.backBits) : nullptr;
}
// Converts bytes to pixels. The value comes from the latest VideoLock and is 0 before the first
// one, so read it after locking.
int VideoPitch() { return g_video.backPitch / 2; }
int VideoWidth() { return platform::SurfaceWidth(g_video.back); }
int VideoHeight() { return platform::SurfaceHeight(g_video.back); }

bool VideoLockPrimary() {
  if (!g_video.primary) return false;
  if (!g_video.primaryLocked) {
    g_video.primaryBits = platform::SurfaceLock(g_video.primary, &g_video.primaryPitch);
    g_video.primaryLocked = true;
  }
  return true;
}

void VideoUnlockPrimary() {
  if (!g_video.primaryLocked) return;
  platform::SurfaceUnlock(g_video.primary);
  g_video.primaryLocked = false;
}

uint16_t* VideoPrimaryBuffer() {
  return g_video.primaryLocked ? reinterpret_cast<uint16_t*>(g_video.primaryBits) : nullptr;
}
int VideoPrimaryPitch() { return g_video.primaryPitch / 2; }

void* VideoDirectDraw() { return g_video.ddraw ? &g_video : nullptr; }
bool Video3dfxAvailable() { return g_video.has3dfx; }
bool VideoGlideOpen() { return g_video.glideOpen; }
bool VideoGlideModeList() { return g_video.glideModes; }

void VideoGetPixelFormat(PixelFormat* out) {
  if (out) *out = g_video.format;
}

uint16_t PackRgb16(int r, int g, int b) {
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  // The card's list forces 5-6-5 whatever screen is open. For example (200, 100, 50) becomes 25,
  // 25 and 6, which pack to 0xCB26.
  if (g_video.glideModes) return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  const PixelFormat& f = g_video.format;
  unsigned v = unsigned(r >> (8 - f.redBits)) << f.redShift |
               unsigned(g >> (8 - f.greenBits)) << f.greenShift |
               unsigned(b >> (8 - f.blueBits)) << f.blueShift;
  return uint16_t(v & 0xFFFF);
}

// Widths and heights below 1 draw nothing; a pitch narrower than the doubled
// row would make the lines overlap, so nothing is drawn then either. Odd
// widths are doubled like even ones.
static bool DoubleArgsOk(const uint16_t* visible, const uint16_t* back, int width, int height,
                         int visiblePitch) {
  return visible && back && width > 0 && height > 0 && visiblePitch >= 2 * width;
}

// Each source pixel becomes one 32-bit word (the pixel in both halves), so a
// row is doubled with one read and one store per pixel.
static void DoubleRow(uint16_t* d, const uint16_t* s, int width) {
  for (int x = 0; x < width; ++x) {
    const uint32_t p = s[x];
    const uint32_t pair = p | p << 16;
    // Both halves are equal, so byte order does not matter: 0x1234 is stored as 0x12341234. The
    // memcpy also avoids needing a 4-byte aligned destination.
    std::memcpy(d + 2 * x, &pair, 4);
  }
}

void ScreenDoubleFull(uint16_t* visible, const uint16_t* back, int width, int height,
                      int visiblePitch) {
  if (!DoubleArgsOk(visible, back, width, height, visiblePitch)) return;
  for (int y = 0; y < height; ++y) {
    uint16_t* d0 = visible + size_t(2 * y) * size_t(visiblePitch);
    DoubleRow(d0, back + size_t(y) * size_t(width), width);
    // The second line is copied from the finished first one: width source pixels became 2 * width
    // pixels, or width * 4 bytes.
    std::memcpy(d0 + visiblePitch, d0, size_t(width) * 4);
  }
}

void ScreenDoubleAlternate(uint16_t* visible, const uint16_t* back, int width, int height,
                           int visiblePitch) {
  if (!DoubleArgsOk(visible, back, width, height, visiblePitch)) return;
  for (int y = 0; y < height; ++y)
    DoubleRow(visible + size_t(2 * y) * size_t(visiblePitch), back + size_t(y) * size_t(width),
              width);
}

void VideoSetModeSource(VideoModeSource source) { g_modeSource = source; }

void VideoReset() {
  // The card and the surfaces have to be released before the assignment below, which overwrites
  // the pointers and flags that lead to them.
  if (g_video.glideOpen) GlideClose();
  ReleaseSurfaces();
  g_video = VideoState{};
}
