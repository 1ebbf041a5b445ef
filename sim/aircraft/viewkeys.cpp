/*
 * Turns view keys and the joystick into angles of the selected ViewInputRecord and from those into
 * its rotation matrix. Key handlers either write an angle at once or set a held flag;
 * ViewInputApply then adds the held flags and the stick to the record and builds the matrix.
 * g_flags and g_current are shared by the handlers and the frame step. With no record selected the
 * flags still follow the keys, but no angle is changed.
 */
#include "aircraft/viewkeys.h"

#include <cstring>

#include "aircraft/camera.h"
#include "config/config.h"
#include "dev2d/shot.h"
#include "g2/canvas.h"
#include "gadget/hotkey.h"
#include "m3d/m3.h"
#include "world/objects.h"

namespace {

int32_t g_flags[kViewFlags];
ViewInputRecord* g_current = nullptr;

// The hot key's data pointer carries a small integer, not an address.
int FlagOf(void* data) { return static_cast<int>(reinterpret_cast<intptr_t>(data)); }

void Centre(ViewInputRecord* r) {
  if (!r) return;
  ViewInputClear(r->snap);
  ViewInputClear(r->pan);
  ViewInputClear(r->look);
}

bool KeySnap(uint16_t key, uint32_t, void* data) {
  const int flag = FlagOf(data);
  g_flags[flag] = 1;
  if (g_current) {
    // Left, right, ahead, back by the pressed key.
    static const uint16_t kHeading[4] = {0x4000, 0xC000, 0x0000, 0x8000};
    // The heading is set, not added, so it stays after the key is released until another snap key
    // or a centring. The flag must be 0 to 3 here, as it indexes the table.
    g_current->snap[2] = static_cast<int16_t>(kHeading[flag]);
  }
  (void)key;
  return true;
}
bool KeyRelease(uint16_t, uint32_t, void* data) {
  g_flags[FlagOf(data)] = 0;
  return true;
}
bool KeyZoom(uint16_t, uint32_t, void* data) {
  g_flags[FlagOf(data)] = 1;
  return true;
}
bool KeyCentre(uint16_t, uint32_t, void*) {
  Centre(g_current);
  return true;
}
bool KeyLook(uint16_t, uint32_t, void* data) {
  // The angle travels in the key's data: 0xC000 narrows to -0x4000, a quarter turn the opposite
  // way to 0x4000.
  if (g_current) g_current->look[2] = static_cast<int16_t>(FlagOf(data));
  return true;
}

struct ViewKey {
  uint16_t code;
  hotkey_fn handler;
  intptr_t data;
};
// data is a flag index for KeySnap, KeyZoom and KeyRelease, and an angle for KeyLook. A held key
// needs two entries, whose codes differ by 0x100: 0x94B sets flag 0 and 0x84B clears it.
constexpr ViewKey kViewKeys[] = {
    {0x94B, KeySnap, 0},      {0x94D, KeySnap, 1},      {0x948, KeySnap, 2},
    {0x950, KeySnap, 3},      {0x84B, KeyRelease, 0},   {0x84D, KeyRelease, 1},
    {0x848, KeyRelease, 2},   {0x850, KeyRelease, 3},   {0x94C, KeyCentre, 0},
    {0x947, KeyLook, 0x4000}, {0x949, KeyLook, 0xC000}, {0x847, KeyCentre, 0},
    {0x849, KeyCentre, 0},    {0x17A, KeyZoom, 4},      {0x178, KeyZoom, 5},
    {0x7A, KeyRelease, 4},    {0x78, KeyRelease, 5},
};

// Adds without sign so that angles wrap round the circle: 0x7000 + 0x2000 gives 0x9000, stored as
// -0x7000.
int16_t Add16(int16_t a, int16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b));
}

}  // namespace

int32_t ViewFlag(int index) { return index >= 0 && index < kViewFlags ? g_flags[index] : 0; }

void ViewKeysInstall() {
  for (const ViewKey& k : kViewKeys)
    HotkeyInstall(k.code, 1, k.handler, reinterpret_cast<void*>(k.data));
}

void ViewKeysRemove() {
  for (const ViewKey& k : kViewKeys) HotkeyRemove(k.code, 1, k.handler);
  g_current = nullptr;
  // A key still down when the handlers go would not get its release, so its flag is cleared here.
  std::memset(g_flags, 0, sizeof g_flags);
}

void ViewInputSelect(ViewInputRecord* record) { g_current = record; }
ViewInputRecord* ViewInputCurrent() { return g_current; }

void ViewInputClear(int16_t angles[3]) { angles[0] = angles[1] = angles[2] = 0; }

// The bits of kind combine: 3 sums snap, pan and stick. The sums wrap like the angles themselves.
void ViewInputBuildMatrix(ViewInputRecord* r) {
  int16_t sum[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (r->kind & 1) sum[i] = Add16(sum[i], r->snap[i]);
    if (r->kind & 2) sum[i] = Add16(Add16(sum[i], r->pan[i]), r->stick[i]);
    if (r->kind & 4) sum[i] = Add16(sum[i], r->frame[i]);
    if (r->kind & 8) sum[i] = Add16(sum[i], r->look[i]);
  }
  const m3_angvec a{static_cast<m3_angle>(sum[0]), static_cast<m3_angle>(sum[1]),
                    static_cast<m3_angle>(sum[2])};
  m3_matrix m;
  m3_mat_from_angles(&m, &a);
  std::memcpy(r->matrix, &m, sizeof r->matrix);
}

void ViewInputApply(int16_t deltas[3]) {
  deltas[0] = deltas[1] = deltas[2] = 0;
  ViewInputRecord* r = g_current;
  if (!r) return;
  ViewInputClear(r->frame);
  // Each call turns by 1024 of the 65536 units in a circle, so a held key goes round in 64 calls,
  // whatever the frame time. Opposite keys held together cancel.
  const int p = (g_flags[3] - g_flags[2]) * 1024;
  r->pan[1] = Add16(r->pan[1], static_cast<int16_t>(p));
  deltas[1] = static_cast<int16_t>(-p);
  const int h = (g_flags[0] - g_flags[1]) * 1024;
  r->pan[2] = Add16(r->pan[2], static_cast<int16_t>(h));
  deltas[2] = static_cast<int16_t>(-h);
  const CamStickState stick = PhysicsStickState();
  if (stick.button1) {
    // The stick gives a rate, so it is multiplied by the frame's step, unlike the keys.
    const double step = ObjectFrameStep();
    const auto a =
        static_cast<int16_t>(m3_radians_to_angle(static_cast<float>(stick.axis1 * step)));
    const auto b =
        static_cast<int16_t>(m3_radians_to_angle(static_cast<float>(stick.axis2 * step)));
    r->stick[2] = Add16(r->stick[2], static_cast<int16_t>(-a));
    deltas[2] = Add16(deltas[2], a);
    r->stick[1] = Add16(r->stick[1], static_cast<int16_t>(-b));
    deltas[1] = Add16(deltas[1], static_cast<int16_t>(-b));
  }
  ViewInputBuildMatrix(r);
}

bool ViewHotKeyShotPcx(uint16_t, uint32_t, void*) {
  // Without the setting the key still counts as handled.
  if (!config_get_raw("cs_shot", nullptr, 0)) return true;
  ObjComponent* camera = CameraCurrent();
  ObjPosStatic* pos = camera && camera->owner ? ObjPos(camera->owner) : nullptr;
  gr_canvas* canvas = gr_get_canvas();
  if (pos && canvas && canvas->bm.bits) {
    float transform[12];
    ObjPosOpsOf(pos)->ObjPosGetTransform(pos, transform);
    // Only over a canvas large enough to hold the 48 bytes.
    const size_t bytes = static_cast<size_t>(canvas->bm.row) * static_cast<size_t>(canvas->bm.h);
    if (bytes >= sizeof transform) std::memcpy(canvas->bm.bits, transform, sizeof transform);
  }
  ScreenShotPcx(nullptr, "a2qa");
  return true;
}
