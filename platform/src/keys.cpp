// Set-1 scan codes to Windows virtual-key codes.
#include <cstdint>

#include "core.h"

namespace platform::internal {
namespace {

// Virtual-key codes of the non-extended make codes 0x00..0x58; 0 = none.
constexpr uint8_t kPlain[0x59] = {
    0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09,  // 00
    'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',   // 10
    'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C',  'V',   // 20
    'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74,  // 30
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,  // 40
    0x28, 0x22, 0x2D, 0x2E, 0,    0,    0xE2, 0x7A, 0x7B};                                          // 50

// Keypad digits and point by make code 0x47..0x53 with Num Lock on.
constexpr uint8_t kKeypadNum[0x0D] = {0x67, 0x68, 0x69, 0, 0x64, 0x65, 0x66, 0, 0x61, 0x62, 0x63, 0x60, 0x6E};

}  // namespace

uint8_t VirtualKeyFromScan(uint16_t scanCode, bool extended, bool numLock) {
  if (extended) {
    switch (scanCode) {
      case 0x1C: return 0x0D;  // keypad Enter
      case 0x1D: return 0x11;  // right Ctrl
      case 0x35: return 0x6F;  // keypad /
      case 0x37: return 0x2C;  // Print Screen
      case 0x38: return 0x12;  // right Alt
      case 0x45: return 0x13;  // Pause (E1 1D 45)
      case 0x46: return 0x03;  // Ctrl+Break
      case 0x47: return 0x24;  // the grey block: Home, Up, Page Up ...
      case 0x48: return 0x26;
      case 0x49: return 0x21;
      case 0x4B: return 0x25;
      case 0x4D: return 0x27;
      case 0x4F: return 0x23;
      case 0x50: return 0x28;
      case 0x51: return 0x22;
      case 0x52: return 0x2D;
      case 0x53: return 0x2E;
      case 0x5B: return 0x5B;  // left Windows
      case 0x5C: return 0x5C;  // right Windows
      case 0x5D: return 0x5D;  // Applications
      default: return 0;
    }
  }
  if (numLock && scanCode >= 0x47 && scanCode <= 0x53 && kKeypadNum[scanCode - 0x47])
    return kKeypadNum[scanCode - 0x47];
  return scanCode < sizeof kPlain ? kPlain[scanCode] : 0;
}

}  // namespace platform::internal
