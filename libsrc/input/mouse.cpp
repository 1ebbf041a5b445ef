/*
 * Keeps the pointer's position, buttons and velocity together with a ring of mouse records.
 * Records come in through Append, which updates the state, raises the event and calls the
 * callbacks; Take hands them out, pumping the window and then integrating the velocity while the
 * ring is empty. Calls that move the pointer store the position, pass it to the input devices and
 * post a motion record. The recorded forms run live results through InputRecord and, in a
 * playback, make the state follow what came back. The lock is not recursive, so helpers that take
 * it are called after it is released.
 */
#include "input/mouse.h"

#include <algorithm>
#include <mutex>

#include "input/inglue.h"

namespace {

// A null function marks a free slot.
struct Slot {
  MouseCallback function = nullptr;
  void* data = nullptr;
};

// Records come from the thread of the window procedure and are read on the
// main thread; one lock guards the queue and the state. Callbacks are called
// with the lock released, so that they may read the mouse themselves.
struct Mouse {
  std::mutex lock;
  bool started = false;
  int16_t x = 0, y = 0;
  uint16_t buttons = 0;
  int16_t width = 0, height = 0;
  int32_t vx = 0, vy = 0;
  int32_t maxV = INT32_MAX, minV = INT32_MIN;  // no limit
  // Counted in 1/65536 of a pixel, with the sign of the movement they are left from.
  int64_t fx = 0, fy = 0;                      // fractions carried between integrations
  uint32_t last = 0;
  MouseTimeSource timeSource = nullptr;
  bool postMotion = true;
  Slot slots[kMouseCallbackSlots];
  int slotCount = 0;  // high-water mark
  // Equal indices mean empty, so one entry stays unused and the 32 entries hold at most 31
  // records.
  MouseRecord ring[kMouseQueueSize];
  int read = 0, write = 0;
  bool signalled = false;
};

// The object is never deleted, so it stays usable by code that runs while static objects are being
// destroyed.
Mouse& M() {
  static Mouse* m = new Mouse;
  return *m;
}

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Appends under the lock (a full queue loses its oldest record), takes the
// record's position and buttons, then calls the callbacks without the lock.
void Append(const MouseRecord& r, bool takeButtons) {
  Mouse& m = M();
  // The callbacks run from this copy, since another thread may change the slots once the lock is
  // released. A callback unset in that moment can therefore still be called once.
  Slot slots[kMouseCallbackSlots];
  int count;
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    // Just the step from empty to filled changes the event; later records find it set already.
    if (m.read == m.write && !m.signalled) {
      m.signalled = true;
      changed = true;
    }
    int next = (m.write + 1) % kMouseQueueSize;
    // With read at 0 and write at 31, next is 0: read moves to 1, which gives up the record at 0
    // and keeps a full ring from looking empty.
    if (next == m.read) m.read = (m.read + 1) % kMouseQueueSize;
    m.ring[m.write] = r;
    m.write = next;
    m.x = r.x;
    m.y = r.y;
    if (takeButtons) m.buttons = r.buttons;
    count = m.slotCount;
    std::copy(m.slots, m.slots + count, slots);
  }
  if (changed) InputSignalChanged();
  for (int i = 0; i < count; ++i)
    if (slots[i].function) slots[i].function(&r, slots[i].data);
}

// A motion record of the mouse module itself at the current position.
void PostMotion() {
  Mouse& m = M();
  MouseRecord r;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    // The position set by the caller stands; just the record and its callbacks are left out.
    if (!m.postMotion) return;
    r.x = m.x;
    r.y = m.y;
    r.buttons = static_cast<uint8_t>(m.buttons);
  }
  r.change = kMouseMotion;
  // MouseGetTime takes the lock itself, so it has to be called outside the block above.
  r.time = MouseGetTime();
  // The record holds an 8-bit copy of the buttons, which must not replace the 16-bit state.
  Append(r, false);
}

void SetCursor(int16_t x, int16_t y) {
  if (IInputDevices* devices = InputGlueInputDevices()) devices->SetMousePos(x, y);
}

bool Started() {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.started;
}

bool Empty() {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.read == m.write;
}

// Pumping may bring in records from the window, and integrating may post a motion, so emptiness is
// tested again after each. A peek runs through the same steps, and can therefore move the pointer
// too.
int Take(MouseRecord* out, bool remove) {
  if (!Started()) return kMouseNotStarted;
  if (Empty()) InputGluePump();
  if (Empty()) MouseIntegrateVelocity();
  Mouse& m = M();
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.read == m.write) return kMouseNoEvent;
    if (out) *out = m.ring[m.read];
    if (remove) {
      m.read = (m.read + 1) % kMouseQueueSize;
      // Removing the last record clears the event; a peek never does.
      if (m.read == m.write && m.signalled) {
        m.signalled = false;
        changed = true;
      }
    }
  }
  if (changed) InputSignalChanged();
  return kMouseOk;
}

// A played-back mouse read moves the mouse as the recorded one moved: its
// position, buttons and listeners (the cursor among them) follow the
// recording, or a played-back flight would show no pointer, or one where the
// real mouse lies.
void FollowPlayback(const MouseRecord& r, bool notify) {
  Mouse& m = M();
  Slot slots[kMouseCallbackSlots];
  int count;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    m.x = r.x;
    m.y = r.y;
    m.buttons = r.buttons;
    // With a count of 0 nothing is copied or called, and just the state follows. Nothing is queued
    // either way, as the caller already holds the record.
    count = notify ? m.slotCount : 0;
    std::copy(m.slots, m.slots + count, slots);
  }
  for (int i = 0; i < count; ++i)
    if (slots[i].function) slots[i].function(&r, slots[i].data);
}

// InputRecord may replace the bytes, so the result is rebuilt from them and not from the argument.
// A result of 2 is written as {2, 0}.
int16_t RecordResult(int result) {
  int16_t r = static_cast<int16_t>(result);
  uint8_t bytes[2] = {static_cast<uint8_t>(r), static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8)};
  InputRecord(bytes, 2, "errtype");
  return static_cast<int16_t>(bytes[0] | bytes[1] << 8);
}

// The record goes first and its result second, on failure as well, so each read takes up the same
// two items. A playback depends on that order.
int RecordEvent(int result, MouseRecord* out, const char* type) {
  MouseRecord live = out ? *out : MouseRecord{};
  uint8_t bytes[kMouseRecordBytes];
  MouseRecordPack(live, bytes);
  InputRecord(bytes, kMouseRecordBytes, type);
  if (out) *out = MouseRecordUnpack(bytes);
  return RecordResult(result);
}

}  // namespace

void MouseRecordPack(const MouseRecord& r, uint8_t out[kMouseRecordBytes]) {
  // Bytes 10 to 15 carry no field and stay zero, so equal records pack to equal bytes.
  std::fill(out, out + kMouseRecordBytes, uint8_t{0});
  uint16_t x = static_cast<uint16_t>(r.x), y = static_cast<uint16_t>(r.y);
  out[0] = static_cast<uint8_t>(x);
  out[1] = static_cast<uint8_t>(x >> 8);
  out[2] = static_cast<uint8_t>(y);
  out[3] = static_cast<uint8_t>(y >> 8);
  out[4] = r.change;
  for (int i = 0; i < 4; ++i) out[5 + i] = static_cast<uint8_t>(r.time >> (8 * i));
  out[9] = r.buttons;
}

MouseRecord MouseRecordUnpack(const uint8_t in[kMouseRecordBytes]) {
  MouseRecord r;
  // The cast brings the sign back: bytes FE FF join to 0xFFFE, which becomes -2.
  r.x = static_cast<int16_t>(in[0] | in[1] << 8);
  r.y = static_cast<int16_t>(in[2] | in[3] << 8);
  r.change = in[4];
  r.time = 0;
  for (int i = 0; i < 4; ++i) r.time |= uint32_t{in[5 + i]} << (8 * i);
  r.buttons = in[9];
  return r;
}

// The started flag and the centre must be set before PostMotion, which reads the position from the
// state. Records already queued, the velocity and the callbacks are left as they are, so a
// callback set earlier hears of the first motion.
int MouseInit(int width, int height) {
  Mouse& m = M();
  int16_t x, y;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    m.started = true;
    m.x = x = Clamp16(width / 2);
    m.y = y = Clamp16(height / 2);
    m.width = Clamp16(width);
    m.height = Clamp16(height);
    m.buttons = 0;
  }
  SetCursor(x, y);
  PostMotion();
  InputGlueStart();
  return kMouseOk;
}

// Allowed before MouseInit, when the size is merely stored. Afterwards the unchanged position is
// sent to the devices again and a motion is posted.
int MouseSetScreenSize(int width, int height) {
  Mouse& m = M();
  bool started;
  int16_t x, y;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    m.width = Clamp16(width);
    m.height = Clamp16(height);
    started = m.started;
    x = m.x;
    y = m.y;
  }
  if (started) {
    SetCursor(x, y);
    PostMotion();
  }
  return kMouseOk;
}

int MouseGetPos(int16_t* x, int16_t* y) {
  if (!Started()) return kMouseNotStarted;
  // Integration comes first because it moves the device pointer, which is read next; the other way
  // round, the answer would lag one step behind.
  MouseIntegrateVelocity();
  int px = 0, py = 0, buttons = 0;
  IInputDevices* devices = InputGlueInputDevices();
  // A playback must not ask the devices, or the real pointer would overwrite the recorded
  // position. When this is false, the stored position is the answer.
  bool live = !InputPlayingBack() && devices && devices->GetMousePos(&px, &py, &buttons);
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  if (live) {
    m.x = Clamp16(px);
    m.y = Clamp16(py);
    m.buttons = static_cast<uint16_t>(buttons);
  }
  if (x) *x = m.x;
  if (y) *y = m.y;
  return kMouseOk;
}

int MousePutPos(int16_t x, int16_t y) {
  if (!Started()) return kMouseNotStarted;
  {
    Mouse& m = M();
    std::lock_guard<std::mutex> guard(m.lock);
    m.x = x;
    m.y = y;
  }
  SetCursor(x, y);
  PostMotion();
  return kMouseOk;
}

uint32_t MouseGetTime() {
  MouseTimeSource source;
  {
    Mouse& m = M();
    std::lock_guard<std::mutex> guard(m.lock);
    // Copied under the lock and called without it, so that a time source may use the mouse
    // functions itself.
    source = m.timeSource;
  }
  if (source) return source();
  IGameShell* shell = InputGlueGameShell();
  return shell ? shell->GetTimeMsec() : 0;
}

void MouseSetTimeSource(MouseTimeSource source) {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  m.timeSource = source;
}

int MouseFlush() {
  if (!Started()) return kMouseNotStarted;
  // Brings in waiting window messages so that they are thrown away as well. Dropping records does
  // not undo the position and buttons they have already set.
  if (Empty()) InputGluePump();
  Mouse& m = M();
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    m.read = m.write;
    changed = m.signalled;
    m.signalled = false;
  }
  if (changed) InputSignalChanged();
  return kMouseOk;
}

int MousePeekEvent(MouseRecord* out) { return Take(out, false); }
int MouseNextEvent(MouseRecord* out) { return Take(out, true); }

bool MouseEventSignalled() {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.signalled;
}

int MouseSetCallback(MouseCallback function, void* data, int* id) {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  int slot = 0;
  while (slot < m.slotCount && m.slots[slot].function) ++slot;
  // The search stops at the first hole or at the end of the used slots, so reaching 16 means that
  // each slot is taken.
  if (slot == kMouseCallbackSlots) return kMouseNoSlot;
  m.slots[slot] = {function, data};
  if (slot == m.slotCount) ++m.slotCount;
  if (id) *id = slot;
  return kMouseOk;
}

int MouseUnsetCallback(int id) {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  if (id < 0 || id >= m.slotCount) return kMouseBadId;
  m.slots[id] = {};
  while (m.slotCount > 0 && !m.slots[m.slotCount - 1].function) --m.slotCount;
  return kMouseOk;
}

int MouseConstrain(int, int, int, int) { return Started() ? kMouseOk : kMouseNotStarted; }

namespace {
// Takes 64-bit values so that a sum arrives whole. A clamped velocity is still stored: INT32_MAX
// plus 1 leaves INT32_MAX in force and returns kMouseClamped.
int SetVelocity(int64_t vx, int64_t vy) {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  if (!m.started) return kMouseNotStarted;
  int64_t cx = std::clamp<int64_t>(vx, m.minV, m.maxV);
  int64_t cy = std::clamp<int64_t>(vy, m.minV, m.maxV);
  m.vx = static_cast<int32_t>(cx);
  m.vy = static_cast<int32_t>(cy);
  return (cx != vx || cy != vy) ? kMouseClamped : kMouseOk;
}
}  // namespace

int MouseSetVelocity(int32_t vx, int32_t vy) { return SetVelocity(vx, vy); }

int MouseAddVelocity(int32_t dx, int32_t dy) {
  int64_t vx, vy;
  {
    Mouse& m = M();
    std::lock_guard<std::mutex> guard(m.lock);
    vx = int64_t{m.vx} + dx;
    vy = int64_t{m.vy} + dy;
  }
  // The sum is taken wide, so that a velocity beyond the 32-bit range clamps
  // instead of wrapping round.
  return SetVelocity(vx, vy);
}

void MouseIntegrateVelocity() {
  uint32_t now = MouseGetTime();
  Mouse& m = M();
  int16_t x, y;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    uint32_t last = m.last;
    // The time is taken over even when nothing moves, so that a standstill is not counted as
    // movement once a velocity is set.
    m.last = now;
    if (now == last || (m.vx == 0 && m.vy == 0)) return;
    // A clock that went back counts as no time; a huge step is capped so the
    // products stay inside 64 bits.
    int64_t dt = std::min<uint32_t>(now - last, 0x7FFFFFFFu);
    // At half a pixel per millisecond upward, the first millisecond gives -32768: no whole pixel,
    // and all of it carried. The second gives -65536, which is one pixel up and nothing left over.
    int64_t ax = int64_t{m.vx} * dt + m.fx;
    int64_t ay = int64_t{m.vy} * dt + m.fy;
    int64_t mx = ax / 65536, my = ay / 65536;  // toward zero; the remainder keeps a's sign
    m.fx = ax - mx * 65536;
    m.fy = ay - my * 65536;
    // The position is 16-bit; it stops at the ends instead of wrapping round.
    m.x = x = Clamp16(m.x + mx);
    m.y = y = Clamp16(m.y + my);
  }
  // The devices must follow, since MouseGetPos reads them afterwards and would otherwise bring the
  // old position back.
  SetCursor(x, y);
  PostMotion();
}

void MouseSetPostMotion(bool on) {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  m.postMotion = on;
}

bool MouseGetPostMotion() {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.postMotion;
}

uint16_t MouseGetButtons() {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.buttons;
}

void MouseQueueAppend(const MouseRecord& record) { Append(record, true); }

int MouseGetPosRecorded(int16_t* x, int16_t* y) {
  // Before MouseInit the caller's values stand.
  int16_t px = x ? *x : 0, py = y ? *y : 0;
  int result = MouseGetPos(&px, &py);
  uint8_t bx[2] = {static_cast<uint8_t>(px), static_cast<uint8_t>(static_cast<uint16_t>(px) >> 8)};
  uint8_t by[2] = {static_cast<uint8_t>(py), static_cast<uint8_t>(static_cast<uint16_t>(py) >> 8)};
  // The order x, y, result is part of the recording; a playback hands the values back in the same
  // sequence.
  InputRecord(bx, 2, "mouse coord");
  InputRecord(by, 2, "mouse coord");
  if (x) *x = static_cast<int16_t>(bx[0] | bx[1] << 8);
  if (y) *y = static_cast<int16_t>(by[0] | by[1] << 8);
  result = RecordResult(result);
  if (result == kMouseOk && InputPlayingBack()) {
    MouseRecord r;
    r.x = static_cast<int16_t>(bx[0] | bx[1] << 8);
    r.y = static_cast<int16_t>(by[0] | by[1] << 8);
    // A position read records no buttons, and FollowPlayback overwrites the state with the
    // record's, so the current ones are passed back in.
    r.buttons = static_cast<uint8_t>(MouseGetButtons());
    FollowPlayback(r, false);
  }
  return result;
}

int MousePeekEventRecorded(MouseRecord* out) {
  MouseRecord r;
  int result = MousePeekEvent(&r);
  // A failed read does not fill r, so a blank record is used to keep the recorded bytes
  // independent of what r held. The caller's record is overwritten with the outcome even on
  // failure, unlike in the plain read.
  if (result != kMouseOk) r = MouseRecord{};
  result = RecordEvent(result, &r, "qmMouseEvent");
  if (out) *out = r;
  return result;
}

int MouseNextEventRecorded(MouseRecord* out) {
  MouseRecord r;
  int result = MouseNextEvent(&r);
  if (result != kMouseOk) r = MouseRecord{};
  result = RecordEvent(result, &r, "qmMouseNextEvent");
  // Just the removing read follows the playback; a record that is peeked and then taken reaches
  // the callbacks once.
  if (result == kMouseOk && InputPlayingBack()) FollowPlayback(r, true);
  if (out) *out = r;
  return result;
}

void MouseReset() {
  Mouse& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  m.started = false;
  m.x = m.y = 0;
  m.buttons = 0;
  m.width = m.height = 0;
  m.vx = m.vy = 0;
  m.fx = m.fy = 0;
  m.last = 0;
  m.timeSource = nullptr;
  m.postMotion = true;
  for (Slot& s : m.slots) s = {};
  m.slotCount = 0;
  m.read = m.write = 0;
  m.signalled = false;
}
