// The aircraft's control functions: every tick the command bytes that the
// controls filled become changes of the aircraft's state (throttle lever,
// airbrake, flaps, bay doors, gear and wheel brake, sensors, decoys, the
// autopilot and its modes, master mode, waypoints, trims, jettison, fuel
// dump, jammer, ejection). For the player's aircraft also the keys of the
// multi-function displays and the hand pointer of the cockpit view.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Task;

void PlaneControlFunctions(Task* task);
void PlaneMfdKeys(Task* task);
void CockpitHandDraw(Task* task);

// The cockpit pick: the display and button the hand clicked (-1 none).
// Process-wide: only the player's aircraft uses it.
struct CockpitPick {
  int32_t display;
  int32_t button;
};
CockpitPick& CockpitPickGet();
void CockpitPickClear();

// The hand image ("MISC\HAND.RAW"): a 32-byte header, 256 colours of three
// bytes (the first 16 used), then 96 rows of 48 colour indices; index 0 is
// transparent. Rows 0..23 (first 24 columns) are the small hand, rows 48..95
// the large one.
constexpr int kHandFileBytes = 5408;
constexpr int kHandHeaderBytes = 32;
constexpr int kHandPaletteBytes = 768;
constexpr int kHandRows = 96;
constexpr int kHandColumns = 48;
struct HandImage {
  uint8_t red[16], green[16], blue[16];
  uint8_t pixels[kHandRows][kHandColumns];
};
// Reads the bytes of a hand file; false (with `why`) when they are not one.
bool HandImageParse(HandImage* out, const uint8_t* bytes, size_t size, const char** why);
std::vector<uint8_t> HandImageEncode(const HandImage& image);
// Draws the hand with its top-left corner at (x, y) into a 16-bit frame:
// the large hand, or the small one on a screen narrower than 640 pixels.
void HandImageDraw(const HandImage& image, uint16_t* pixels, int width, int height, int pitch,
                   int x, int y);
// The hand's top-left corner: the mouse pointer, moved by the mouse's motion
// and kept on the screen.
void CockpitHandPosition(int* x, int* y);
// Forgets the hand file, the pointer and the pick. For tests.
void PlaneControlsReset();
// The ejection the eject command starts (the aircraft module's); none: nothing.
void PlaneControlsSetEject(void (*eject)(Task* task));
// The steering memory's reset when Autopilot, Level or Autothrottle is
// engaged (the computer pilots'); none: nothing.
void PlaneControlsSetAutopilotReset(void (*reset)(Task* task));
