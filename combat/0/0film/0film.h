// The three small tasks around the screen during a flight: the display-mode
// watcher applies a requested mode on a draw tick, the presenter shows every
// drawn frame, and the screen-grab task saves the picture at up to four sizes
// as raw image files in "GRAB\" (Right Ctrl + Left Ctrl + S).
#pragma once
#include <cstdint>
#include <string>

#include "0vga/0vga.h"

struct Task;

struct DisplaySetting {
  int32_t mode;  // -1: none yet
  int32_t halfSize;
  int32_t everyLine;
  int32_t pageFlip;
};

void DisplayModeRequest(int mode, int halfSize, int everyLine, int pageFlip);
void DisplayModeApply(int mode, int halfSize, int everyLine, int pageFlip);
DisplaySetting DisplayModeRequested();
DisplaySetting DisplayModeApplied();

void DisplayModeTaskInit(Task* task);
void FilmTaskInit(Task* task);
void ScreenGrabTaskInit(Task* task);

// Writes the locked back buffer as "GRAB\<name>.raw".
void ScreenGrabWrite(const char* name);
// The raw image file of a 16-bit picture: a 32-byte header (big-endian fields)
// and 3 bytes per pixel, red, green, blue.
std::string ScreenGrabEncode(const uint16_t* pixels, int width, int height, int pitch,
                             const PixelFormat& format);
bool ScreenGrabActive();

// The renderer rebuilds its colour tables for a new pixel format after a mode
// change; it installs this hook. Null: nothing to rebuild.
using DisplayRebuildHook = void (*)(const PixelFormat& format);
void DisplayModeSetRebuildHook(DisplayRebuildHook hook);

// The keyboard answers whether a key (scan code, 0x80 for extended keys) is
// down; installed by the keyboard module. Null: no key is down.
using GrabKeyTest = int (*)(int code);
void ScreenGrabSetKeyTest(GrabKeyTest test);

// Forgets requests, grabs and hooks. For tests.
void FilmReset();
