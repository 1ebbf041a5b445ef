// The one fatal-error box of zfk: caption "<title> (<source>/<line>)", the
// message as text, an OK button; the program then ends with exit code 1.
#pragma once
#include <string>

// Shows the box and returns; callers end the program (use FatalError).
void ShowError(const char* title, const char* message, const char* source, int line);

// ShowError with the title "Error", then exit code 1 through the platform's exit path.
[[noreturn]] void FatalError(const char* message, const char* source, int line);

// The platform modules' failure boxes ("Joy Error!", "DirectInput Error!",
// "Force Feedback Project Error!"): the box with that caption, then the
// program ends with exit code 1. Goes through the fatal hook when one is set.
[[noreturn]] void DeviceFailure(const char* caption, const char* message);

// printf-style formatting into a string, for the messages of fatal errors.
std::string ErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called before the box is shown, so that a locked screen can be released and
// the box drawn (the display module sets it). Null: nothing to release.
void ShowErrorSetUnlockHook(void (*unlock)());

// Test seam: when set, FatalError calls the hook with the caption and the
// message instead of showing the box; a hook that returns still ends the
// program. Unit tests install one that throws. Null restores the box.
using FatalHook = void (*)(const std::string& caption, const std::string& message);
void SetFatalHook(FatalHook hook);
