/*
 * Turns log calls into text lines and sends them to a file, to stderr and to in-memory text
 * windows, as the settings read from an ini file select. The settings load on first use, and the
 * log file opens with the first line meant for it. A line for the windows goes on through
 * MonoPrintf, which draws it into the current window's cell grid and echoes it to stderr. Log and
 * window state are globals guarded by the debug lock; public functions take it and call each other
 * while holding it, so it has to be recursive.
 */
#include "qm/dbglog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/entry.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "qm/dbgfmt.h"

namespace {

// Counts the terminator, so a line holds at most 1022 characters.
constexpr size_t kLineSize = 1023;

// A default-constructed value is the "not yet read" state. Assigning one does not close the file,
// so whoever resets the state must do that first.
struct LogState {
  bool initialised = false;
  int flags = 0;
  std::string fileName;
  std::FILE* file = nullptr;
  bool stamped = false;
  uint32_t firstTick = 0;
  uint32_t lastTick = 0;
};

LogState g_log;
char g_logFormatBuffer[kLineSize];

// Default log name: the program's path with its extension replaced by ".log".
std::string DefaultLogName() {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable program path the log lands in the current directory.
  if (ec || program.empty()) return "qm.log";
  return program.replace_extension(".log").string();
}

void EnsureInit() {
  if (!g_log.initialised) LogInit(nullptr);
}

// The cursor stays within the grid, column 0..79 and row 0..24, between calls; the writer indexes
// cells without checking and relies on it.
struct DebugWindow {
  bool used = false;
  int column = 0, row = 0;
  char cells[25][80];
};

constexpr int kWindows = 12;
constexpr int kCols = 80;
constexpr int kRows = 25;

struct MonoState {
  int decided = -1;  // -1 not yet, 0 no output possible, 1 usable
  int current = 0;
  DebugWindow windows[kWindows];
};

MonoState g_mono;

DebugWindow& CurrentWindow() {
  DebugWindow& w = g_mono.windows[g_mono.current];
  if (!w.used) {
    w.used = true;
    // Zeros, not blanks, let MonoCharAt tell a cell never written from one that was cleared.
    std::memset(w.cells, 0, sizeof w.cells);
    w.column = w.row = 0;
  }
  return w;
}

void ScrollWindow(DebugWindow& w) {
  // Source and target overlap by 23 rows, which memmove allows and memcpy does not. The cursor is
  // left alone.
  std::memmove(w.cells[0], w.cells[1], sizeof(w.cells[0]) * (kRows - 1));
  std::memset(w.cells[kRows - 1], ' ', kCols);
}

void NextRow(DebugWindow& w) {
  w.column = 0;
  if (++w.row >= kRows) {
    ScrollWindow(w);
    w.row = kRows - 1;
  }
}

void ClearWindow(DebugWindow& w) {
  std::memset(w.cells, ' ', sizeof w.cells);
  w.column = w.row = 0;
}

void MonoWriteText(const char* text) {
  DebugWindow& w = CurrentWindow();
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case 8:
        // Backspace only moves the cursor; the character stays until something overwrites it.
        if (w.column > 0) --w.column;
        break;
      case 12:
        ClearWindow(w);
        break;
      case 13:
        w.column = 0;
        break;
      case 10:
        NextRow(w);
        break;
      default:
        w.cells[w.row][w.column] = *p;
        // A character in column 79 wraps at once, so a newline after exactly 80 characters moves
        // down two rows in total.
        if (++w.column >= kCols) NextRow(w);
        break;
    }
  }
  // The console stands in for the monochrome screen.
  std::fputs(text, stderr);
  std::fflush(stderr);
}

bool MonoUsable() {
  // The answer is kept until MonoReset, so later changes to the environment have no effect before
  // then.
  if (g_mono.decided < 0) {
    // The system that forbids direct video access names itself in "OS".
    const char* os = std::getenv("OS");
    g_mono.decided = (os && std::strcmp(os, "Windows_NT") == 0) ? 0 : 1;
  }
  return g_mono.decided == 1;
}

}  // namespace

void LogInit(const char* iniFile) {
  DebugLockEnter();
  // Has to come before the reset below, which would lose the only handle to the open file.
  if (g_log.file) std::fclose(g_log.file);
  g_log = LogState{};
  std::string ini;
  if (iniFile) {
    ini = iniFile;
  } else {
    std::string beside = platform::ProgramDirectory() + "/qm.ini";
    ini = platform::FileExists(beside) ? beside : "qm.ini";
  }
  // The mask keeps other bits out of the flags: 17 gives 1, and a value with 0x40 set cannot
  // switch time stamps on.
  int destinations = platform::ProfileGetInt("DebugOptions", "LogDestinations", 0, ini) & 0xF;
  int stamp = platform::ProfileGetInt("DebugOptions", "LogTimeStamp", 0, ini);
  g_log.flags = destinations | (stamp ? kLogTimeStamp : 0);
  g_log.fileName = platform::ProfileGetString("DebugOptions", "LogFile", DefaultLogName(), ini);
  if (g_log.fileName.size() > 260) g_log.fileName.resize(260);
  g_log.initialised = true;
  DebugLockLeave();
}

// After this the next use reads the default settings, even if LogInit had been given a particular
// ini file.
void LogTerm() {
  DebugLockEnter();
  if (g_log.file) std::fclose(g_log.file);
  g_log = LogState{};
  DebugLockLeave();
}

int LogGetFlags() {
  DebugLockEnter();
  EnsureInit();
  int flags = g_log.flags;
  DebugLockLeave();
  return flags;
}

// The result points into the one shared buffer, so the next call overwrites it. A "S" conversion
// without a lookup leaves the text up to that point.
const char* LogFormat(const char* format, ...) {
  DebugLockEnter();
  va_list args;
  va_start(args, format);
  DbgFormat(g_logFormatBuffer, sizeof g_logFormatBuffer, format, args);
  va_end(args);
  DebugLockLeave();
  return g_logFormatBuffer;
}

void LogReport(const char* message, const char* file, int line) {
  DebugLockEnter();
  LogWrite(message, file, line);
  DebugLockLeave();
}

void LogWrite(const char* message, const char* file, int line) {
  DebugLockEnter();
  EnsureInit();
  // Tests the destination bits alone: the time-stamp flag by itself writes nothing.
  if ((g_log.flags & 0xF) == 0) {
    DebugLockLeave();
    return;
  }
  if (!message) message = "";
  const char* name = file ? file : "";
  // Only the file's own name: callers pass __FILE__, whose directories here are
  // separated by "/" as well as by backslashes.
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  const char* indent = "";  // two blanks per nesting level; nothing nests here

  char text[kLineSize];
  unsigned lineNo = static_cast<unsigned>(line);
  if (g_log.flags & kLogTimeStamp) {
    uint32_t now = platform::TimeMs();
    // The first stamped line sets both reference ticks, so it shows 0 and 0.
    if (!g_log.stamped) {
      g_log.stamped = true;
      g_log.firstTick = g_log.lastTick = now;
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32.
    unsigned sinceFirst = now - g_log.firstTick;
    unsigned sinceLast = now - g_log.lastTick;
    g_log.lastTick = now;
    std::snprintf(text, sizeof text, "%12s(%4u): %s%-80s [%7u, %7u]\n", name, lineNo, indent, message,
                  sinceFirst, sinceLast);
  } else {
    std::snprintf(text, sizeof text, "%12s(%4u): %s%s\n", name, lineNo, indent, message);
  }

  if (g_log.flags & kLogToDebugger) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  if (g_log.flags & kLogToFile) {
    // Opening this late means a run that logs nothing to the file never creates it.
    if (!g_log.file) g_log.file = platform::OpenFile(g_log.fileName, "w");
    if (!g_log.file) {
      // Once the file cannot be made, stop trying: forget it and the destination.
      g_log.fileName.clear();
      g_log.flags &= ~kLogToFile;
    } else {
      std::fputs(text, g_log.file);
      // Flushing each line keeps it from being lost in the stdio buffer if the program crashes.
      std::fflush(g_log.file);
    }
  }
  if (g_log.flags & kLogToDebugWindow) {
    // The window shows only what follows the "file(line):" prefix.
    const char* colon = std::strchr(text, ':');
    const char* rest = colon ? colon + 1 : text;
    char shown[82];
    size_t n = strnlen(rest, 80);
    std::memcpy(shown, rest, n);
    if (n == 0 || shown[n - 1] != '\n') {
      // Makes room for the newline: of 80 characters 79 stay, so the line fills one row without
      // wrapping. With time stamps the padded message alone passes this limit, so the stamps do
      // not appear in the window.
      if (n == 80) --n;
      shown[n++] = '\n';
    }
    shown[n] = '\0';
    // Passing the text as an argument keeps percent signs in a message from being read as
    // conversions.
    MonoPrintf("%s", shown);
  }
  DebugLockLeave();
}

int MonoPrintf(const char* format, ...) {
  DebugLockEnter();
  if (!MonoUsable()) {
    DebugLockLeave();
    return -1;
  }
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = DbgFormat(buffer, sizeof buffer, format, args);
  va_end(args);
  // The formatter reports -1 but has stored the text before the failing "S"; that part is still
  // shown and counted.
  if (n < 0) n = static_cast<int>(std::strlen(buffer));
  MonoWriteText(buffer);
  DebugLockLeave();
  return n;
}

bool MonoSelect(int window) {
  if (window < 0 || window >= kWindows) return false;
  DebugLockEnter();
  g_mono.current = window;
  // Claims the window now, so a first selection zeroes it; one already in use keeps its text and
  // cursor.
  CurrentWindow();
  DebugLockLeave();
  return true;
}

void MonoClear() {
  DebugLockEnter();
  ClearWindow(CurrentWindow());
  DebugLockLeave();
}

void MonoScroll() {
  DebugLockEnter();
  ScrollWindow(CurrentWindow());
  DebugLockLeave();
}

void MonoSetCursor(int column, int row) {
  DebugLockEnter();
  DebugWindow& w = CurrentWindow();
  // A position outside the grid is ignored as a whole, which keeps the cursor valid for the next
  // write.
  if (column >= 0 && column < kCols && row >= 0 && row < kRows) {
    w.column = column;
    w.row = row;
  }
  DebugLockLeave();
}

char MonoCharAt(int window, int column, int row) {
  if (window < 0 || window >= kWindows || column < 0 || column >= kCols || row < 0 || row >= kRows)
    return 0;
  DebugLockEnter();
  const DebugWindow& w = g_mono.windows[window];
  // Reading does not claim the window, unlike CurrentWindow.
  char c = w.used ? w.cells[row][column] : 0;
  DebugLockLeave();
  return c;
}

void MonoGetCursor(int window, int* column, int* row) {
  DebugLockEnter();
  // An invalid window number reads window 0 instead.
  const DebugWindow& w = g_mono.windows[(window >= 0 && window < kWindows) ? window : 0];
  if (column) *column = w.column;
  if (row) *row = w.row;
  DebugLockLeave();
}

void MonoReset() {
  DebugLockEnter();
  // Also makes window 0 current again.
  g_mono = MonoState{};
  DebugLockLeave();
}
