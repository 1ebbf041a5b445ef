/*
 * Runs three scheduler tasks that act only on draw ticks and share g_film. The first switches the
 * display when the requested setting differs from the applied one, and another flips the finished
 * picture to the screen. The grab task never switches modes itself: it posts a request, returns,
 * and saves the back buffer on its next draw tick. So the mode task and whatever paints the
 * picture must both have run between those two ticks.
 */
#include "0film/0film.h"

#include <cstdio>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0task/0task.h"
#include "platform/files.h"

namespace {

constexpr int kKeyLeftCtrl = 0x1D;
constexpr int kKeyRightCtrl = 0x9D;
constexpr int kKeyS = 0x1F;

struct GrabSize {
  const char* letter;
  int width, height;
};
constexpr GrabSize kGrabSizes[4] = {
    {"L", 320, 240}, {"M", 640, 480}, {"H", 1024, 768}, {"E", 1600, 1200}};

// Requested and applied start out equal, so nothing switches before the first request. `step` is
// the row of kGrabSizes in hand and `sizeIndex` the row whose mode has been requested, -1 for
// none.
struct FilmState {
  DisplaySetting requested{-1, 0, 0, 0};
  DisplaySetting applied{-1, 0, 0, 0};
  bool grabActive = false;
  int step = 0;
  int sizeIndex = -1;
  bool pausedAtStart = false;
  int modeAtStart = -1;
  DisplayRebuildHook rebuild = nullptr;
  GrabKeyTest keyDown = nullptr;
};

FilmState g_film;

bool Same(const DisplaySetting& a, const DisplaySetting& b) {
  return a.mode == b.mode && a.halfSize == b.halfSize && a.everyLine == b.everyLine &&
         a.pageFlip == b.pageFlip;
}

bool KeyDown(int code) { return g_film.keyDown && g_film.keyDown(code); }

void DisplayModeRun(Task*) {
  if (!SchedIsDrawTick()) return;
  if (!Same(g_film.requested, g_film.applied)) {
    const DisplaySetting r = g_film.requested;
    DisplayModeApply(r.mode, r.halfSize, r.everyLine, r.pageFlip);
  }
}

void DisplayModeDestroy(Task*) {}

void FilmRun(Task*) {
  if (SchedIsDrawTick()) VideoFlip();
}

void GrabDestroy(Task*) {}

// High byte first: 640 is stored as 0x02, 0x80. The string must already be long enough.
void PutBe16(std::string& out, size_t at, unsigned v) {
  out[at] = char((v >> 8) & 0xFF);
  out[at + 1] = char(v & 0xFF);
}

void GrabRun(Task*) {
  if (!SchedIsDrawTick()) return;
  if (!g_film.grabActive) {
    if (KeyDown(kKeyRightCtrl) && KeyDown(kKeyLeftCtrl) && KeyDown(kKeyS)) {
      // Pause state and mode are noted before the grab changes them, so that the end can restore
      // both.
      g_film.pausedAtStart = SchedIsPaused();
      g_film.modeAtStart = VideoModeIndex();
      SchedSetPaused(true);
      g_film.step = 0;
      g_film.sizeIndex = -1;
      g_film.grabActive = true;
    }
    return;
  }
  if (g_film.step >= 4) {
    SchedSetPaused(g_film.pausedAtStart);
    DisplayModeRequest(g_film.modeAtStart, 0, 0, 0);
    g_film.grabActive = false;
    return;
  }
  const GrabSize& row = kGrabSizes[g_film.step];
  // The mode for this row is not requested yet. A size the display lacks is skipped at the cost of
  // one draw tick; otherwise the picture is saved on the next one.
  if (g_film.step != g_film.sizeIndex) {
    // The 3Dfx card has one grab size, 640 x 480.
    int mode =
        VideoGlideModeList() ? VideoModeFind(640, 480) : VideoModeFind(row.width, row.height);
    if (mode < 0) {
      g_film.sizeIndex = -1;
      ++g_film.step;
    } else {
      DisplayModeRequest(mode, 0, 0, 0);
      g_film.sizeIndex = g_film.step;
    }
    return;
  }
  char name[16];
  int number = 0;
  // FileFind follows the search path, so a number used there counts as taken too. With 0 to 9998
  // all taken the loop ends at 9999, which is then overwritten.
  for (; number < 9999; ++number) {
    std::snprintf(name, sizeof name, "SCR%04d%s", number, row.letter);
    if (!FileFind(nullptr, "GRAB\\", name, ".raw")) break;
  }
  std::snprintf(name, sizeof name, "SCR%04d%s", number, row.letter);
  if (VideoLock()) {
    // Nothing is saved unless the screen really has the row's size. With the single Glide size
    // this leaves only the "M" picture.
    if (VideoWidth() == row.width && VideoHeight() == row.height) ScreenGrabWrite(name);
    VideoUnlock();
  }
  g_film.sizeIndex = g_film.step;
  // `step` is now ahead of `sizeIndex`, so the next draw tick requests the next size, or ends the
  // grab at 4.
  ++g_film.step;
}

}  // namespace

void DisplayModeRequest(int mode, int halfSize, int everyLine, int pageFlip) {
  VideoModeSizeEntry size = VideoModeSize(mode);
  // The adjusted values are what gets stored, so DisplayModeRequested may differ from what the
  // caller passed.
  if (size.width < 640 || size.height < 400) halfSize = everyLine = 0;
  g_film.requested = DisplaySetting{mode, halfSize, everyLine, pageFlip};
}

// Recording the setting keeps DisplayModeRun from switching again on every draw tick. A direct
// call leaves the request alone, so that task will go back to the requested setting if the two
// differ. The pixel format is read after the switch because the hook needs the new one.
void DisplayModeApply(int mode, int halfSize, int everyLine, int pageFlip) {
  g_film.applied = DisplaySetting{mode, halfSize, everyLine, pageFlip};
  VideoSetMode(mode, 2, halfSize, everyLine, pageFlip);
  PixelFormat format;
  VideoGetPixelFormat(&format);
  if (g_film.rebuild) g_film.rebuild(format);
  // Switching modes takes long; the ticks overdue by now are not caught up.
  SchedRequestResync();
}

DisplaySetting DisplayModeRequested() { return g_film.requested; }
DisplaySetting DisplayModeApplied() { return g_film.applied; }

void DisplayModeTaskInit(Task* task) {
  task->run = &DisplayModeRun;
  task->destroy = &DisplayModeDestroy;
  // A request made before this call is lost; the hooks stay.
  g_film.requested = g_film.applied = DisplaySetting{-1, 0, 0, 0};
}

void FilmTaskInit(Task* task) { task->run = &FilmRun; }

void ScreenGrabTaskInit(Task* task) {
  task->run = &GrabRun;
  task->destroy = &GrabDestroy;
}

// `pitch` counts pixels, not bytes, and may exceed the width. Header bytes not written here stay
// zero.
std::string ScreenGrabEncode(const uint16_t* pixels, int width, int height, int pitch,
                             const PixelFormat& f) {
  std::string out(32 + size_t(width) * size_t(height) * 3, '\0');
  out.replace(0, 6, "mhwanh");
  PutBe16(out, 6, 4);
  PutBe16(out, 8, unsigned(width));
  PutBe16(out, 10, unsigned(height));
  PutBe16(out, 12, 0);
  PutBe16(out, 14, 0xFFFF);
  PutBe16(out, 16, 0xFFFF);
  size_t at = 32;
  for (int y = 0; y < height; ++y) {
    const uint16_t* row = pixels + size_t(y) * size_t(pitch);
    for (int x = 0; x < width; ++x) {
      unsigned p = row[x];
      // Each channel is shifted to the top of its byte without stretching: a full 5-bit value of
      // 31 becomes 248, not 255.
      unsigned r = (p >> f.redShift) & ((1u << f.redBits) - 1);
      unsigned g = (p >> f.greenShift) & ((1u << f.greenBits) - 1);
      unsigned b = (p >> f.blueShift) & ((1u << f.blueBits) - 1);
      out[at++] = char(r << (8 - f.redBits));
      out[at++] = char(g << (8 - f.greenBits));
      out[at++] = char(b << (8 - f.blueBits));
    }
  }
  return out;
}

void ScreenGrabWrite(const char* name) {
  const uint16_t* pixels = VideoBuffer();
  if (!pixels) return;
  PixelFormat format;
  VideoGetPixelFormat(&format);
  std::string bytes = ScreenGrabEncode(pixels, VideoWidth(), VideoHeight(), VideoPitch(), format);
  // A fresh installation has no grab folder; a grab must not end the game for that.
  if (!platform::DirectoryExists("GRAB")) platform::MakeDirectory("GRAB");
  // Not quiet, so a failed write is fatal.
  FileWrite(bytes.data(), "GRAB\\", name, ".raw", int(bytes.size()), 0);
}

bool ScreenGrabActive() { return g_film.grabActive; }

void DisplayModeSetRebuildHook(DisplayRebuildHook hook) { g_film.rebuild = hook; }
void ScreenGrabSetKeyTest(GrabKeyTest test) { g_film.keyDown = test; }

void FilmReset() { g_film = FilmState{}; }
