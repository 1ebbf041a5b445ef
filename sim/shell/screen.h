// Screen page control: the display mode and device in use, the off-screen
// canvas of the mode, the program's copy of the palette, the counted display
// lock around each frame, page flipping, overlays of saved screen areas and
// the bracketing of Direct3D scenes. Its four loop clients open and close
// every frame of every mode.
#pragma once
#include <cstdint>

#include "g2/canvas.h"

struct IGameShell;
struct IDisplayDevice;
struct LoopClient;
struct GUID;

// The services the screen uses for the whole run and the device kind the
// display was made with (SimInit hands them over; tests give fakes). Neither
// service is released here.
void ScreenAttach(IGameShell* shell, IDisplayDevice* device, int kind);

int ScreenSetDevice(int kind, bool flip, const GUID* device);
int ScreenSetMode(int mode, bool keepPalette);
void ScreenReleaseMode();
void ScreenBlank();
void ScreenLock();
void ScreenUnlock();
void ScreenPageBegin();
void ScreenPageEnd();
int ScreenPageCount();
int ScreenGetDepth();
int ScreenGetMode();
int ScreenGetLockCount();
int ScreenGetPageIndex();
void ScreenSelectOffscreen();
void ScreenSelectDisplay();
gr_canvas* ScreenOffscreenCanvas();
gr_canvas* ScreenDisplayCanvas();
// Draws into the page the screen is composed on and, between the frames of
// a screen that does not flip, straight onto the display as well.
void ScreenDrawBoth(void (*draw)());

const uint8_t* ScreenGetPalette();
void ScreenSetPalette(const uint8_t* rgb, int first, int count);
void ScreenStorePalette(const uint8_t* rgb, int first, int count);
void ScreenUploadPalette();
void ScreenQueuePalette(const uint8_t* rgb);

// The hardware-3D flag is the in-flight mode's; the scene calls count only with it.
void ScreenSetHardware3D(bool on);
void Screen3DBegin();
void Screen3DEnd();
int Screen3DCount();

// A saved screen area put back at the start of a page.
struct ScreenOverlay {
  ScreenOverlay* next;
  int x, y;
  gr_bitmap bitmap;
  int key;
  bool ownsPixels;
};
void ScreenOverlayAdd(int x, int y, int width, int height, int sourceX, int sourceY,
                      const gr_bitmap* source, bool persistent, bool copy, int key);
void ScreenOverlayFlush(bool draw, int key);
void ScreenOverlayClearAll();
// Overlays of the persistent list (page -1) or of a page's list (tests).
int ScreenOverlayCount(int page);

// The cursor's hook around the pages (the codes of shell/pagecursor.h: 0 and
// 1 around the page copy, 2 and 3 when flipping starts and ends, 4 at a
// flipped page's end, 5 after a mode set); null in the screen's own tests.
void ScreenSetCursorHook(void (*hook)(int when));

// Loop clients.
int16_t ScrBegFlipEnter(LoopClient*);
int16_t ScrEndFlipEnter(LoopClient*);
int16_t ScrBegNoFlipFrame(LoopClient*);
int16_t ScrEndNoFlipFrame(LoopClient*);

// The page copy: `source` into `dest` at (x, y), row by row, cut to `dest`.
void ScreenCopyBitmap(const gr_bitmap& source, gr_bitmap& dest, int x, int y);

// Forgets everything without releasing the services (tests).
void ScreenReset();
