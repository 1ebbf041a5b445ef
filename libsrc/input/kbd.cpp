/*
 * Holds raw keys in a ring between the window's thread and the main thread, and cooks them into
 * characters with modifier bits. KbQueuePush fills the ring; Take empties it for the peek and next
 * calls, and KbFlush drains it through KbCookKey. Modifier state follows keys as they are cooked,
 * while the held keys follow KbNoteKey, so the two can differ while keys wait in the queue. The
 * recorded forms pass each answer through the recorder and return what comes back.
 */
#include "input/kbd.h"

#include <mutex>

#include "input/inglue.h"

namespace {

constexpr uint16_t Row(uint16_t flags, char c) { return static_cast<uint16_t>(flags | static_cast<uint8_t>(c)); }

struct CookTable {
  uint16_t rows[256][3] = {};

  // Fills two of the three columns. The right-Alt column stays 0, which KbCookKey takes as no
  // alternative.
  constexpr void Set(int code, uint16_t normal, uint16_t shifted) {
    rows[code][0] = normal;
    rows[code][1] = shifted;
  }

  // The US layout of scan-code set 1.
  constexpr CookTable() {
    const char* digits = "1234567890-=";
    const char* digitsShifted = "!@#$%^&*()_+";
    // 0x0600 lets Ctrl and Alt show in the cooked key; 0x8600 below adds that Caps Lock applies.
    for (int i = 0; i < 12; ++i) Set(0x02 + i, Row(0x0600, digits[i]), Row(0x0600, digitsShifted[i]));
    struct Letters {
      int first;
      const char* keys;
    } letters[3] = {{0x10, "qwertyuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "zxcvbnm"}};
    // Scan codes run on along each letter row, so a first code and a string suffice: 'w' lands on
    // 0x11 as 0x8677 and 0x8657.
    for (const Letters& l : letters)
      for (int i = 0; l.keys[i]; ++i)
        Set(l.first + i, Row(0x8600, l.keys[i]), Row(0x8600, static_cast<char>(l.keys[i] - 'a' + 'A')));
    struct Punct {
      int code;
      char normal, shifted;
    } punct[] = {{0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
                 {0x2B, '\\', '|'}, {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'}};
    for (const Punct& p : punct) Set(p.code, Row(0x0600, p.normal), Row(0x0600, p.shifted));
    Set(0x01, 0x061B, 0x061B);  // Escape
    Set(0x0E, 0x0608, 0x0608);  // Backspace
    Set(0x0F, 0x0609, 0x1609);  // Tab: Shift+Tab keeps the Shift bit
    Set(0x1C, 0x060D, 0x060D);  // Enter
    Set(0x39, 0x0620, 0x0620);  // space
    // Keys without a character carry their own scan code in the low byte, marked special by the
    // 0x0800 within 0x1E00.
    const int specials[] = {0x1D, 0x2A, 0x36, 0x38};
    for (int c : specials) Set(c, static_cast<uint16_t>(0x1E00 + c), static_cast<uint16_t>(0x1E00 + c));
    for (int c = 0x3A; c <= 0x46; ++c) Set(c, static_cast<uint16_t>(0x1E00 + c), static_cast<uint16_t>(0x1E00 + c));
    for (int c = 0x54; c <= 0x5F; ++c) Set(c, static_cast<uint16_t>(0x1E00 + c), static_cast<uint16_t>(0x1E00 + c));
    const char* keypad = "789-456+1230.";
    for (int i = 0; i < 13; ++i) {
      int c = 0x47 + i;
      // Minus and plus lack the 0x4000 flag, so Num Lock does not change them as it does the
      // digits and the point.
      if (keypad[i] == '-' || keypad[i] == '+') Set(c, Row(0x2600, keypad[i]), Row(0x3600, keypad[i]));
      else Set(c, Row(0x6600, keypad[i]), Row(0x7600, keypad[i]));
    }
    Set(0x37, 0x262A, 0x262A);  // keypad multiply
    // Gives all extended codes a special keypad entry without the 0x80, such as 0x3E48 for 0xC8.
    // The two entries after it must follow, as they overwrite its results.
    for (int c = 0x80; c <= 0xFF; ++c) Set(c, static_cast<uint16_t>(0x3E00 + c - 0x80), static_cast<uint16_t>(0x3E00 + c - 0x80));
    Set(0x9C, 0x260D, 0x260D);  // keypad Enter
    Set(0xB5, 0x262F, 0x262F);  // keypad divide
  }
};

constexpr CookTable kTable;

// The queue is written by the thread of the window procedure and read on the
// main thread; one lock guards the ring, the event and the held keys.
struct Keyboard {
  std::mutex lock;
  uint16_t ring[kKbQueueSize] = {};
  int read = 0, write = 0;
  bool signalled = false;
  bool held[256] = {};
  uint32_t modifiers = 0;  // main thread only (cooking)
};

// Never deleted, so the state remains valid while static objects are destroyed at exit.
Keyboard& Kb() {
  static Keyboard* kb = new Keyboard;
  return *kb;
}

bool Empty(Keyboard& kb) {
  std::lock_guard<std::mutex> guard(kb.lock);
  return kb.read == kb.write;
}

uint16_t Take(bool remove) {
  Keyboard& kb = Kb();
  // The pump runs with the lock free: a key pushed on this thread meanwhile takes the same mutex,
  // which is not recursive. The ring is therefore checked again below.
  if (Empty(kb)) InputGluePump();
  bool changed = false;
  uint16_t key = kKbNoKey;
  {
    std::lock_guard<std::mutex> guard(kb.lock);
    if (kb.read != kb.write) {
      key = kb.ring[kb.read];
      if (remove) {
        kb.read = (kb.read + 1) % kKbQueueSize;
        // Taking the last key resets the event; a peek leaves both key and event alone.
        if (kb.read == kb.write && kb.signalled) {
          kb.signalled = false;
          changed = true;
        }
      }
    }
  }
  // Called after the lock is released, so that a listener may ask KbEventSignalled, which locks
  // again.
  if (changed) InputSignalChanged();
  return key;
}

}  // namespace

const uint16_t (&KbCookTable)[256][3] = kTable.rows;

void KbQueuePush(uint16_t rawKey) {
  Keyboard& kb = Kb();
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(kb.lock);
    if (kb.read == kb.write && !kb.signalled) {
      kb.signalled = true;
      changed = true;
    }
    int next = (kb.write + 1) % kKbQueueSize;
    // With read at 0 and write at 63, next would be 0 and make a full ring look empty, so the key
    // is dropped; 63 keys fit.
    if (next != kb.read) {
      kb.ring[kb.write] = rawKey;
      kb.write = next;
    }
  }
  if (changed) InputSignalChanged();
}

uint16_t KbPeekEvent() { return Take(false); }
uint16_t KbNextEvent() { return Take(true); }

bool KbEventSignalled() {
  Keyboard& kb = Kb();
  std::lock_guard<std::mutex> guard(kb.lock);
  return kb.signalled;
}

void KbFlush() {
  Keyboard& kb = Kb();
  if (Empty(kb)) InputGluePump();
  for (;;) {
    uint16_t key;
    bool changed = false;
    {
      // Locks anew for each key, so the signal and the cooking below run unlocked and new keys can
      // still arrive.
      std::lock_guard<std::mutex> guard(kb.lock);
      if (kb.read == kb.write) break;
      key = kb.ring[kb.read];
      kb.read = (kb.read + 1) % kKbQueueSize;
      if (kb.read == kb.write && kb.signalled) {
        kb.signalled = false;
        changed = true;
      }
    }
    if (changed) InputSignalChanged();
    KbCookKey(key, nullptr, nullptr);
  }
}

// Picks the table entry from the modifiers as they stood before this key, then updates them, then
// adds the bits the entry allows. Shift+A pressed gives 0x0141 without a Shift bit, while
// Shift+Tab gives 0x1109, since only Tab's entry has kCookShift. A modifier or lock key keeps its
// special code but gets no down bit.
int KbCookKey(uint16_t rawKey, uint16_t* cookedOut, int* realOut) {
  Keyboard& kb = Kb();
  uint8_t code = static_cast<uint8_t>(rawKey & 0xFF);
  bool pressed = (rawKey >> 8) != 0;
  const uint16_t* row = KbCookTable[code];
  uint32_t& m = kb.modifiers;
  bool shift = (m & (kKbLeftShift | kKbRightShift)) != 0;
  bool caps = (m & kKbCapsLock) && (row[0] & kCookLetter);
  bool altUsed = false;
  uint16_t entry;
  if ((m & kKbRightAlt) && row[2] != 0) {
    entry = row[2];
    altUsed = true;
  } else {
    // Shift and Caps Lock cancel each other on letters; caps is false for other keys, so there
    // Shift alone decides.
    entry = shift == caps ? row[0] : row[1];
  }
  // Keeps the character and the special and keypad bits; the remaining flags are only permissions,
  // used further down.
  uint16_t cooked = static_cast<uint16_t>(entry & 0x28FF);
  int real = 0;

  uint32_t bit = 0;
  switch (code) {
    case 0x2A: bit = kKbLeftShift; break;
    case 0x36: bit = kKbRightShift; break;
    case 0x1D: bit = kKbLeftCtrl; break;
    case 0x9D: bit = kKbRightCtrl; break;
    case 0x38: bit = kKbLeftAlt; break;
    case 0xB8: bit = kKbRightAlt; break;
    default: break;
  }
  uint32_t lock = code == 0x3A ? kKbCapsLock : code == 0x45 ? kKbNumLock : code == 0x46 ? kKbScrollLock : 0;
  if (bit) {
    m = pressed ? (m | bit) : (m & ~bit);
  } else if (lock) {
    // Locks toggle on the press; the release changes nothing.
    if (pressed) m ^= lock;
  } else if (code != 0x7A) {
    real = 1;
  }

  if (real) {
    // Keypad 7 with Num Lock off becomes 0x0847: its scan code marked special, with the keypad bit
    // gone.
    if ((entry & kCookNumPad) && !(m & kKbNumLock)) cooked = static_cast<uint16_t>(code | kKeySpecial);
    if (pressed) cooked |= kKeyDown;
    if ((m & (kKbLeftCtrl | kKbRightCtrl)) && (entry & kCookCtrl)) cooked |= kKeyCtrl;
    // A right Alt that already chose the alternative character is not reported as Alt as well.
    if ((entry & kCookAlt) && ((m & kKbLeftAlt) || ((m & kKbRightAlt) && !altUsed))) cooked |= kKeyAlt;
    if ((entry & kCookShift) && shift) cooked |= kKeyShift;
  }
  if (cookedOut) *cookedOut = cooked;
  if (realOut) *realOut = real;
  return 0;
}

void KbNoteKey(uint16_t rawKey) {
  Keyboard& kb = Kb();
  std::lock_guard<std::mutex> guard(kb.lock);
  kb.held[rawKey & 0xFF] = (rawKey >> 8) != 0;
}

int KbIsDown(uint8_t scanCode) {
  Keyboard& kb = Kb();
  std::lock_guard<std::mutex> guard(kb.lock);
  const bool* h = kb.held;
  switch (scanCode) {
    // Either key of a pair answers for both, as the virtual key of the pair does.
    case 0x2A: case 0x36: return h[0x2A] || h[0x36];
    case 0x1D: case 0x9D: return h[0x1D] || h[0x9D];
    case 0x38: case 0xB8: return h[0x38] || h[0xB8];
    case 0x3A: return h[0x3A];
    case 0x45: return h[0x45];
    case 0x46: return h[0x46];
    case 0x7F: return h[0xC5];  // Pause arrives as E0 45
    default: return 0;
  }
}

int KbIsDown2(uint8_t scanCode) { return KbIsDown(scanCode); }

// Takes no lock, as the modifiers belong to the main thread; the same holds for the setter.
uint32_t KbGetModifierState() { return Kb().modifiers; }
void KbSetModifierState(uint32_t state) { Kb().modifiers = state; }

int KbIsDownRecorded(uint8_t scanCode) {
  uint8_t answer = static_cast<uint8_t>(KbIsDown(scanCode));
  InputRecord(&answer, 1, "key state");
  return answer;
}

int KbIsDownRecorded2(uint8_t scanCode) {
  uint8_t answer = static_cast<uint8_t>(KbIsDown2(scanCode));
  InputRecord(&answer, 1, "key state");
  return answer;
}

namespace {
// Rebuilds the key from the bytes, low byte first, because a playback may have replaced them.
// kKbNoKey is recorded like any key, so polls that found nothing keep their place in the
// recording.
uint16_t RecordKey(uint16_t key) {
  uint8_t bytes[2] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8)};
  InputRecord(bytes, 2, "kbs_event");
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
}  // namespace

uint16_t KbNextEventRecorded() { return RecordKey(KbNextEvent()); }
uint16_t KbPeekEventRecorded() { return RecordKey(KbPeekEvent()); }

void KbReset() {
  Keyboard& kb = Kb();
  std::lock_guard<std::mutex> guard(kb.lock);
  // Equal indexes make the ring empty, so its old contents need no clearing.
  kb.read = kb.write = 0;
  kb.signalled = false;
  for (bool& h : kb.held) h = false;
  kb.modifiers = 0;
}
