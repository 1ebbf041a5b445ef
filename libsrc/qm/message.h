// Messages with a severity, the fatal-error path and the assertion sink.
#pragma once
#include <cstdarg>

// Severity levels: 0 plain, 1 "WARNING: ", 2 "WARN USER: ", 3 "ERROR: " (fatal).
constexpr int kMsgPlain = 0;
constexpr int kMsgWarning = 1;
constexpr int kMsgWarnUser = 2;
constexpr int kMsgError = 3;

// Formats "ERROR: " + the text (the library's formatter) and ends the process
// with `code`; the text is shown in a message box while the process ends.
[[noreturn]] void ReportError(int code, const char* format, ...);

// Formats one message with its prefix into a 1024-byte buffer and dispatches it.
void MessageFormat(int level, const char* format, va_list args);
// Passes a message to the observer; level 3 starts the fatal path (once).
void MessageDispatch(int level, const char* text);

// The observer of every dispatched message (none in the program). Returns the previous one.
using MessageObserver = void (*)(int level, const char* text);
MessageObserver MessageSetObserver(MessageObserver observer);

// Keeps `text` (the pointer, not a copy) and ends the process with `code`. The
// first call registers an exit handler that shows the kept text in a message
// box with the default caption, when it is not null or empty.
[[noreturn]] void FatalExit(int code, const char* text);

// The assertion sink: does nothing in this configuration.
void CriticalMsg(const char* message, const char* file, int line);
// Handlers installed around critical messages get a code: 0 a message is about
// to be shown, 1 it is gone, 2 nothing to do, 3 and 4 a debug break follows.
constexpr int kCritMsgShowing = 0;
constexpr int kCritMsgGone = 1;
constexpr int kCritMsgNone = 2;
constexpr int kCritMsgBreak = 3;
constexpr int kCritMsgBreakHard = 4;
using CritMsgHandler = void (*)(int code);
// Stores a handler (never called by the sink here); returns the previous one.
// Display and window code install theirs and put the previous one back.
CritMsgHandler CritMsgSetHandler(CritMsgHandler handler);

// sqrt(a*a + b*b) in extended precision (no overflow for any finite doubles).
double DoubleHypot(double a, double b);
