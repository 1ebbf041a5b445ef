/*
 * Translates SDL's physical key codes into PC set 1 scan codes, each a base code plus a flag for
 * the extended keys. Letters go through a table, while digits and F1 to F10 are computed from
 * their offset, since both numberings run in step there. The remaining keys are matched one by one
 * in a switch. The function keeps no state between calls, and a key it does not know is reported
 * by returning false.
 */
#include "sdl2_keymap.h"

#include <SDL_scancode.h>

namespace platform::internal {

// On false, scanCode keeps the caller's old value while extended has already been cleared, so
// callers must test the result before using either.
bool Sdl2ScancodeToSet1(int sdlScancode, uint16_t& scanCode, bool& extended) {
  // Letters in SDL's order (A..Z) and the digit row (1..0).
  static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  extended = false;
  // The range test also keeps the table index within 0 to 25.
  if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z) {
    scanCode = kLetters[sdlScancode - SDL_SCANCODE_A];
    return true;
  }
  // SDL places 0 after 9, as the keyboard row does, so 1 gives 0x02 and 0 gives 0x0B.
  if (sdlScancode >= SDL_SCANCODE_1 && sdlScancode <= SDL_SCANCODE_0) {
    scanCode = static_cast<uint16_t>(0x02 + (sdlScancode - SDL_SCANCODE_1));
    return true;
  }
  // F10 gives 0x44. The run must end there because 0x45 belongs to another key; F11 and F12 have
  // codes of their own in the switch.
  if (sdlScancode >= SDL_SCANCODE_F1 && sdlScancode <= SDL_SCANCODE_F10) {
    scanCode = static_cast<uint16_t>(0x3B + (sdlScancode - SDL_SCANCODE_F1));
    return true;
  }
  // Results are gathered in locals and copied out only after a match, which is what leaves
  // scanCode alone for unknown keys.
  uint16_t code = 0;
  bool ext = false;
  switch (sdlScancode) {
    case SDL_SCANCODE_RETURN: code = 0x1C; break;
    case SDL_SCANCODE_ESCAPE: code = 0x01; break;
    case SDL_SCANCODE_BACKSPACE: code = 0x0E; break;
    case SDL_SCANCODE_TAB: code = 0x0F; break;
    case SDL_SCANCODE_SPACE: code = 0x39; break;
    case SDL_SCANCODE_MINUS: code = 0x0C; break;
    case SDL_SCANCODE_EQUALS: code = 0x0D; break;
    case SDL_SCANCODE_LEFTBRACKET: code = 0x1A; break;
    case SDL_SCANCODE_RIGHTBRACKET: code = 0x1B; break;
    case SDL_SCANCODE_BACKSLASH: code = 0x2B; break;
    case SDL_SCANCODE_NONUSHASH: code = 0x2B; break;  // the ISO key beside Enter
    case SDL_SCANCODE_SEMICOLON: code = 0x27; break;
    case SDL_SCANCODE_APOSTROPHE: code = 0x28; break;
    case SDL_SCANCODE_GRAVE: code = 0x29; break;
    case SDL_SCANCODE_COMMA: code = 0x33; break;
    case SDL_SCANCODE_PERIOD: code = 0x34; break;
    case SDL_SCANCODE_SLASH: code = 0x35; break;
    case SDL_SCANCODE_CAPSLOCK: code = 0x3A; break;
    case SDL_SCANCODE_F11: code = 0x57; break;
    case SDL_SCANCODE_F12: code = 0x58; break;
    // Shares 0x37 with keypad multiply; only the extended flag tells the two apart.
    case SDL_SCANCODE_PRINTSCREEN: code = 0x37; ext = true; break;
    case SDL_SCANCODE_SCROLLLOCK: code = 0x46; break;
    case SDL_SCANCODE_PAUSE: code = 0x45; ext = true; break;
    case SDL_SCANCODE_INSERT: code = 0x52; ext = true; break;
    case SDL_SCANCODE_HOME: code = 0x47; ext = true; break;
    case SDL_SCANCODE_PAGEUP: code = 0x49; ext = true; break;
    case SDL_SCANCODE_DELETE: code = 0x53; ext = true; break;
    case SDL_SCANCODE_END: code = 0x4F; ext = true; break;
    case SDL_SCANCODE_PAGEDOWN: code = 0x51; ext = true; break;
    case SDL_SCANCODE_RIGHT: code = 0x4D; ext = true; break;
    case SDL_SCANCODE_LEFT: code = 0x4B; ext = true; break;
    case SDL_SCANCODE_DOWN: code = 0x50; ext = true; break;
    case SDL_SCANCODE_UP: code = 0x48; ext = true; break;
    // Same base code as Pause above, but without the flag.
    case SDL_SCANCODE_NUMLOCKCLEAR: code = 0x45; break;
    case SDL_SCANCODE_KP_DIVIDE: code = 0x35; ext = true; break;
    case SDL_SCANCODE_KP_MULTIPLY: code = 0x37; break;
    case SDL_SCANCODE_KP_MINUS: code = 0x4A; break;
    case SDL_SCANCODE_KP_PLUS: code = 0x4E; break;
    case SDL_SCANCODE_KP_ENTER: code = 0x1C; ext = true; break;
    // Without the flag, the keypad digits and period share base codes with the navigation keys:
    // keypad 1 and End are both 0x4F. Dropping extended would merge them.
    case SDL_SCANCODE_KP_1: code = 0x4F; break;
    case SDL_SCANCODE_KP_2: code = 0x50; break;
    case SDL_SCANCODE_KP_3: code = 0x51; break;
    case SDL_SCANCODE_KP_4: code = 0x4B; break;
    case SDL_SCANCODE_KP_5: code = 0x4C; break;
    case SDL_SCANCODE_KP_6: code = 0x4D; break;
    case SDL_SCANCODE_KP_7: code = 0x47; break;
    case SDL_SCANCODE_KP_8: code = 0x48; break;
    case SDL_SCANCODE_KP_9: code = 0x49; break;
    case SDL_SCANCODE_KP_0: code = 0x52; break;
    case SDL_SCANCODE_KP_PERIOD: code = 0x53; break;
    case SDL_SCANCODE_NONUSBACKSLASH: code = 0x56; break;
    case SDL_SCANCODE_APPLICATION: code = 0x5D; ext = true; break;
    case SDL_SCANCODE_LCTRL: code = 0x1D; break;
    case SDL_SCANCODE_LSHIFT: code = 0x2A; break;
    case SDL_SCANCODE_LALT: code = 0x38; break;
    case SDL_SCANCODE_LGUI: code = 0x5B; ext = true; break;
    // Right Ctrl and right Alt repeat the left key's code with the flag set, whereas right Shift
    // has its own code, 0x36, and no flag.
    case SDL_SCANCODE_RCTRL: code = 0x1D; ext = true; break;
    case SDL_SCANCODE_RSHIFT: code = 0x36; break;
    case SDL_SCANCODE_RALT: code = 0x38; ext = true; break;
    case SDL_SCANCODE_RGUI: code = 0x5C; ext = true; break;
    default: return false;
  }
  scanCode = code;
  extended = ext;
  return true;
}

}  // namespace platform::internal
