#include "0error/0error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/entry.h"
#include "platform/msgbox.h"

namespace {

void (*g_unlock)() = nullptr;
FatalHook g_fatalHook = nullptr;

std::string Caption(const char* title, const char* source, int line) {
  return ErrorFormat("%s (%s/%d)", title ? title : "", source ? source : "", line);
}

}  // namespace

std::string ErrorFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(size_t(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    out.assign(buf.data(), size_t(n));
  }
  va_end(args);
  return out;
}

void ShowError(const char* title, const char* message, const char* source, int line) {
  if (g_unlock) g_unlock();
  platform::MessageBox(Caption(title, source, line), message ? message : "",
                       platform::MsgBoxKind::Ok);
}

void FatalError(const char* message, const char* source, int line) {
  if (g_fatalHook) {
    g_fatalHook(Caption("Error", source, line), message ? message : "");
  } else {
    ShowError("Error", message, source, line);
  }
  platform::Exit(1);
}

void DeviceFailure(const char* caption, const char* message) {
  // These boxes destroy the main window, which ends the run as a closed
  // window would, with 0; a device that failed is a failed run, so the exit
  // code is 1. They come up during start-up, before the session is read, so
  // nothing is left to save.
  if (g_fatalHook) {
    g_fatalHook(caption ? caption : "", message ? message : "");
  } else {
    if (g_unlock) g_unlock();
    platform::MessageBox(caption ? caption : "", message ? message : "", platform::MsgBoxKind::Ok);
  }
  platform::Exit(1);
}

void ShowErrorSetUnlockHook(void (*unlock)()) { g_unlock = unlock; }

void SetFatalHook(FatalHook hook) { g_fatalHook = hook; }
