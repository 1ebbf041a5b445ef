// The screen of zfk: every frame is drawn into a 16-bit back buffer and shown
// on the visible buffer of the open display mode. Front-end screens (kind 1)
// and flight screens (kind 2) open through VideoSetMode; a half-size screen
// draws at half the mode's width and height and is doubled when shown.
// The 3Dfx card is probed at start-up (it is there when a GL context can be
// made); flight screens of the card's mode list draw on it (0glide) and are
// read back into the back buffer when shown. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/display.h"

// The 16-bit pixel layout of the open screen.
struct PixelFormat {
  uint8_t redBits, greenBits, blueBits;
  uint8_t redShift, greenShift, blueShift;
  uint8_t zero[2];
};

// Whether two layouts place every channel alike (the padding aside).
inline bool PixelFormatSame(const PixelFormat& a, const PixelFormat& b) {
  return a.redBits == b.redBits && a.greenBits == b.greenBits && a.blueBits == b.blueBits &&
         a.redShift == b.redShift && a.greenShift == b.greenShift && a.blueShift == b.blueShift;
}

struct VideoModeSizeEntry {
  int32_t width, height;
};

constexpr int kVideoModeMax = 64;

void VideoInit();
void VideoShutdown();
// Fills the mode list: the two 3Dfx modes, or the display's 16-bit modes in
// ascending order.
void VideoEnumModes(bool useGlide);
// Opens the screen of mode `index`; kind 1 front end, 2 flight. A failure shows
// "DirectDraw Error!" and ends the program through the main window.
void VideoSetMode(int index, int kind, int halfSize, int everyLine, int pageFlip);
void VideoClose();

int VideoModeIndex();
int VideoModeCount();
VideoModeSizeEntry VideoModeSize(int index);  // {0, 0} outside the list
int VideoModeFind(int width, int height);     // -1 when absent

void VideoFlip();

bool VideoLock();
void VideoUnlock();
uint16_t* VideoBuffer();
int VideoPitch();  // in pixels
int VideoWidth();
int VideoHeight();

bool VideoLockPrimary();
void VideoUnlockPrimary();
uint16_t* VideoPrimaryBuffer();
int VideoPrimaryPitch();

// The frame-buffer display object; null when none exists (before VideoInit,
// after shutdown). Handed to the movie player.
void* VideoDirectDraw();
bool Video3dfxAvailable();
bool VideoGlideOpen();
bool VideoGlideModeList();

void VideoGetPixelFormat(PixelFormat* out);
uint16_t PackRgb16(int r, int g, int b);

// Doubles a half-size image into the visible buffer: every line twice, or only
// every other line (the lines between are left as they are).
void ScreenDoubleFull(uint16_t* visible, const uint16_t* back, int width, int height,
                      int visiblePitch);
void ScreenDoubleAlternate(uint16_t* visible, const uint16_t* back, int width, int height,
                           int visiblePitch);

// Test seam: the display's modes (null: the platform's DisplayModes).
using VideoModeSource = std::vector<platform::DisplayMode> (*)();
void VideoSetModeSource(VideoModeSource source);
// Back to the start state, surfaces freed. For tests.
void VideoReset();
