/*
 * Checks the two steps that turn a key press into a Windows virtual key code. The first maps an
 * SDL scancode to a set 1 scan code plus an extended flag, the second maps that pair and the Num
 * Lock state to the virtual key. Both are tested against tables of known keys, and a last test
 * chains them over the whole SDL range. The functions get all they need as arguments, so plain
 * tests do without the platform fixture.
 */
#include <SDL_scancode.h>

#include "core.h"
#include "fixture.h"
#include "sdl2_keymap.h"

namespace {

using platform::internal::Sdl2ScancodeToSet1;
using platform::internal::VirtualKeyFromScan;

// The extended flag separates keys that share a scan code: 0x45 is Num Lock (0x90) without it and
// Pause (0x13) with it. Num Lock matters for the keypad: 0x47 gives Home (0x24) when off and
// keypad 7 (0x67) when on, but stays Home when extended. The last row holds codes without a key,
// which give 0.
TEST(VirtualKeyFromScan, GivesTheWindowsCodeOfEveryKind) {
  struct Case {
    uint16_t scan;
    bool ext;
    bool numLock;
    uint8_t vk;
  } cases[] = {
      {0x01, false, false, 0x1B}, {0x02, false, false, '1'},  {0x0B, false, false, '0'},
      {0x10, false, false, 'Q'},  {0x2C, false, false, 'Z'},  {0x32, false, false, 'M'},
      {0x1C, false, false, 0x0D}, {0x1C, true, false, 0x0D},  {0x1D, false, false, 0x11},
      {0x1D, true, false, 0x11},  {0x2A, false, false, 0x10}, {0x36, false, false, 0x10},
      {0x38, true, false, 0x12},  {0x39, false, false, 0x20}, {0x3B, false, false, 0x70},
      {0x44, false, false, 0x79}, {0x57, false, false, 0x7A}, {0x58, false, false, 0x7B},
      {0x35, false, false, 0xBF}, {0x35, true, false, 0x6F},  {0x37, false, false, 0x6A},
      {0x37, true, false, 0x2C},  {0x45, false, false, 0x90}, {0x45, true, false, 0x13},
      {0x46, false, false, 0x91}, {0x4A, false, true, 0x6D},  {0x4E, false, true, 0x6B},
      {0x47, false, false, 0x24}, {0x47, false, true, 0x67},  {0x47, true, true, 0x24},
      {0x4C, false, false, 0x0C}, {0x4C, false, true, 0x65},  {0x52, false, true, 0x60},
      {0x53, false, false, 0x2E}, {0x53, false, true, 0x6E},  {0x53, true, true, 0x2E},
      {0x5B, true, false, 0x5B},  {0x5D, true, false, 0x5D},  {0x56, false, false, 0xE2},
      {0x59, false, false, 0},    {0x7F, false, false, 0},    {0x10, true, false, 0},
  };
  // A failure prints the scan code in hex with its flags, enough to find the row.
  for (const Case& c : cases)
    EXPECT_EQ(VirtualKeyFromScan(c.scan, c.ext, c.numLock), c.vk)
        << std::hex << c.scan << (c.ext ? " ext" : "") << (c.numLock ? " num" : "");
}

// Keys that differ only in the flag are listed in pairs, such as the Up arrow (0x48, extended) and
// keypad 8 (0x48, not extended).
TEST(Sdl2ScancodeToSet1, MapsThePcKeyboard) {
  struct Case {
    int sdl;
    uint16_t scan;
    bool ext;
  } cases[] = {
      {SDL_SCANCODE_A, 0x1E, false},        {SDL_SCANCODE_Q, 0x10, false},
      {SDL_SCANCODE_Z, 0x2C, false},        {SDL_SCANCODE_1, 0x02, false},
      {SDL_SCANCODE_0, 0x0B, false},        {SDL_SCANCODE_F1, 0x3B, false},
      {SDL_SCANCODE_F10, 0x44, false},      {SDL_SCANCODE_F11, 0x57, false},
      {SDL_SCANCODE_RETURN, 0x1C, false},   {SDL_SCANCODE_KP_ENTER, 0x1C, true},
      {SDL_SCANCODE_LCTRL, 0x1D, false},    {SDL_SCANCODE_RCTRL, 0x1D, true},
      {SDL_SCANCODE_LALT, 0x38, false},     {SDL_SCANCODE_RALT, 0x38, true},
      {SDL_SCANCODE_UP, 0x48, true},        {SDL_SCANCODE_KP_8, 0x48, false},
      {SDL_SCANCODE_DELETE, 0x53, true},    {SDL_SCANCODE_KP_PERIOD, 0x53, false},
      {SDL_SCANCODE_KP_DIVIDE, 0x35, true}, {SDL_SCANCODE_SLASH, 0x35, false},
      {SDL_SCANCODE_PRINTSCREEN, 0x37, true}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
      {SDL_SCANCODE_PAUSE, 0x45, true},     {SDL_SCANCODE_LGUI, 0x5B, true},
      {SDL_SCANCODE_GRAVE, 0x29, false},    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
  };
  for (const Case& c : cases) {
    uint16_t scan = 0;
    // Starts as the opposite of the expected flag, so the check fails if the function leaves it
    // unwritten.
    bool ext = !c.ext;
    ASSERT_TRUE(Sdl2ScancodeToSet1(c.sdl, scan, ext)) << c.sdl;
    EXPECT_EQ(scan, c.scan) << c.sdl;
    EXPECT_EQ(ext, c.ext) << c.sdl;
  }
  uint16_t scan;
  bool ext;
  // A media key has no entry, and the function reports that by returning false.
  EXPECT_FALSE(Sdl2ScancodeToSet1(SDL_SCANCODE_AUDIOPLAY, scan, ext));
}

// Guards against the two mappings drifting apart: a key added to the first but not known to the
// second would come out as 0. Pause, for example, goes to 0x45 extended and then to 0x13.
TEST(Sdl2ScancodeToSet1, EveryMappedKeyHasAVirtualKey) {
  for (int sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl) {
    uint16_t scan;
    bool ext;
    // Unmapped scancodes are skipped, as scan and ext are only meaningful after a true result.
    if (!Sdl2ScancodeToSet1(sdl, scan, ext)) continue;
    EXPECT_NE(VirtualKeyFromScan(scan, ext, false), 0) << "SDL scancode " << sdl;
    EXPECT_NE(VirtualKeyFromScan(scan, ext, true), 0) << "SDL scancode " << sdl;
  }
}

}  // namespace
