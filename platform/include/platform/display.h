// Display surfaces: software frame buffers in 8-bit palettised, 15-bit 5-5-5 or
// 16-bit 5-6-5 form, presented into the window (SDL2: a streaming texture
// scaled to the window with its aspect kept; null: kept in memory and dumped
// as BMP files on request).
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

struct Window;

enum class PixelFormat : uint8_t { Indexed8, Rgb555, Rgb565 };

struct DisplayMode {
  int width, height, bitsPerPixel;  // 8, 15 or 16
};

// The modes a program may choose from, smallest first.
std::vector<DisplayMode> DisplayModes();

// The size and depth of the desktop the window lives on.
DisplayMode DesktopMode();

struct Surface;  // opaque

Surface* SurfaceCreate(int width, int height, PixelFormat format);
void SurfaceDestroy(Surface* surface);
int SurfaceWidth(const Surface* surface);
int SurfaceHeight(const Surface* surface);
PixelFormat SurfaceFormat(const Surface* surface);

// Gives the pixel memory and the bytes per row; every Lock is paired with an Unlock.
uint8_t* SurfaceLock(Surface* surface, int* pitch);
void SurfaceUnlock(Surface* surface);

struct PaletteEntry { uint8_t r, g, b; };
// Uploads `count` entries starting at `first` of the 256-entry palette used to
// show an 8-bit surface.
void SetPalette(Surface* surface, int first, int count, const PaletteEntry* entries);

struct Rect { int left, top, right, bottom; };  // right and bottom exclusive

// Shows the surface in the window: whole (rect null) or only a rectangle of it.
// Counts as one presented frame for the headless harness.
void Present(Window* window, Surface* surface, const Rect* rect = nullptr);

// Number of frames presented so far, with the frames counted while the main
// thread waited in the background (see WaitEvent): the frame count of the
// input script and the frame limit.
uint64_t PresentedFrames();

// Writes the surface as a BMP file: 8-bit with its palette, 15/16-bit as
// 16-bit BI_BITFIELDS with the surface's masks. False when it cannot be written.
bool SurfaceWriteBmp(Surface* surface, const char* path);

}  // namespace platform
