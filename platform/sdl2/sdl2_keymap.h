// SDL scancodes to set-1 make codes with the extended (E0) flag.
#pragma once
#include <cstdint>

namespace platform::internal {

// False for keys a standard PC keyboard does not have.
bool Sdl2ScancodeToSet1(int sdlScancode, uint16_t& scanCode, bool& extended);

}  // namespace platform::internal
