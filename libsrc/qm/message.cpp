#include "qm/message.h"

#include <atomic>
#include <cmath>
#include <string_view>

#include "platform/entry.h"
#include "platform/msgbox.h"
#include "qm/dbgfmt.h"

namespace {

const char* const kPrefixes[4] = {"", "WARNING: ", "WARN USER: ", "ERROR: "};

int g_pendingExitCode = 1;
bool g_inFatal = false;
MessageObserver g_observer = nullptr;
// Installed from the main thread and the window thread alike.
std::atomic<CritMsgHandler> g_critHandler{nullptr};

const char* g_fatalText = nullptr;
int g_fatalCode = 1;
bool g_fatalBoxRegistered = false;

void ShowFatalMessage() {
  if (!g_fatalText || !*g_fatalText) return;
  // The box's own caption says "Error": the text does not say it again.
  std::string_view text = g_fatalText;
  const std::string_view prefix = kPrefixes[kMsgError];
  if (text.substr(0, prefix.size()) == prefix && text.size() > prefix.size()) text.remove_prefix(prefix.size());
  platform::MessageBox({}, text, platform::MsgBoxKind::Ok);
}

}  // namespace

void ReportError(int code, const char* format, ...) {
  DebugLockEnter();
  g_pendingExitCode = code;
  va_list args;
  va_start(args, format);
  MessageFormat(kMsgError, format, args);
  va_end(args);
  DebugLockLeave();
  // Only reached when the fatal path is already running (an error raised by an
  // exit handler): the caller must not go on, and the first fatal code stands.
  platform::Exit(g_fatalCode);
}

void MessageFormat(int level, const char* format, va_list args) {
  // The fatal path keeps a pointer to this text while the exit handlers run,
  // which happens below this frame, so the stack buffer outlives its use.
  char buffer[1024];
  DebugLockEnter();
  const char* prefix = (level >= 0 && level <= 3) ? kPrefixes[level] : "";
  int n = DbgSprintf(buffer, sizeof buffer, "%s", prefix);
  if (n < 0) n = 0;
  va_list copy;
  va_copy(copy, args);
  DbgFormat(buffer + n, sizeof buffer - static_cast<size_t>(n), format, copy);
  va_end(copy);
  MessageDispatch(level, buffer);
  DebugLockLeave();
}

void MessageDispatch(int level, const char* text) {
  DebugLockEnter();
  if (g_observer) g_observer(level, text);
  if (level == kMsgError && !g_inFatal) {
    g_inFatal = true;
    CriticalMsg(text, nullptr, 0);
    FatalExit(g_pendingExitCode, text);
  }
  DebugLockLeave();
}

MessageObserver MessageSetObserver(MessageObserver observer) {
  MessageObserver previous = g_observer;
  g_observer = observer;
  return previous;
}

void FatalExit(int code, const char* text) {
  g_fatalText = text;
  g_fatalCode = code;
  if (!g_fatalBoxRegistered) {
    g_fatalBoxRegistered = true;
    platform::AtExit(ShowFatalMessage);
  }
  platform::Exit(code);
}

void CriticalMsg(const char*, const char*, int) {}

CritMsgHandler CritMsgSetHandler(CritMsgHandler handler) { return g_critHandler.exchange(handler); }

double DoubleHypot(double a, double b) {
  long double x = a, y = b;
  return static_cast<double>(std::sqrt(x * x + y * y));
}
