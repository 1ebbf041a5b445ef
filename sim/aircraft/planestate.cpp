/*
 * Saves an aircraft in flight to an open file and restores it from there. The record is 60 bytes
 * of motion, a flight-model block, a part count with a block per part, three control blocks and
 * then the avionics bytes if their hooks are set. Writing and reading are mirrored pairs
 * (StateImage with KeptState, PartImage with KeptPart, the Controls functions with the end of
 * PlaneStateLoad), so a field moved on one side must move on the other. Loading reads the whole
 * record into memory before it changes the aircraft, so a truncated file leaves the flight as it
 * was.
 */
#include "aircraft/planestate.h"

#include <cstring>
#include <string>
#include <vector>

#include "aircraft/plane.h"
#include "qm/dbglog.h"
#include "res/resfile.h"
#include "world/objpos.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kStateImage = 789;
// The end is exclusive: 323 - 148 = 175 bytes are taken back, and the rest of the image is written
// but not restored.
constexpr uint32_t kStateKeptFrom = 148, kStateKeptTo = 323;  // bytes read back
// Image sizes in bytes, indexed by part type.
constexpr uint32_t kPartImage[8] = {272, 229, 320, 218, 205, 290, 185, 234};
constexpr uint32_t kPartTypeAt = 163, kPartFailureAt = 70;
// The least sizes at which a control block is used. They are the sums of the packed fields: four
// floats make 16, and the third block is 3 flags, a float, a flag, four ramps of 5 bytes and a
// float, 3 + 4 + 1 + 20 + 4 = 32.
constexpr uint32_t kControls1 = 16, kControls2 = 137, kControls3 = 32;
constexpr uint32_t kMostBlock = 1u << 20;  // no block of the aircraft is near this

// Appends values without padding, so a field's offset is the sum of the sizes written before it.
// Numbers go out low byte first, whatever the machine.
struct Writer {
  Bytes b;
  void U8(uint8_t v) { b.push_back(v); }
  void U32(uint32_t v) {
    uint8_t x[4];
    ResPut32(x, v);
    b.insert(b.end(), x, x + 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Low word first, as Reader::F64 expects.
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
  }
  void Vec(const m3_vector& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
  }
  void Zero(size_t n) { b.insert(b.end(), n, 0); }
};

// Reads what Writer wrote. Past the end it yields zero bytes instead of touching memory, while
// `at` keeps counting.
struct Reader {
  const uint8_t* p;
  size_t n, at = 0;
  uint8_t U8() { return at < n ? p[at++] : (at++, 0); }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  double F64() {
    const uint64_t lo = U32(), hi = U32();
    const uint64_t bits = lo | hi << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  m3_vector Vec() {
    // Separate declarators are evaluated in order, and so are the elements of a braced list, which
    // makes x, y and z come off the stream in the order they were written.
    const float x = F32(), y = F32();
    return {x, y, F32()};
  }
};

// The flight-model image in its 32-bit layout; pointers are 4 zero bytes.
Bytes StateImage(const AcModelState& s) {
  Writer w;
  // Fields that mean nothing outside the running process still take up their bytes, so that those
  // after them keep their offsets.
  w.Zero(8);  // owner, rolling sound
  for (float v : {s.trimAuthority, s.initialTrim, s.resource2132, s.coordinationGain, s.flapSpeedLimit}) w.F32(v);
  w.Vec(s.damping);
  for (float v : s.stressLimits) w.F32(v);
  w.F32(s.mass);
  for (float v : s.inertia) w.F32(v);
  w.Vec(s.centreOfMass);
  for (float v : {s.aileronLimit, s.flapLimit, s.elevatorLimit, s.rudderLimit}) w.F32(v);
  for (float v : {s.atmosphere.pressure, s.atmosphere.density, s.atmosphere.temperature, s.atmosphere.dewPoint})
    w.F32(v);
  w.Zero(4);  // cell list
  w.Vec(s.accelA);
  w.Vec(s.accelB);
  w.Zero(4);  // parts
  // The part read back by KeptState starts here. Adding, removing or resizing a field above this
  // point shifts it and breaks kStateKeptFrom.
  w.Vec(s.comPosition);  // 148
  w.Vec(s.jetWash);
  w.F32(s.stickCentre);
  w.I32(s.contactState);
  w.I32(s.candidateContact);
  w.U8(s.enginesRunning);
  w.U8(s.flapsBroken);
  w.F64(s.wheelContactTime);
  w.F64(s.bodyContactTime);
  w.F64(s.contactChangeTime);
  w.U8(s.intactGroups);
  for (const m3_vector& g : s.groupLoads) w.Vec(g);
  w.F32(s.stress);
  w.Vec(s.torque);
  w.Vec(s.force);
  w.Vec(s.meanTorque);
  w.Vec(s.meanForce);
  w.Vec(s.relativeWind);  // ends at 323
  w.F32(s.speed);
  w.I32(s.engineCount);
  w.Zero(32);
  w.I32(s.gearCount);
  w.Zero(32);
  w.I32(s.selectedTank);
  w.I32(s.tankCount);
  w.Zero(32);
  w.Zero(29);   // scenery query
  w.Zero(256);  // contact records and parts
  w.Zero(48);   // previous transform
  w.U8(s.anyContact);
  w.F32(s.groundHeight);
  w.Vec(s.wind);
  return w.b;
}

// The image must hold at least kStateKeptTo bytes, which PlaneStateLoad checks first. The reads
// follow StateImage's order from comPosition to relativeWind; two vectors of 12 bytes, for
// instance, put stickCentre at 148 + 24 = 172.
void KeptState(AcModelState* s, const uint8_t* image) {
  Reader r{image + kStateKeptFrom, kStateKeptTo - kStateKeptFrom};
  s->comPosition = r.Vec();
  s->jetWash = r.Vec();
  s->stickCentre = r.F32();
  s->contactState = r.I32();
  s->candidateContact = r.I32();
  s->enginesRunning = r.U8();
  s->flapsBroken = r.U8();
  s->wheelContactTime = r.F64();
  s->bodyContactTime = r.F64();
  s->contactChangeTime = r.F64();
  s->intactGroups = r.U8();
  for (m3_vector& g : s->groupLoads) g = r.Vec();
  s->stress = r.F32();
  s->torque = r.Vec();
  s->force = r.Vec();
  s->meanTorque = r.Vec();
  s->meanForce = r.Vec();
  s->relativeWind = r.Vec();
}

// Overwrites four bytes in place; at + 4 must not go beyond the block, as nothing is checked here.
void PutAt(Bytes* b, size_t at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  ResPut32(b->data() + at, bits);
}
float GetAt(const uint8_t* p, size_t at) {
  const uint32_t bits = ResLe32(p + at);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A part's image: its size by type, with the type, the failure record and the
// dynamic fields of its kind at their places.
Bytes PartImage(const AcPart& part) {
  // Starts zeroed, so bytes with no field assigned below are stored as 0. The mask keeps the index
  // within the eight sizes.
  Bytes b(kPartImage[part.type & 7], 0);
  b[kPartTypeAt] = part.type;
  b[kPartFailureAt] = part.failure.kind;
  // The failure record is packed: the kind at 70, the countdown at 71 and the rate at 75.
  PutAt(&b, kPartFailureAt + 1, part.failure.countdown);
  PutAt(&b, kPartFailureAt + 5, part.failure.rate);
  if (part.type == kPartEngine) {
    const EngineState& e = part.es;
    const std::pair<size_t, float> fields[] = {{259, e.w},       {263, e.spare},          {267, e.inertia},
                                               {275, e.blade},   {283, e.manifold},       {287, e.oilTemperature},
                                               {291, e.oilPressure}, {307, e.carbIce}};
    for (auto [at, v] : fields) PutAt(&b, at, v);
    b[311] = e.stopped;
  } else if (part.type == kPartTank) {
    PutAt(&b, 210, part.fuel);
    PutAt(&b, 214, part.massThreshold);
  } else if (part.type == kPartGear) {
    // A motion of -1 is stored as 255; the int8_t cast in KeptPart turns it back into -1.
    b[276] = static_cast<uint8_t>(part.motion);
    PutAt(&b, 277, part.retraction);
    b[285] = part.damaged;
  }
  return b;
}

// Relies on the caller having matched the part type and checked the image size, since the offsets
// are read directly.
void KeptPart(AcPart* part, const Bytes& b) {
  const uint8_t* p = b.data();
  part->failure = AcFailure{p[kPartFailureAt], GetAt(p, kPartFailureAt + 1), GetAt(p, kPartFailureAt + 5)};
  if (part->type == kPartEngine) {
    EngineState& e = part->es;
    e.w = GetAt(p, 259);
    e.spare = GetAt(p, 263);
    e.inertia = GetAt(p, 267);
    e.blade = GetAt(p, 275);
    e.manifold = GetAt(p, 283);
    e.oilTemperature = GetAt(p, 287);
    e.oilPressure = GetAt(p, 291);
    e.carbIce = GetAt(p, 307);
    e.stopped = p[311];
  } else if (part->type == kPartTank) {
    part->fuel = GetAt(p, 210);
    part->massThreshold = GetAt(p, 214);
    // Mass is not taken from the image but follows from the fuel: 50 units of fuel give a mass of
    // 30. The aircraft's totals are stale until AcModelMassProperties runs.
    part->mass = part->fuel * 0.6f;
  } else if (part->type == kPartGear) {
    part->motion = static_cast<int8_t>(p[276]);
    part->retraction = GetAt(p, 277);
    part->damaged = p[285];
  }
}

// The field order is the file layout: PlaneStateLoad reads these fields back in the same sequence.
Bytes Controls2(const PlaneComponent& c) {
  Writer w;
  w.F32(c.rollInput);
  w.F32(c.pitchInput);
  w.F32(c.elevatorTrim);
  w.U8(c.trimFollowsStick);
  w.F32(c.yawInput);
  w.F32(c.rudderTrim);
  w.I32(c.flapNotch);
  w.F32(c.flapTarget);
  w.F32(c.leftBrake);
  w.F32(c.rightBrake);
  w.I32(c.selectedEngine);
  for (float v : c.throttle) w.F32(v);
  for (float v : c.propeller) w.F32(v);
  for (float v : c.mixture) w.F32(v);
  return w.b;
}
Bytes Controls3(const PlaneComponent& c) {
  Writer w;
  w.U8(c.leftBrakeKey);
  w.U8(c.rightBrakeKey);
  w.U8(c.parkingBrake);
  w.F32(c.throttleLever);
  w.U8(c.gearLever);
  // The loader walks the four ramps in this same order; nothing in the file tells them apart.
  for (const KeyRamp* k : {&c.rollLeft, &c.rollRight, &c.pitchDown, &c.pitchUp}) {
    w.U8(k->held);
    w.F32(k->ramp);
  }
  w.F32(c.keyboardRudder);
  return w.b;
}

// Returns false after logging, so a caller can report and give up in one return statement.
bool Fail(const char* name, const std::string& what) {
  LogWrite(("aircraft state in " + std::string(name ? name : "the adventure file") + ": " + what).c_str(), __FILE__,
           __LINE__);
  return false;
}

bool Put(std::FILE* f, const Bytes& b) { return std::fwrite(b.data(), 1, b.size(), f) == b.size(); }
// Writes the length as four bytes and then the data, so a 16-byte block takes 20 bytes in the
// file.
bool PutBlock(std::FILE* f, const Bytes& b) {
  Writer n;
  n.U32(static_cast<uint32_t>(b.size()));
  return Put(f, n.b) && Put(f, b);
}
bool Get(std::FILE* f, Bytes* b, size_t n) {
  // The buffer has its full size even when the read falls short, so the result decides whether its
  // contents count. A size of 0 succeeds without reading.
  b->assign(n, 0);
  return n == 0 || std::fread(b->data(), 1, n, f) == n;
}
// A length-prefixed block: its bytes, of which at most `keep` are kept.
bool GetBlock(std::FILE* f, Bytes* b, std::string* why) {
  Bytes head;
  // The comma expression stores the reason first and then yields false as the return value.
  if (!Get(f, &head, 4)) return *why = "the file ends inside a block length", false;
  const uint32_t n = ResLe32(head.data());
  // Checked before Get sizes the buffer, so a damaged length cannot ask for gigabytes.
  if (n > kMostBlock) return *why = "a block length of " + std::to_string(n) + " bytes", false;
  if (!Get(f, b, n)) return *why = "the file ends inside a block of " + std::to_string(n) + " bytes", false;
  return true;
}

}  // namespace

namespace {
PlaneStateAvionicsSave g_avionicsSave = nullptr;
PlaneStateAvionicsTake g_avionicsTake = nullptr;
size_t g_avionicsSize = 0;
}  // namespace

// The avionics bytes carry no length prefix, so `size` has to be exactly what `save` writes.
// Without a `take` the size becomes 0 and the loader reads nothing for them.
void PlaneStateSetAvionicsIo(PlaneStateAvionicsSave save, size_t size, PlaneStateAvionicsTake take) {
  g_avionicsSave = save;
  g_avionicsSize = take ? size : 0;
  g_avionicsTake = take;
}

bool PlaneStateSave(std::FILE* file, PlaneComponent* plane, const char* name) {
  if (!file || !plane) return Fail(name, "nothing to write to");
  AcModelState& s = plane->fm;
  Writer motion;
  float world[3] = {s.position.x, s.position.y, s.position.z};
  float matrix[9];
  for (int i = 0; i < 3; ++i) {
    matrix[3 * i] = s.matrix.v[i].x;
    matrix[3 * i + 1] = s.matrix.v[i].y;
    matrix[3 * i + 2] = s.matrix.v[i].z;
  }
  m3_vector velocity = s.velocity;
  // Where the owner has a position object, its values replace those copied from the flight model;
  // otherwise the flight model's are written.
  if (ObjPosStatic* pos = ObjPos(plane->base.owner)) {
    const ObjPosOps* ops = ObjPosOpsOf(pos);
    ops->ObjPosGetWorld(pos, world);
    const float* v = ops->ObjPosGetVelocity(pos);
    velocity = {v[0], v[1], v[2]};
    const float(*m)[3] = ops->ObjPosGetMatrix(pos);
    // Flattens by rows: i = 5 is row 1, column 2.
    for (int i = 0; i < 9; ++i) matrix[i] = m[i / 3][i % 3];
  }
  for (float v : world) motion.F32(v);
  motion.Vec(velocity);
  for (float v : matrix) motion.F32(v);
  bool ok = Put(file, motion.b) && PutBlock(file, StateImage(s));
  int32_t parts = 0;
  // The list is walked once just to count it, because the count stands in the file ahead of the
  // part blocks.
  for (const AcPart* p = s.parts; p; p = p->next) ++parts;
  Writer count;
  count.I32(parts);
  ok = ok && Put(file, count.b);
  // Stops at the first failed write; from there `ok` also keeps the later blocks from being
  // written.
  for (const AcPart* p = s.parts; p && ok; p = p->next) ok = PutBlock(file, PartImage(*p));
  Writer c1;
  for (float v : {plane->aileron, plane->elevator, plane->rudder, plane->flaps}) c1.F32(v);
  ok = ok && PutBlock(file, c1.b) && PutBlock(file, Controls2(*plane)) && PutBlock(file, Controls3(*plane));
  if (g_avionicsSave) ok = ok && g_avionicsSave(file, plane->base.owner);
  // Buffered data may fail to reach the file only now, so the flush belongs to the result.
  ok = ok && std::fflush(file) == 0;
  return ok || Fail(name, "cannot be written");
}

bool PlaneStateLoad(std::FILE* file, PlaneComponent* plane, const char* name) {
  if (!file || !plane) return Fail(name, "nothing to read from");
  std::string why;
  Bytes motion, state, count, c1, c2, c3;
  // Fifteen floats: position 3, velocity 3 and matrix 9, which makes 60 bytes.
  if (!Get(file, &motion, 60)) return Fail(name, "the file ends inside the aircraft's position");
  // GetBlock fills `why` when it fails, so an empty `why` means the block was read and the four
  // bytes of the count were missing.
  if (!GetBlock(file, &state, &why) || !Get(file, &count, 4)) return Fail(name, why.empty() ? "no part count" : why);
  const int32_t parts = static_cast<int32_t>(ResLe32(count.data()));
  // Bounds the count before it sizes the vector of images.
  if (parts < 0 || parts > 4096) return Fail(name, "a part count of " + std::to_string(parts));
  // Every part block is read, so that the blocks after them are read from their place.
  std::vector<Bytes> images(static_cast<size_t>(parts));
  for (Bytes& image : images)
    if (!GetBlock(file, &image, &why)) return Fail(name, why);
  if (!GetBlock(file, &c1, &why) || !GetBlock(file, &c2, &why) || !GetBlock(file, &c3, &why)) return Fail(name, why);
  // KeptState reads up to byte 323 of this block, so a shorter one is refused while the aircraft
  // is still unchanged.
  if (state.size() < kStateKeptTo) return Fail(name, "a flight-model block of " + std::to_string(state.size()) + " bytes");
  Bytes avionics;
  if (!Get(file, &avionics, g_avionicsSize)) return Fail(name, "the file ends inside the avionics block");
  // The avionics take their block first: refused, nothing has changed yet.
  if (g_avionicsTake && !g_avionicsTake(avionics.data(), avionics.size(), plane->base.owner))
    return Fail(name, "a damaged avionics block");

  // All read: now the aircraft takes it, its sounds silenced first (the
  // rolling, scraping and stall sounds belong to the flight it leaves).
  AcModelState& s = plane->fm;
  AcModelSilence(&s);
  if (s.env.sound) s.env.sound(kAcSndGroundRoll, -1.0f, nullptr);
  Reader m{motion.data(), motion.size()};
  // A braced list is evaluated from left to right, which the order of these reads depends on.
  const float world[3] = {m.F32(), m.F32(), m.F32()};
  const m3_vector velocity = m.Vec();
  float matrix[3][3];
  for (auto& row : matrix)
    for (float& v : row) v = m.F32();
  s.position = {world[0], world[1], world[2]};
  s.velocity = velocity;
  for (int i = 0; i < 3; ++i) s.matrix.v[i] = {matrix[i][0], matrix[i][1], matrix[i][2]};
  // The flight model and the position object each hold the motion, so both are set; otherwise a
  // save right after the load would write the object's old values.
  if (ObjPosStatic* pos = ObjPos(plane->base.owner)) {
    const ObjPosOps* ops = ObjPosOpsOf(pos);
    ops->ObjPosSetWorld(pos, world);
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    ops->ObjPosSetVelocity(pos, v);
    ops->ObjPosSetMatrix(pos, matrix);
  }
  AtmosphereCellsFree(&s.atmosphere);
  KeptState(&s, state.data());
  // Images are matched to parts by their place in the list. A passed-over image still uses up its
  // place, surplus images are ignored, and parts beyond the last image keep their state.
  size_t next = 0;
  for (AcPart* p = s.parts; p && next < images.size(); p = p->next, ++next) {
    const Bytes& image = images[next];
    // An image of another kind of part, or too short for its fields, is passed over.
    if (image.size() <= kPartTypeAt || image[kPartTypeAt] != p->type || image.size() < kPartImage[p->type & 7]) continue;
    KeptPart(p, image);
  }
  // Has to follow the part loop, because restoring the tanks has changed their masses.
  AcModelMassProperties(&s);
  Reader r1{c1.data(), c1.size()};
  // A block shorter than its fields leaves those controls as they are, without failing the load;
  // extra bytes in a longer one are ignored. The two blocks after it are treated alike.
  if (c1.size() >= kControls1) {
    plane->aileron = r1.F32();
    plane->elevator = r1.F32();
    plane->rudder = r1.F32();
    plane->flaps = r1.F32();
  }
  if (c2.size() >= kControls2) {
    Reader r{c2.data(), c2.size()};
    plane->rollInput = r.F32();
    plane->pitchInput = r.F32();
    plane->elevatorTrim = r.F32();
    plane->trimFollowsStick = r.U8();
    plane->yawInput = r.F32();
    plane->rudderTrim = r.F32();
    plane->flapNotch = r.I32();
    plane->flapTarget = r.F32();
    plane->leftBrake = r.F32();
    plane->rightBrake = r.F32();
    plane->selectedEngine = r.I32();
    // These loops take as many values as each array holds, matching the loops in Controls2, so a
    // change of array length also changes the size behind kControls2.
    for (float& v : plane->throttle) v = r.F32();
    for (float& v : plane->propeller) v = r.F32();
    for (float& v : plane->mixture) v = r.F32();
  }
  if (c3.size() >= kControls3) {
    Reader r{c3.data(), c3.size()};
    plane->leftBrakeKey = r.U8();
    plane->rightBrakeKey = r.U8();
    plane->parkingBrake = r.U8();
    plane->throttleLever = r.F32();
    plane->gearLever = r.U8();
    // Must name the ramps in the order used by Controls3; each takes one byte for `held` and four
    // for `ramp`.
    for (KeyRamp* k : {&plane->rollLeft, &plane->rollRight, &plane->pitchDown, &plane->pitchUp}) {
      k->held = r.U8();
      k->ramp = r.F32();
    }
    plane->keyboardRudder = r.F32();
  }
  return true;
}
