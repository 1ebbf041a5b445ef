// The headless harness: frame counting, the input script, frame dumps, the
// frame limit and the scripted dialog answers, all set up from environment
// variables (see docs/headless.md).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "joystick_backend.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace platform::internal {
namespace {

// A frame that keeps presenting this long after the close request is asked to quit.
constexpr uint64_t kQuitAfterClose = 300;
// Background waits under the real clock count a frame per this many milliseconds.
constexpr uint32_t kRealBackgroundFrameMs = 20;

// One parsed window-event line, kept with the frame it is due on. HarnessDueEvents works on a
// copy, in which it fills in the mouse button mask and, for keys, the virtual key.
struct ScriptEvent {
  uint64_t frame;
  Event event;
  bool keypadVk;  // vk follows Num Lock at delivery
};

// A joystick line: changes one joystick's state from its frame on.
constexpr int kScriptJoysticks = 8;
struct JoyLine {
  enum Kind { Axis, Hat, Button, Unplug, Plug };
  uint64_t frame;
  int index;
  Kind kind;
  int which;      // axis, hat or button number
  int64_t value;  // axis value, hat angle, button 1 down / 0 up
};

// The sum of the joystick lines applied so far. Unplugging only clears `attached`: axis, hat and
// button lines still change the state meanwhile, and a later plug brings the result back into
// view.
struct ScriptJoystick {
  JoystickState state;
  bool attached = true;
};

// Everything here is guarded by `lock`. The environment is read lazily, by the first entry point
// that calls Configure, and ResetHarness clears `configured` so that the next such call reads it
// anew.
struct Harness {
  std::mutex lock;
  bool configured = false;
  uint64_t frames = 0;

  std::vector<ScriptEvent> script;  // in delivery order
  // Index of the first script event not yet handed out; it only moves forward until a reset.
  size_t next = 0;
  // Mouse buttons the script holds down, bit n for button n: left and middle together give 1 | 4 =
  // 5.
  uint8_t buttons = 0;

  std::vector<JoyLine> joyScript;  // by frame, kept apart from the window's events
  size_t joyNext = 0;
  std::vector<ScriptJoystick> joysticks;

  // Empty means that no frames are dumped, whatever the two fields below say.
  std::string dumpDir;
  bool dumpAll = false;
  std::set<uint64_t> dumpFrames;
  // Set by the first dump that cannot be written and kept until a reset, so a bad directory is
  // reported once and not on every frame.
  bool dumpFailed = false;

  uint64_t frameLimit = 0;  // 0: none
  uint32_t backgroundMs = 0;  // waited in the background since the last counted frame

  std::vector<std::string> answers;
  size_t nextAnswer = 0;
  // Kept apart from `answers`, because a script whose answers are used up, or that held none,
  // still counts as scripted.
  bool answersScripted = false;
};

// Allocated on first use and never deleted, so the harness stays usable by code that runs during
// static destruction.
Harness& State() {
  static Harness* h = new Harness;
  return *h;
}

// strtoull takes a minus sign and wraps, which would turn "-1" into the largest value, so a
// leading sign is refused first. The whole string must convert without overflow, and `v` is
// untouched on failure. In base 16 a 0x prefix is accepted too: "1e" and "0x1e" both give 30.
bool ParseUnsigned(const std::string& s, uint64_t& v, int base = 10) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(s.c_str(), &end, base);
  if (errno != 0 || !end || *end != '\0') return false;
  v = n;
  return true;
}

// The limit of one million either way keeps the narrowing to int lossless where long is wider. `v`
// is written only on success.
bool ParseInt(const std::string& s, int& v) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || errno != 0 || !end || *end != '\0' || n < -1000000 || n > 1000000) return false;
  v = static_cast<int>(n);
  return true;
}

// Folds ASCII letters only and ignores the locale, so UTF-8 bytes pass through unchanged.
std::string Lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

// One UTF-8 character, or U+XXXX.
bool ParseChar(const std::string& s, uint32_t& ch) {
  // The length test leaves a lone "U" to be read as the letter itself, while "U+41" gives 0x41,
  // the letter A.
  if (s.size() > 2 && (s[0] == 'U' || s[0] == 'u') && s[1] == '+') {
    uint64_t v;
    if (!ParseUnsigned(s.substr(2), v, 16) || v > 0x10FFFF) return false;
    ch = static_cast<uint32_t>(v);
    return true;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t len = s.size();
  if (len == 1 && p[0] < 0x80) { ch = p[0]; return true; }
  // The lead byte fixes the sequence length. A stray continuation byte, or plain text of more than
  // one character, gives 0 and is refused; so is a sequence with bytes missing or left over.
  size_t need = (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
  if (need == 0 || len != need) return false;
  // Strips the length bits from the lead byte; each further byte adds six bits. For C3 A9, need is
  // 2 and the mask is 0x1F, leaving 3; then (3 << 6) | 0x29 = 0xE9.
  uint32_t v = p[0] & (0xFF >> (need + 1));
  for (size_t i = 1; i < need; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
    v = (v << 6) | (p[i] & 0x3F);
  }
  ch = v;
  return true;
}

// The numbers double as bit positions in the button mask that HarnessDueEvents keeps.
bool ParseButton(const std::string& s, int& button) {
  std::string b = Lower(s);
  if (b == "left") button = 0;
  else if (b == "right") button = 1;
  else if (b == "middle") button = 2;
  else return false;
  return true;
}

// Parses one script line into `out`; on failure `why` says what is wrong.
bool ParseLine(const std::vector<std::string>& w, ScriptEvent& out, std::string& why) {
  if (w.size() < 2 || !ParseUnsigned(w[0], out.frame)) {
    why = "expected \"<frame> <event> ...\" with a frame number";
    return false;
  }
  Event& e = out.event;
  out.keypadVk = false;
  std::string kind = Lower(w[1]);
  if (kind == "key") {
    uint64_t scan;
    std::string dir = w.size() > 2 ? Lower(w[2]) : "";
    bool ext = w.size() == 5 && Lower(w[4]) == "ext";
    // The order of these tests matters: the word count is checked before w[3] is read, and `scan`
    // is compared only after ParseUnsigned has set it. An extended key is marked by the fifth
    // word, not by a prefix in the number.
    if ((dir != "down" && dir != "up") || w.size() < 4 || w.size() > 5 || (w.size() == 5 && !ext) ||
        !ParseUnsigned(w[3], scan, 16) || scan == 0 || scan > 0x7F) {
      why = "expected \"key down|up <scan code in hex, 01..7f> [ext]\"";
      return false;
    }
    e.type = dir == "down" ? EventType::KeyDown : EventType::KeyUp;
    e.scanCode = static_cast<uint16_t>(scan);
    e.extended = ext;
    // The virtual key can't be settled while parsing, since Num Lock may change before the frame
    // comes; HarnessDueEvents works it out.
    out.keypadVk = true;
    return true;
  }
  if (kind == "char") {
    if (w.size() != 3 || !ParseChar(w[2], e.ch)) {
      why = "expected \"char <one character or U+hex>\"";
      return false;
    }
    e.type = EventType::Char;
    return true;
  }
  if (kind == "mouse") {
    std::string what = w.size() > 2 ? Lower(w[2]) : "";
    // A form that fails halfway may already have written e.x. That does no harm, because
    // LoadScript drops the event whenever this function returns false.
    if (what == "move" && w.size() == 5 && ParseInt(w[3], e.x) && ParseInt(w[4], e.y)) {
      e.type = EventType::MouseMove;
      return true;
    }
    if ((what == "down" || what == "up") && w.size() == 6 && ParseButton(w[3], e.button) &&
        ParseInt(w[4], e.x) && ParseInt(w[5], e.y)) {
      e.type = what == "down" ? EventType::MouseDown : EventType::MouseUp;
      return true;
    }
    if (what == "wheel" && w.size() == 4 && ParseInt(w[3], e.wheel)) {
      e.type = EventType::MouseWheel;
      return true;
    }
    why = "expected \"mouse move <x> <y>\", \"mouse down|up left|right|middle <x> <y>\" or \"mouse wheel <steps>\"";
    return false;
  }
  if (w.size() == 2) {
    if (kind == "close") { e.type = EventType::CloseRequest; return true; }
    if (kind == "activate") { e.type = EventType::Activate; return true; }
    if (kind == "deactivate") { e.type = EventType::Deactivate; return true; }
    if (kind == "quit") { e.type = EventType::Quit; return true; }
  }
  why = "unknown event \"" + w[1] + "\" (key, char, mouse, close, activate, deactivate, quit, joystick)";
  return false;
}

// Both bounds are inclusive, and `v` is written only on success.
bool ParseSigned(const std::string& s, int64_t lo, int64_t hi, int64_t& v) {
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || errno != 0 || !end || *end != '\0' || n < lo || n > hi) return false;
  v = n;
  return true;
}

// "<frame> joystick <n> axis <a> <value> | hat <h> <angle>|centre | button <b> down|up | unplug | plug"
bool ParseJoyLine(const std::vector<std::string>& w, JoyLine& out, std::string& why) {
  // Set up front so that each failing return below shares the one message; the caller reads it
  // only on failure.
  why = "expected \"joystick <0..7> axis <0..5> <-32768..32767>\", \"joystick <n> hat <0..1> "
        "<0..35999>|centre\", \"joystick <n> button <0..31> down|up\" or \"joystick <n> unplug|plug\"";
  int64_t index, which, value;
  // The count check comes first because w[2] and w[3] are read before the exact length of the line
  // is known.
  if (w.size() < 4 || !ParseUnsigned(w[0], out.frame) || !ParseSigned(w[2], 0, kScriptJoysticks - 1, index))
    return false;
  out.index = static_cast<int>(index);
  std::string what = Lower(w[3]);
  if (w.size() == 4 && (what == "unplug" || what == "plug")) {
    out.kind = what == "unplug" ? JoyLine::Unplug : JoyLine::Plug;
    out.which = 0;
    out.value = 0;
    return true;
  }
  if (w.size() != 6) return false;
  std::string arg = Lower(w[5]);
  if (what == "axis" && ParseSigned(w[4], 0, kJoystickAxes - 1, which) &&
      ParseSigned(w[5], -32768, 32767, value)) {
    out.kind = JoyLine::Axis;
  } else if (what == "hat" && ParseSigned(w[4], 0, kJoystickHats - 1, which) &&
             (arg == "centre" || arg == "center" || ParseSigned(w[5], 0, 35999, value))) {
    out.kind = JoyLine::Hat;
    // The centre has no angle. For these words the condition above skips ParseSigned, so `value`
    // gets its first value here.
    if (arg == "centre" || arg == "center") value = kJoystickHatCentred;
  } else if (what == "button" && ParseSigned(w[4], 0, kJoystickButtons - 1, which) &&
             (arg == "down" || arg == "up")) {
    out.kind = JoyLine::Button;
    value = arg == "down";
  } else {
    return false;
  }
  out.which = static_cast<int>(which);
  out.value = value;
  return true;
}

// Runs under the harness lock, from Configure. An unreadable file leaves the script empty, and a
// bad line is reported and skipped while the rest still count, so a faulty script never stops the
// program.
void LoadScript(Harness& h, const char* file) {
  std::FILE* f = std::fopen(file, "rb");
  if (!f) {
    std::fprintf(stderr, "platform: PLATFORM_INPUT_SCRIPT: cannot open %s\n", file);
    return;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  std::istringstream in(text);
  std::string line;
  std::vector<ScriptEvent> events;
  std::vector<JoyLine> joyLines;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    // The file is opened in binary mode, so lines with CRLF endings still carry their carriage
    // return here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t hash = line.find('#');
    // A comment may start anywhere, even inside a word, so the character # itself has to be
    // scripted as U+23.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Blank and comment-only lines are passed over silently but still advance lineNo, so messages
    // match the file.
    if (w.empty()) continue;
    std::string why;
    // Joystick lines go to a list of their own, because they are polled through
    // HarnessJoystickState and not delivered as events.
    if (w.size() > 1 && Lower(w[1]) == "joystick") {
      JoyLine jl{};
      if (ParseJoyLine(w, jl, why)) joyLines.push_back(jl);
      else std::fprintf(stderr, "platform: %s:%d: %s; line ignored\n", file, lineNo, why.c_str());
      continue;
    }
    ScriptEvent se{};
    if (!ParseLine(w, se, why)) {
      std::fprintf(stderr, "platform: %s:%d: %s; line ignored\n", file, lineNo, why.c_str());
      continue;
    }
    events.push_back(se);
  }
  // Stable by frame: events of one frame keep the order of the file.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
  h.script = std::move(events);
  std::stable_sort(joyLines.begin(), joyLines.end(),
                   [](const JoyLine& a, const JoyLine& b) { return a.frame < b.frame; });
  // The number of joysticks is the highest index named plus one. A script that names only joystick
  // 2 therefore yields three, with 0 and 1 attached and left in their default state. It also keeps
  // each stored index inside `joysticks`.
  int count = 0;
  for (const JoyLine& jl : joyLines) count = std::max(count, jl.index + 1);
  h.joysticks.assign(static_cast<size_t>(count), ScriptJoystick{});
  h.joyScript = std::move(joyLines);
}

// The caller holds the lock. Only the first call after start or reset does any work, so later
// changes to the environment go unnoticed until ResetHarness.
void Configure(Harness& h) {
  if (h.configured) return;
  h.configured = true;
  if (const char* file = Env("PLATFORM_INPUT_SCRIPT")) LoadScript(h, file);
  if (const char* dir = Env("PLATFORM_DUMP_DIR")) {
    h.dumpDir = dir;
    const char* frames = Env("PLATFORM_DUMP_FRAMES");
    // A dump directory without a frame list means each presented frame is dumped.
    if (!frames || Lower(frames) == "all") {
      h.dumpAll = true;
    } else {
      std::string list(frames);
      size_t pos = 0;
      // With "3, 7" the items are "3" and " 7", the latter trimmed to "7"; then pos becomes 5,
      // past the size of 4, and the loop ends. A trailing comma gives one more, empty item, which
      // is dropped.
      while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(pos, comma - pos);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        uint64_t v;
        if (!item.empty()) {
          if (ParseUnsigned(item, v)) h.dumpFrames.insert(v);
          else std::fprintf(stderr, "platform: PLATFORM_DUMP_FRAMES: \"%s\" is not a frame number\n", item.c_str());
        }
        pos = comma + 1;
      }
    }
  }
  if (const char* limit = Env("PLATFORM_FRAME_LIMIT")) {
    uint64_t v;
    // Zero is refused because the field uses it for "no limit".
    if (ParseUnsigned(limit, v) && v > 0) h.frameLimit = v;
    else std::fprintf(stderr, "platform: PLATFORM_FRAME_LIMIT=\"%s\" is not a positive number; no limit\n", limit);
  }
  if (const char* answers = Env("PLATFORM_DIALOG_ANSWERS")) {
    // Set before the list is split, so even a list that yields no answers marks the dialogs as
    // scripted.
    h.answersScripted = true;
    std::string list(answers);
    size_t pos = 0;
    while (pos <= list.size()) {
      size_t comma = list.find(',', pos);
      if (comma == std::string::npos) comma = list.size();
      std::string item = list.substr(pos, comma - pos);
      while (!item.empty() && item.front() == ' ') item.erase(0, 1);
      while (!item.empty() && item.back() == ' ') item.pop_back();
      // Empty items are dropped, so "a,,b" yields two answers and an empty answer cannot be
      // scripted.
      if (!item.empty()) h.answers.push_back(item);
      pos = comma + 1;
    }
  }
}

// Counts one frame; says whether the frame limit's close or quit is due.
void CountFrame(Harness& h, bool& closeNow, bool& quitNow) {
  uint64_t frame = ++h.frames;
  // The flags are only ever raised, so a caller that counts several frames in a row keeps a hit
  // from an earlier one. Testing for equality makes each fire on a single frame: with a limit of
  // 10, close falls on frame 10 and quit on frame 310.
  closeNow = closeNow || (h.frameLimit && frame == h.frameLimit);
  quitNow = quitNow || (h.frameLimit && frame == h.frameLimit + kQuitAfterClose);
}

// Both callers release the harness lock first. The mutex is not recursive, so a path from
// PostEvent back into the harness would deadlock if it were still held. Close goes out before quit
// when both are due.
void PostLimitEvents(bool closeNow, bool quitNow) {
  if (closeNow) {
    Event e;
    e.type = EventType::CloseRequest;
    PostEvent(e);
  }
  if (quitNow) {
    Event e;
    e.type = EventType::Quit;
    PostEvent(e);
  }
}

}  // namespace

// Turns time waited in the background into frames, so the script and the frame limit move on while
// nothing is presented. With a step of 20, waits of 15 and 30 ms count no frame and then two,
// leaving 5 ms for the next call. Such frames are never dumped.
void HarnessBackgroundTime(uint32_t ms) {
  uint32_t step = VirtualClockStep();
  // Besides giving the real clock a rate, this keeps the loop below finite: a step of 0 would
  // never use up the time.
  if (step == 0) step = kRealBackgroundFrameMs;
  Harness& h = State();
  bool closeNow = false, quitNow = false;
  {
    std::lock_guard<std::mutex> guard(h.lock);
    Configure(h);
    h.backgroundMs += ms;
    while (h.backgroundMs >= step) {
      h.backgroundMs -= step;
      CountFrame(h, closeNow, quitNow);
    }
  }
  PostLimitEvents(closeNow, quitNow);
}

// One presented frame: the clock moves, the frame is counted, a dump may be written, and limit
// events go out last. What to dump is decided under the lock, but the file is written outside it
// so that slow disk work does not block other callers.
void HarnessFrame(Surface& surface) {
  VirtualClockFrame();
  Harness& h = State();
  std::string dumpDir, dumpPath;
  bool closeNow = false, quitNow = false;
  {
    std::lock_guard<std::mutex> guard(h.lock);
    Configure(h);
    // A presented frame starts the background count afresh, so leftover milliseconds don't add up
    // across it.
    h.backgroundMs = 0;
    CountFrame(h, closeNow, quitNow);
    uint64_t frame = h.frames;
    if (!h.dumpDir.empty() && !h.dumpFailed && (h.dumpAll || h.dumpFrames.count(frame))) {
      char name[32];
      // Padding to five digits keeps names in order: frame 12 becomes frame00012.bmp. Larger
      // numbers simply grow, and even 20 digits fit the buffer.
      std::snprintf(name, sizeof name, "frame%05llu.bmp", static_cast<unsigned long long>(frame));
      dumpDir = h.dumpDir;
      dumpPath = dumpDir + "/" + name;
    }
  }
  if (!dumpPath.empty()) {
    // The result is not checked here; if the directory is unusable, the write below fails and ends
    // the dumps.
    MakeDirectory(dumpDir);
    // The directory may already exist under another spelling of its name.
    dumpPath = ResolvePath(dumpDir) + dumpPath.substr(dumpDir.size());
    if (!SurfaceWriteBmp(&surface, dumpPath.c_str())) {
      std::fprintf(stderr, "platform: cannot write frame dump %s; no more dumps\n", dumpPath.c_str());
      std::lock_guard<std::mutex> guard(h.lock);
      h.dumpFailed = true;
    }
  }
  PostLimitEvents(closeNow, quitNow);
}

// Counts presented and background frames alike. It does not trigger Configure, so asking for the
// count leaves the environment unread.
uint64_t HarnessFrames() {
  Harness& h = State();
  std::lock_guard<std::mutex> guard(h.lock);
  return h.frames;
}

// Appends to `out` without clearing it. Events are taken under the lock, which is then released
// while the backend is asked for Num Lock and taken again to update the button mask. Events for
// frame 0 are due before anything is presented, and events of frames passed between two calls
// arrive together.
void HarnessDueEvents(std::vector<Event>& out) {
  Harness& h = State();
  std::vector<ScriptEvent> due;
  {
    std::lock_guard<std::mutex> guard(h.lock);
    Configure(h);
    while (h.next < h.script.size() && h.script[h.next].frame <= h.frames) due.push_back(h.script[h.next++]);
  }
  if (due.empty()) return;
  bool numLock = CurrentBackend().GetLockKeys().num;
  std::lock_guard<std::mutex> guard(h.lock);
  for (ScriptEvent& se : due) {
    Event& e = se.event;
    if (se.keypadVk) e.vk = VirtualKeyFromScan(e.scanCode, e.extended, numLock);
    // The mask changes before it is copied into the event, so a press includes its own button and
    // a release no longer does. Left down, right down, left up carry 1, 3 and 2.
    if (e.type == EventType::MouseDown) h.buttons |= static_cast<uint8_t>(1u << e.button);
    if (e.type == EventType::MouseUp) h.buttons &= static_cast<uint8_t>(~(1u << e.button));
    e.buttons = h.buttons;
    out.push_back(e);
  }
}

int HarnessJoystickCount() {
  Harness& h = State();
  std::lock_guard<std::mutex> guard(h.lock);
  Configure(h);
  return static_cast<int>(h.joysticks.size());
}

// Due lines are applied for all joysticks, not just `index`, since they share one cursor. Changes
// between two polls merge into the final state, so a button pressed and released in between is
// never seen. On false, `out` and `attached` are untouched.
bool HarnessJoystickState(int index, JoystickState& out, bool& attached) {
  Harness& h = State();
  std::lock_guard<std::mutex> guard(h.lock);
  Configure(h);
  while (h.joyNext < h.joyScript.size() && h.joyScript[h.joyNext].frame <= h.frames) {
    const JoyLine& jl = h.joyScript[h.joyNext++];
    ScriptJoystick& j = h.joysticks[static_cast<size_t>(jl.index)];
    switch (jl.kind) {
      // ParseJoyLine has already checked number and value against their ranges, so the indexing
      // and the casts here need no checks.
      case JoyLine::Axis: j.state.axes[jl.which] = static_cast<int32_t>(jl.value); break;
      case JoyLine::Hat: j.state.hats[jl.which] = static_cast<uint32_t>(jl.value); break;
      case JoyLine::Button: j.state.buttons[jl.which] = jl.value != 0; break;
      case JoyLine::Unplug: j.attached = false; break;
      case JoyLine::Plug: j.attached = true; break;
    }
  }
  if (index < 0 || static_cast<size_t>(index) >= h.joysticks.size()) return false;
  out = h.joysticks[static_cast<size_t>(index)].state;
  attached = h.joysticks[static_cast<size_t>(index)].attached;
  return true;
}

// Each answer is used once, in list order. When they run out `answer` is left alone;
// HarnessDialogsScripted tells that case from having no script.
bool HarnessNextDialogAnswer(std::string& answer) {
  Harness& h = State();
  std::lock_guard<std::mutex> guard(h.lock);
  Configure(h);
  if (h.nextAnswer >= h.answers.size()) return false;
  answer = h.answers[h.nextAnswer++];
  return true;
}

bool HarnessDialogsScripted() {
  Harness& h = State();
  std::lock_guard<std::mutex> guard(h.lock);
  Configure(h);
  return h.answersScripted;
}

// Only clears; the environment is read again by the next call that needs it. The cursors must go
// back to 0 along with their lists, or a newly loaded script would start partway through.
void ResetHarness() {
  Harness& h = State();
  std::lock_guard<std::mutex> guard(h.lock);
  h.configured = false;
  h.frames = 0;
  h.script.clear();
  h.next = 0;
  h.buttons = 0;
  h.joyScript.clear();
  h.joyNext = 0;
  h.joysticks.clear();
  h.dumpDir.clear();
  h.dumpAll = false;
  h.dumpFrames.clear();
  h.dumpFailed = false;
  h.frameLimit = 0;
  h.backgroundMs = 0;
  h.answers.clear();
  h.answersScripted = false;
  h.nextAnswer = 0;
}

}  // namespace platform::internal
