// The entry a shared library of the suite gets from the loader on load and
// unload (and for threads); it has nothing to set up.
#pragma once
#include <cstdint>

// Notifications, as the loader numbers them.
constexpr uint32_t DLL_PROCESS_DETACH = 0;
constexpr uint32_t DLL_PROCESS_ATTACH = 1;
constexpr uint32_t DLL_THREAD_ATTACH = 2;
constexpr uint32_t DLL_THREAD_DETACH = 3;

// 1 (success) for every notification.
extern "C" int LibMain(void* instance, uint32_t reason, void* reserved);
