// Which backend serves the platform: "sdl2" (window, sound device, input) or
// "null" (no devices; the headless harness). Chosen once, at first use, from
// PLATFORM_BACKEND, else "sdl2" when a display is there, else "null".
#pragma once
#include <string_view>

namespace platform {

std::string_view BackendName();
bool Headless();  // true on the null backend

}  // namespace platform
