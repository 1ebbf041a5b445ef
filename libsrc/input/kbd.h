// The keyboard: the queue of raw key records filled by the input sink, the
// modifier and lock state, cooking of raw keys into characters with modifier
// bits, and the recording wrappers through which the interface reads keys.
#pragma once
#include <cstdint>

// Raw key: low byte the set-1 scan code (+0x80 for extended keys), high byte
// 1 pressed, 0 released.
constexpr uint16_t kKbNoKey = 0x00FF;
constexpr int kKbQueueSize = 64;

// KbModifierState bits.
constexpr uint32_t kKbScrollLock = 0x01;
constexpr uint32_t kKbNumLock = 0x02;
constexpr uint32_t kKbCapsLock = 0x04;
constexpr uint32_t kKbLeftShift = 0x08;
constexpr uint32_t kKbRightShift = 0x10;
constexpr uint32_t kKbLeftCtrl = 0x20;
constexpr uint32_t kKbRightCtrl = 0x40;
constexpr uint32_t kKbLeftAlt = 0x80;
constexpr uint32_t kKbRightAlt = 0x100;

// Cooked key bits.
constexpr uint16_t kKeyDown = 0x0100;
constexpr uint16_t kKeyCtrl = 0x0200;
constexpr uint16_t kKeyAlt = 0x0400;
constexpr uint16_t kKeySpecial = 0x0800;
constexpr uint16_t kKeyShift = 0x1000;
constexpr uint16_t kKeyKeypad = 0x2000;

// KbCookTable entry flags (high byte of an entry).
constexpr uint16_t kCookCtrl = 0x0200;
constexpr uint16_t kCookAlt = 0x0400;
constexpr uint16_t kCookSpecial = 0x0800;
constexpr uint16_t kCookShift = 0x1000;
constexpr uint16_t kCookKeypad = 0x2000;
constexpr uint16_t kCookNumPad = 0x4000;  // becomes special while Num Lock is off
constexpr uint16_t kCookLetter = 0x8000;  // Caps Lock applies

// {normal, shifted, right-Alt alternative} for every raw scan code.
extern const uint16_t (&KbCookTable)[256][3];

// Appends a raw key; a full queue drops it (one slot always stays free).
void KbQueuePush(uint16_t rawKey);

// The first queued raw key (Next also takes it), kKbNoKey when none. An empty
// queue pumps the window's messages once first.
uint16_t KbPeekEvent();
uint16_t KbNextEvent();
// Pumps once when the queue is empty, then takes and cooks every queued key so
// that the modifier and lock state follows them.
void KbFlush();

// Cooks a raw key and updates the modifier state. `real` is 0 for modifier
// and lock keys. Returns 0.
int KbCookKey(uint16_t rawKey, uint16_t* cooked, int* real);

// 1 while the key of this scan code is held: Shift (0x2A, 0x36), Ctrl (0x1D,
// 0x9D), Alt (0x38, 0xB8), Caps Lock 0x3A, Num Lock 0x45, Scroll Lock 0x46,
// Pause 0x7F; any other code answers 0.
int KbIsDown(uint8_t scanCode);
int KbIsDown2(uint8_t scanCode);

uint32_t KbGetModifierState();
void KbSetModifierState(uint32_t state);

// Recorded forms: a recording keeps the answers, a playback replaces them.
int KbIsDownRecorded(uint8_t scanCode);
int KbIsDownRecorded2(uint8_t scanCode);
uint16_t KbNextEventRecorded();
uint16_t KbPeekEventRecorded();

// Called by the input sink for every raw key the window offers: the held-key
// state that KbIsDown answers from (the platform has no asynchronous key query).
void KbNoteKey(uint16_t rawKey);

// Empties the queue and forgets the modifier and held-key state (tests).
void KbReset();

// The queue's manual-reset event: set by a key arriving in an empty queue,
// reset when the queue is emptied.
bool KbEventSignalled();
