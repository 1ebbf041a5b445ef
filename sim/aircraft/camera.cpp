/*
 * Places the viewer for each frame according to one of the numbered view modes. CameraViewUpdate
 * lets ZoarViewStep take the frame first and otherwise runs CamUpdate, which looks up the source
 * and target by id, collects the view input and calls the function for the mode. That function
 * works out a position and a matrix, sets the camera's velocity while the old position is still in
 * place, and then stores both. Choosing a mode or a source restarts the per-mode state and raises
 * a shared flag that CamUpdate lowers after the next placed frame.
 */
#include "aircraft/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aircraft/viewkeys.h"
#include "aircraft/zoarview.h"
#include "atc/random.h"
#include "m3d/m3.h"
#include "platform/trace.h"
#include "qm/message.h"
#include "shell/gametime.h"
#include "terrain/ground.h"

namespace {

constexpr float kMaxDistance = 4000.0f;
// Angles are 16-bit with 32768 for half a turn, so this is about 81 degrees. Staying short of the
// vertical keeps the line of sight from becoming parallel to the world's up axis.
constexpr int16_t kOrbitPitchLimit = 14745;
// About 18 and 72 degrees: the chase camera stays above and behind its source.
constexpr int16_t kChasePitchLow = 3276, kChasePitchHigh = 13107;
constexpr float kGroundClearance = 0.5f;

ObjComponent* g_current = nullptr;
// Raised by CamSetMode and lowered at the end of CamUpdate. While it is up, the jump to the new
// place must not be counted as motion. It is shared by all controllers, not kept in each.
bool g_justSwitched = false;

using Vec = float[3];
using Mat = float[3][3];

// The cast holds only while base is the first member of CameraController.
CameraController* Cam(ObjComponent* c) { return reinterpret_cast<CameraController*>(c); }

void Identity(Mat m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}
float Dot(const Vec a, const Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length(const Vec a) { return std::sqrt(Dot(a, a)); }
void Cross(Vec out, const Vec a, const Vec b) {
  // Worked out in locals first, so out may be the same vector as a or b.
  const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
              z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}
bool Normalize(Vec v) {
  const float l = Length(v);
  // Written as a negated test so that NaN fails too. On false the vector is left untouched, which
  // lets callers put in their own direction.
  if (!(l > 0.0f) || !std::isfinite(l)) return false;
  for (int i = 0; i < 3; ++i) v[i] /= l;
  return true;
}
void Mul(Mat out, const Mat a, const Mat b) {
  // The product is built in a local matrix because callers pass the same matrix as input and
  // output.
  Mat r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  std::memcpy(out, r, sizeof r);
}
void Copy(Mat out, const float (*m)[3]) { std::memcpy(out, m, sizeof(float) * 9); }

// Rows: forward towards the point, then left (up × forward), then up. A
// direction of zero length (the eye on the point) takes `fallback` instead;
// an up parallel to the forward axis takes the world's x or z axis.
void LookAt(Mat out, const Vec eye, const Vec point, const Vec up, const Vec fallback) {
  Vec f = {point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]};
  if (!Normalize(f)) {
    std::memcpy(f, fallback, sizeof f);
    if (!Normalize(f)) f[0] = 1.0f, f[1] = f[2] = 0.0f;
  }
  Vec s;
  Cross(s, up, f);
  if (!Normalize(s)) {
    // If up has a z part the x axis is used, otherwise the z axis. With up and forward both along
    // z, this gives a usable sideways axis.
    const Vec other = {up[2] != 0.0f ? 1.0f : 0.0f, 0.0f, up[2] != 0.0f ? 0.0f : 1.0f};
    Cross(s, other, f);
    Normalize(s);
  }
  Vec u;
  // The given up need not be perpendicular to the view; this one is, and it has unit length
  // because f and s are perpendicular unit vectors.
  Cross(u, f, s);
  std::memcpy(out[0], f, sizeof f);
  std::memcpy(out[1], s, sizeof s);
  std::memcpy(out[2], u, sizeof u);
}
const Vec kUp = {0.0f, 0.0f, 1.0f};

ObjPosStatic* CameraPos(CameraController* c) {
  return c->base.owner ? ObjPos(c->base.owner) : nullptr;
}

void GetWorld(ObjPosStatic* p, Vec out) { ObjPosOpsOf(p)->ObjPosGetWorld(p, out); }
void GetVelocity(ObjPosStatic* p, Vec out) {
  // A missing object, or a position that reports no velocity, counts as standing still.
  const float* v = p ? ObjPosOpsOf(p)->ObjPosGetVelocity(p) : nullptr;
  for (int i = 0; i < 3; ++i) out[i] = v ? v[i] : 0.0f;
}

float RadiusOf(ObjPosStatic* p) {
  WorldObject* o = p ? p->base.owner : nullptr;
  ObjComponent* r = o ? o->components[kObjSlotRenderer] : nullptr;
  // Without a renderer the radius is 0, and so are the viewing distances that CamSetSource and
  // CamSetTarget derive from it.
  return r ? ObjRenderGetRadius(r) : 0.0f;
}
// Id 0 stands for no object throughout the controller.
uint32_t IdOf(ObjPosStatic* p) { return p && p->base.owner ? p->base.owner->id : 0; }

float GroundHeight(const Vec p) { return TerrainGroundHeight(p, nullptr, nullptr); }

int16_t Add16(int16_t a, int b) {
  // Unsigned arithmetic makes the angle wrap instead of overflowing: 32767 plus 1 becomes -32768,
  // so a yaw can go on turning through the half-turn mark.
  return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b));
}
void AddDeltas(int16_t angles[3], const int16_t d[3]) {
  for (int i = 0; i < 3; ++i) angles[i] = Add16(angles[i], d[i]);
}
int16_t Clamp16(int16_t v, int16_t lo, int16_t hi) { return std::min(std::max(v, lo), hi); }

float ZoomFactor() {
  // With flag 5 at 1 and flag 4 at 0 the factor is 1.1; both at 1 cancel out. The factor applies
  // once per update, not per second. Stick zoom multiplies on top: button 2 with axis2 at 0.5
  // gives a further 1.05.
  float k = 1.0f + static_cast<float>(ViewFlag(5) - ViewFlag(4)) * 0.1f;
  const CamStickState s = PhysicsStickState();
  const float b = s.button2 ? 1.0f : 0.0f;
  return k * static_cast<float>(1.0 + b * s.axis2 / 10.0);
}

void Direction(Vec d, const int16_t angles[3]) {
  // Entry 1 is the pitch and entry 2 the yaw; entry 0 plays no part. The starting angles 0x1000
  // and 0x2000, 22.5 and 45 degrees, give about (0.653, 0.653, 0.383).
  const auto pitch = static_cast<m3_angle>(angles[1]), yaw = static_cast<m3_angle>(angles[2]);
  const float cp = m3_angle_cos(pitch);
  d[0] = m3_angle_cos(yaw) * cp;
  d[1] = m3_angle_sin(yaw) * cp;
  d[2] = m3_angle_sin(pitch);
}

// The camera's velocity, set before its new position is stored: the
// followed object's velocity just after a switch, else the motion over the
// frame. A paused frame (no step) has no motion to divide by: zero.
void VelocityFromMotion(CameraController* c, const Vec pos, ObjPosStatic* followed) {
  ObjPosStatic* cam = CameraPos(c);
  if (!cam) return;
  Vec v = {0, 0, 0};
  const double step = ObjectFrameStep();
  if (g_justSwitched) {
    GetVelocity(followed, v);
  } else if (step > 0.0) {
    Vec now;
    // Still the previous frame's place, since Store runs later. A move of 2 units in a step of
    // 0.05 gives a velocity of 40.
    GetWorld(cam, now);
    for (int i = 0; i < 3; ++i) v[i] = static_cast<float>((pos[i] - now[i]) / step);
  }
  ObjPosOpsOf(cam)->ObjPosSetVelocity(cam, v);
}
void VelocityFromZoom(CameraController* c, const Vec dir, float change, ObjPosStatic* followed) {
  ObjPosStatic* cam = CameraPos(c);
  if (!cam) return;
  Vec v;
  // Starts from the followed object's velocity and adds only the change of distance along dir.
  // Going from 100 to 110 in a step of 0.1 adds 100 units per second outward.
  GetVelocity(followed, v);
  const double step = ObjectFrameStep();
  if (!g_justSwitched && step > 0.0)
    for (int i = 0; i < 3; ++i) v[i] += dir[i] * static_cast<float>(change / step);
  ObjPosOpsOf(cam)->ObjPosSetVelocity(cam, v);
}

void Store(CameraController* c, const Vec pos, const Mat m) {
  ObjPosStatic* cam = CameraPos(c);
  if (!cam) return;
  ObjPosOpsOf(cam)->ObjPosSetWorld(cam, pos);
  ObjPosOpsOf(cam)->ObjPosSetMatrix(cam, m);
}

// Orientations are kept as their three axes (forward, left, up), one per
// row: an offset turned within a frame M is the offset's rows expressed in
// M's axes, the row product offset x M.
void WithView(CameraController* c, Mat m) {
  if (c->viewMatrix) Mul(m, c->viewMatrix, m);
}

void Zoom(float* value, float lo, float hi) { *value = std::clamp(*value * ZoomFactor(), lo, hi); }

void FillTrail(CameraController* c, ObjPosStatic* source) {
  float t[12];
  ObjPosOpsOf(source)->ObjPosGetTransform(source, t);
  TrailHistory::Entry e;
  std::memcpy(e.m, t, sizeof e.m);
  // The transform holds nine matrix values and then the position. The recorded point lies one
  // source radius behind the source along its forward axis.
  for (int i = 0; i < 3; ++i) e.p[i] = t[9 + i] - e.m[0][i] * c->sourceRadius;
  const double now = g_gameClock.time;
  for (int i = 0; i < kTrailEntries; ++i) {
    c->history->entry[i] = e;
    // Identical entries dated back in time give Trail something to look up at once. The camera
    // waits at this point until real samples become old enough. Higher indices are older.
    c->history->time[i] = now - i * kTrailSpacing;
  }
  c->history->newest = 0;
}

// ---- the modes ----

void Orbit(CameraController* c, ObjPosStatic* X, ObjPosStatic* Y, float* L, const int16_t d[3]) {
  AddDeltas(c->orbitAngles, d);
  c->orbitAngles[1] = Clamp16(c->orbitAngles[1], -kOrbitPitchLimit, kOrbitPitchLimit);
  const float before = *L;
  Zoom(L, c->sourceRadius, kMaxDistance);
  Vec P;
  GetWorld(X, P);
  Vec Q = {0, 0, 0};
  float l = 0.0f;
  if (Y && Y != X) {
    GetWorld(Y, Q);
    const Vec PQ = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
    l = Length(PQ);
  }
  Mat m;
  // Without another object, or with it on the subject (no direction between
  // the two), the plain orbit.
  if (!Y || Y == X || !(l > 0.0f)) {
    Vec D;
    Direction(D, c->orbitAngles);
    VelocityFromZoom(c, D, *L - before, X);
    Vec pos = {P[0] + D[0] * *L, P[1] + D[1] * *L, P[2] + D[2] * *L};
    // Placement with ground clearance, at most five raises.
    Vec off = {D[0] * *L, D[1] * *L, D[2] * *L};
    // Raising a camera that sits below X brings it nearer, so the offset is stretched back to L
    // and tried again with less clearance. Take L 100, X 10 above flat ground at 0 and the camera
    // 30 degrees below level: it is raised by 40.5, leaving a length of 87.1, which is stretched
    // by 1.148. The next raise leaves 99.9, under one percent short, and the loop ends.
    float clear = kGroundClearance;
    for (int i = 0; i < 5; ++i) {
      for (int k = 0; k < 3; ++k) pos[k] = P[k] + off[k];
      const float g = GroundHeight(pos) + clear - pos[2];
      if (g < 0.0f) break;
      pos[2] += g;
      off[2] += g;
      const float len = Length(off);
      // The raise put the camera exactly on the object; dividing by this length would fail.
      if (!(len > 0.0f)) break;
      const float q = *L / len;
      if (q < 1.01f) break;
      for (float& o : off) o *= q;
      clear *= 0.7f;
    }
    const Vec back = {-D[0], -D[1], -D[2]};
    LookAt(m, pos, P, kUp, back);
    WithView(c, m);
    Store(c, pos, m);
    return;
  }
  Mat M;
  // M is a frame at Y whose forward axis points at X. The camera's place is worked out in it and
  // then carried into the world.
  LookAt(M, Q, P, kUp, kUp);
  // Thirty degrees, the angle at the camera in a triangle of camera, X and Y. The sine rule gives
  // b, the angle at Y, and cc is the distance from Y to the camera. With L and l both 100, b is 30
  // degrees and cc is 173.2, so the camera stands beyond X and sees both objects.
  const double a = 0.5235987755982988;
  // The sine's argument passes 1 when the orbit is wider than twice the
  // distance between the two objects: held at 1 so the camera stays finite.
  const double s = std::clamp(*L * std::sin(a) / l, -1.0, 1.0);
  const double b = std::asin(s);
  const double cc = *L * std::cos(a) + l * std::cos(b);
  // Radians become 16-bit angle units: 30 degrees is 5461. As b stays within a quarter turn either
  // way, the result fits.
  const auto bAngle = static_cast<m3_angle>(static_cast<int32_t>(b * 32768.0 / M_PI));
  m3_vector v{static_cast<float>(cc), 0.0f, 0.0f}, w;
  m3_vec_rotate_y(&w, &v, static_cast<m3_angle>(-bAngle));
  m3_vec_rotate_z(&v, &w, bAngle);
  Vec pos;
  for (int k = 0; k < 3; ++k) pos[k] = Q[k] + v.x * M[0][k] + v.y * M[1][k] + v.z * M[2][k];
  TerrainKeepAbove(pos, kGroundClearance);
  VelocityFromMotion(c, pos, X);
  LookAt(m, pos, P, kUp, M[0]);
  Mat fixed;
  // Small fixed turns of 9 and 11.25 degrees that move X away from the centre of the picture. The
  // player's own view turn is multiplied in after them and before the look-at matrix.
  const m3_angvec fa{0, 0x666, 0x800};
  m3_matrix fm;
  m3_mat_from_angles(&fm, &fa);
  std::memcpy(fixed, &fm, sizeof fixed);
  if (c->viewMatrix) Mul(fixed, fixed, c->viewMatrix);
  Mul(m, fixed, m);
  Store(c, pos, m);
}

void Circle(CameraController* c, ObjPosStatic* S, const int16_t d[3]) {
  AddDeltas(c->circleAngles, d);
  c->circleAngles[1] = Clamp16(c->circleAngles[1], -kOrbitPitchLimit, kOrbitPitchLimit);
  const float before = c->circleDist;
  Zoom(&c->circleDist, c->sourceRadius, kMaxDistance);
  Vec P, D;
  GetWorld(S, P);
  Direction(D, c->circleAngles);
  VelocityFromZoom(c, D, c->circleDist - before, S);
  Vec off = {D[0] * c->circleDist, D[1] * c->circleDist, D[2] * c->circleDist}, pos;
  // The same raise-and-stretch placement as in Orbit, with the distance held at circleDist.
  float clear = kGroundClearance;
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 3; ++k) pos[k] = P[k] + off[k];
    const float g = GroundHeight(pos) + clear - pos[2];
    if (g < 0.0f) break;
    pos[2] += g;
    off[2] += g;
    const float len = Length(off);
    if (!(len > 0.0f)) break;
    const float q = c->circleDist / len;
    if (q < 1.01f) break;
    for (float& o : off) o *= q;
    clear *= 0.7f;
  }
  // The loop may have settled for a reduced clearance, so the full one is asked for again.
  TerrainKeepAbove(pos, kGroundClearance);
  Mat m;
  const Vec back = {-D[0], -D[1], -D[2]};
  LookAt(m, pos, P, kUp, back);
  WithView(c, m);
  Store(c, pos, m);
  // The rate is in full turns per second, 65536 units each. At 0.1 a circle takes ten seconds, and
  // a step of 0.05 adds 327 units. The turn is added after placing, so it shows in the next frame.
  const auto turn = static_cast<int32_t>(c->circleRate * 2.0 * 32768.0 * ObjectFrameStep());
  c->circleAngles[2] = Add16(c->circleAngles[2], turn);
}

void Overhead(CameraController* c, ObjPosStatic* S) {
  Zoom(&c->overheadHeight, c->sourceRadius, kMaxDistance);
  Vec P;
  GetWorld(S, P);
  Vec pos = {P[0], P[1], P[2] + c->overheadHeight};
  TerrainKeepAbove(pos, kGroundClearance);
  VelocityFromMotion(c, pos, S);
  const float(*sm)[3] = ObjPosOpsOf(S)->ObjPosGetMatrix(S);
  Mat m;
  const Vec down = {0.0f, 0.0f, -1.0f};
  // The source's forward axis serves as up, so its nose points to the top of the picture and the
  // view turns with it. The downward fallback covers a camera that coincides with the source.
  LookAt(m, pos, P, sm[0], down);
  WithView(c, m);
  Store(c, pos, m);
}

void Chase(CameraController* c, ObjPosStatic* S, const int16_t d[3]) {
  AddDeltas(c->chaseAngles, d);
  // The pitch set at creation is below the lower limit, so the first update lifts it to 18
  // degrees.
  c->chaseAngles[1] = Clamp16(c->chaseAngles[1], kChasePitchLow, kChasePitchHigh);
  const float before = c->chaseDist;
  Zoom(&c->chaseDist, c->sourceRadius, kMaxDistance);
  const float(*sm)[3] = ObjPosOpsOf(S)->ObjPosGetMatrix(S);
  // Only the horizontal part of the nose direction counts, so the camera does not swing up or down
  // when the source pitches or rolls.
  Vec h = {sm[0][0], sm[0][1], 0.0f};
  // Nose straight up or down: no horizontal heading, behind along world x.
  if (!Normalize(h)) h[0] = 1.0f, h[1] = h[2] = 0.0f;
  const auto pitch = static_cast<m3_angle>(c->chaseAngles[1]);
  const float cp = m3_angle_cos(pitch);
  // A unit vector from the source to the camera, behind and above. At 18 degrees and a distance of
  // 30 the camera is 28.5 behind and 9.3 up.
  const Vec D = {-cp * h[0], -cp * h[1], m3_angle_sin(pitch)};
  VelocityFromZoom(c, D, c->chaseDist - before, S);
  Vec P;
  GetWorld(S, P);
  Vec pos = {P[0] + c->chaseDist * D[0], P[1] + c->chaseDist * D[1], P[2] + c->chaseDist * D[2]};
  TerrainKeepAbove(pos, kGroundClearance);
  Mat m;
  const Vec back = {-D[0], -D[1], -D[2]};
  LookAt(m, pos, P, kUp, back);
  WithView(c, m);
  Store(c, pos, m);
}

void Observer(CameraController* c, ObjPosStatic* S) {
  float k = 1.0f + static_cast<float>(ViewFlag(5) - ViewFlag(4)) * 0.2f;
  const CamStickState s = PhysicsStickState();
  if (s.button2) k *= 1.0f + s.axis2 * 0.4f;
  // A fraction of the way from the source's edge to the observer point: 1 stands at the point
  // itself, 0.01 almost at the edge.
  c->observerZoom = std::clamp(c->observerZoom * k, 0.01f, 1.0f);
  Vec P;
  GetWorld(S, P);
  Vec n = {c->observerPoint[0] - P[0], c->observerPoint[1] - P[1], c->observerPoint[2] - P[2]};
  if (!Normalize(n)) n[0] = n[1] = n[2] = 0.0f;
  Vec edge, pos;
  for (int i = 0; i < 3; ++i) edge[i] = P[i] + n[i] * c->sourceRadius;
  // With the point 1000 from the source, a radius of 10 and a zoom of 0.1, the camera is 10 + 99 =
  // 109 from the source's centre.
  for (int i = 0; i < 3; ++i) pos[i] = edge[i] + c->observerZoom * (c->observerPoint[i] - edge[i]);
  TerrainKeepAbove(pos, kGroundClearance);
  // No followed object is passed, so the velocity is zero in the first frame after a switch.
  VelocityFromMotion(c, pos, nullptr);
  Mat m;
  const Vec fallback = {-n[0], -n[1], -n[2]};
  LookAt(m, pos, P, kUp, fallback);
  WithView(c, m);
  Store(c, pos, m);
}

void FlyBy(CameraController* c, ObjPosStatic* S) {
  ObjPosStatic* cam = CameraPos(c);
  if (!cam) return;
  Vec P, pos;
  GetWorld(S, P);
  GetWorld(cam, pos);
  c->flybyTimer -= static_cast<float>(ObjectFrameStep());
  // CamSetMode sets the timer to 0, so the first update picks a place at once. Until it runs out
  // again the camera stays put and only turns to follow the source.
  if (!(c->flybyTimer > 0.0f)) {
    // A remainder from 0 to 9 gives a stay of 3.5 to 4.4 seconds.
    c->flybyTimer = static_cast<float>(RandomLagged() % 10) / 10.0f + 3.5f;
    Vec v;
    GetVelocity(S, v);
    // Leads the source by half the stay, so at a steady velocity it passes about midway through.
    // At 200 units per second and 4 seconds the lead is 400.
    for (float& x : v) x *= c->flybyTimer * 0.5f;
    Vec r = {static_cast<float>(static_cast<int16_t>(RandomLagged())),
             static_cast<float>(static_cast<int16_t>(RandomLagged())),
             static_cast<float>(static_cast<int16_t>(RandomLagged()))};
    if (!Normalize(r)) r[0] = 1.0f, r[1] = r[2] = 0.0f;
    // Remainders from 0 to 19 put the camera 1.0 to 2.9 source radii from the predicted place, so
    // it is not set inside the source.
    const float reach = c->sourceRadius * 0.1f * static_cast<float>(RandomLagged() % 20 + 10);
    for (int i = 0; i < 3; ++i) pos[i] = P[i] + v[i] + r[i] * reach;
    TerrainKeepAbove(pos, kGroundClearance);
  }
  const Vec zero = {0, 0, 0};
  ObjPosOpsOf(cam)->ObjPosSetVelocity(cam, zero);
  Mat m;
  const float(*sm)[3] = ObjPosOpsOf(S)->ObjPosGetMatrix(S);
  LookAt(m, pos, P, kUp, sm[0]);
  WithView(c, m);
  Store(c, pos, m);
}

void Trail(CameraController* c, ObjPosStatic* S) {
  Zoom(&c->trailDelay, 0.01f, 2.0f);
  // CamSetMode fills the history only when there is a source at that moment; otherwise it is made
  // here, once one exists.
  if (!c->history) {
    c->history = new TrailHistory;
    FillTrail(c, S);
  }
  TrailHistory& h = *c->history;
  const double now = g_gameClock.time;
  if (h.time[h.newest] + kTrailSpacing < now) {
    // The ring is filled backwards, from 0 to the last index, overwriting the oldest sample.
    // Counting up from newest therefore always walks back in time.
    h.newest = (h.newest + kTrailEntries - 1) % kTrailEntries;
    float t[12];
    ObjPosOpsOf(S)->ObjPosGetTransform(S, t);
    TrailHistory::Entry& e = h.entry[h.newest];
    std::memcpy(e.m, t, sizeof e.m);
    for (int i = 0; i < 3; ++i) e.p[i] = t[9 + i] - e.m[0][i] * c->sourceRadius;
    h.time[h.newest] = now;
  }
  const double T = now - c->trailDelay;
  TrailHistory::Entry e = h.entry[h.newest];
  // If even the newest sample is older than the wanted moment, it is used as it stands.
  if (h.time[h.newest] > T) {
    int newer = h.newest;
    for (int n = 1; n < kTrailEntries; ++n) {
      const int older = (h.newest + n) % kTrailEntries;
      if (h.time[older] <= T) {
        const double span = h.time[newer] - h.time[older];
        // At time 10.0 with a delay of 0.5 the wanted moment is 9.5. Between samples at 9.45 and
        // 9.55 that gives t = 0.5, halfway. The zero-span case avoids a division by zero.
        const float t = span > 0.0 ? static_cast<float>((T - h.time[older]) / span) : 0.0f;
        const TrailHistory::Entry &a = h.entry[older], &b = h.entry[newer];
        for (int i = 0; i < 3; ++i) {
          e.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
          for (int j = 0; j < 3; ++j) e.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * t;
        }
        break;
      }
      newer = older;
      e = h.entry[older];  // none old enough after all 64: the oldest
    }
  }
  // Blending matrices entry by entry leaves rows that are neither unit length nor perpendicular.
  // The forward row is kept as the reference, and up and left are rebuilt from it.
  if (Normalize(e.m[0])) {
    Cross(e.m[2], e.m[0], e.m[1]);
    Normalize(e.m[2]);
    Cross(e.m[1], e.m[2], e.m[0]);
  }
  TerrainKeepAbove(e.p, kGroundClearance);
  VelocityFromMotion(c, e.p, S);
  WithView(c, e.m);
  Store(c, e.p, e.m);
}

void Free(CameraController* c) {
  ObjPosStatic* cam = CameraPos(c);
  if (!cam) return;
  Vec pos;
  GetWorld(cam, pos);
  // The matrix stored last frame, with the view turn in it, so the camera moves along the line it
  // is looking.
  const float(*cm)[3] = ObjPosOpsOf(cam)->ObjPosGetMatrix(cam);
  const CamStickState s = PhysicsStickState();
  if (s.button2) {
    const double a = s.axis2;
    // The speed grows exponentially with the stick: 0 at rest, about 24 units per second at 0.25
    // and 196 at 0.5. The sign is turned round below, so a positive axis moves the camera
    // backwards.
    const double speed =
        a < 0 ? -4.0 * (std::pow(50.0, -a / 0.5) - 1.0) : 4.0 * (std::pow(50.0, a / 0.5) - 1.0);
    const double move = -speed * ObjectFrameStep();
    for (int i = 0; i < 3; ++i) pos[i] += static_cast<float>(cm[0][i] * move);
  }
  TerrainKeepAbove(pos, kGroundClearance);
  VelocityFromMotion(c, pos, nullptr);
  Mat m;
  // The base orientation stays as it was when the mode was chosen; turning comes from the view
  // matrix alone.
  Copy(m, c->freeMatrix);
  WithView(c, m);
  Store(c, pos, m);
}

void Cockpit(CameraController* c, ObjPosStatic* S, ObjPosStatic* T) {
  ObjPosStatic* cam = CameraPos(c);
  if (!cam) return;
  // The eye is where the source's renderer says (a tower's cab), else its place.
  Vec P;
  WorldObject* o = S->base.owner;
  if (!o || !ObjRenderGetPosition(o->components[kObjSlotRenderer], P)) GetWorld(S, P);
  TerrainKeepAbove(P, kGroundClearance);
  Vec v;
  GetVelocity(S, v);
  // The eye rides with the source, so it takes the source's velocity instead of one measured from
  // its own motion.
  ObjPosOpsOf(cam)->ObjPosSetVelocity(cam, v);
  const float(*sm)[3] = ObjPosOpsOf(S)->ObjPosGetMatrix(S);
  Mat m;
  // An object cannot be looked at from itself, so with equal ids mode 12 falls back to the plain
  // forward view.
  if (c->mode == 12 && T && c->targetId != c->sourceId) {
    Vec Q;
    GetWorld(T, Q);
    // Using the source's own up axis keeps the horizon rolling with the aircraft. The view input
    // is not applied here, because the target alone decides the direction.
    LookAt(m, P, Q, sm[2], sm[0]);
  } else {
    Copy(m, sm);
    WithView(c, m);
  }
  Store(c, P, m);
}

void Trace(CameraController* c) {
  if (!platform::TraceEnabled()) return;
  ObjPosStatic* cam = CameraPos(c);
  if (!cam) return;
  Vec p;
  GetWorld(cam, p);
  const float(*m)[3] = ObjPosOpsOf(cam)->ObjPosGetMatrix(cam);
  platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "cam",
                      "mode %d at %.2f %.2f %.2f forward %.4f %.4f %.4f", c->mode, p[0], p[1], p[2],
                      m[0][0], m[0][1], m[0][2]);
}

void Destroy(ObjComponent* component) {
  CameraController* c = Cam(component);
  ViewKeysRemove();
  delete c->history;
  // Clearing the pointer keeps CameraViewUpdate from running a controller that is about to be
  // freed.
  if (g_current == component) g_current = nullptr;
  delete c;
}

uint8_t GetModeOp(ObjComponent* c) { return CamGetMode(c); }
// Filled by position, so the entries must stay in the order in which CamOps declares them.
const CamOps kCamOps = {{Destroy, nullptr, nullptr, nullptr},
                        CamGetScale,
                        CamSetScale,
                        GetModeOp,
                        CamSetMode,
                        CamGetSource,
                        CamSetSource,
                        CamGetTarget,
                        CamSetTarget,
                        CamUpdate,
                        CamGetViewMatrix};

}  // namespace

ObjComponent* CameraControllerCreate(WorldObject* object, CameraProvider provider) {
  auto* c = new CameraController{};
  c->base.ops = &kCamOps.base;
  c->base.owner = object;
  c->scale = 1.0f;
  c->mode = 10;
  c->circleRate = 0.1f;
  c->trailDelay = 0.5f;
  c->observerZoom = 0.1f;
  c->circleAngles[1] = c->orbitAngles[1] = 0x1000;
  c->circleAngles[2] = c->orbitAngles[2] = 0x2000;
  c->chaseAngles[1] = 6;
  Identity(c->freeMatrix);
  c->provider = provider;
  for (int m = 0; m < kCamModes; ++m) {
    ViewInputRecord& r = c->viewInput[m];
    r.kind = m <= 8 ? 12 : (m == 9 || m == 12) ? 14 : 9;
    ViewInputBuildMatrix(&r);
  }
  // Points into the controller's own records, so a controller must not be copied or moved while in
  // use.
  c->viewMatrix = c->viewInput[c->mode].matrix;
  if (object) object->components[kObjSlotCamera] = &c->base;
  // Paired with ViewKeysRemove in Destroy.
  ViewKeysInstall();
  return &c->base;
}

float CamGetScale(ObjComponent* camera) { return Cam(camera)->scale; }
void CamSetScale(ObjComponent* camera, float scale) { Cam(camera)->scale = scale; }
uint8_t CamGetMode(ObjComponent* camera) { return Cam(camera)->mode; }

void CamSetMode(ObjComponent* camera, uint8_t m) {
  CameraController* c = Cam(camera);
  // Only the thirteen modes have a view-input record.
  if (m >= kCamModes) return;
  // Samples belong to one source and one stretch of time, so they are dropped even when the same
  // mode is chosen again.
  delete c->history;
  c->history = nullptr;
  c->mode = m;
  c->viewMatrix = c->viewInput[m].matrix;
  ViewInputSelect(&c->viewInput[m]);
  ObjPosStatic* S = CamGetSource(camera);
  if (S) {
    Vec P;
    GetWorld(S, P);
    switch (m) {
      case 6:
        std::memcpy(c->observerPoint, P, sizeof P);
        // The observer stands 2 units above the ground beneath where the source is now and stays
        // there as the source moves on.
        c->observerPoint[2] = GroundHeight(P) + 2.0f;
        break;
      case 7:
        c->flybyTimer = 0.0f;
        break;
      case 8:
        c->history = new TrailHistory;
        FillTrail(c, S);
        break;
      case 9:
        std::memcpy(c->observerPoint, P, sizeof P);
        // The free camera starts from the source's place and orientation; from then on Free reads
        // only the camera's own position.
        if (ObjPosStatic* cam = CameraPos(c)) ObjPosOpsOf(cam)->ObjPosSetWorld(cam, P);
        Copy(c->freeMatrix, ObjPosOpsOf(S)->ObjPosGetMatrix(S));
        break;
      default:
        break;
    }
  } else if (m == 7) {
    c->flybyTimer = 0.0f;
  }
  g_justSwitched = true;
}

ObjPosStatic* CamGetSource(ObjComponent* camera) {
  CameraController* c = Cam(camera);
  if (!c->sourceId) return nullptr;
  // Holding an id instead of a pointer lets a deleted object be noticed. The provider is then
  // asked for a replacement, with 1 for a source and 0 for a target. An id of 0 means none was
  // chosen, and the provider is not asked.
  if (WorldObject* o = ObjectFind(c->sourceId)) return ObjPos(o);
  if (!c->provider) ReportError(1, "No good obj source for camera!");
  c->sourceId = 0;
  CamSetSource(camera, c->provider(1));
  if (!c->sourceId) return nullptr;
  WorldObject* o = ObjectFind(c->sourceId);
  return o ? ObjPos(o) : nullptr;
}

ObjPosStatic* CamGetTarget(ObjComponent* camera) {
  CameraController* c = Cam(camera);
  if (!c->targetId) return nullptr;
  if (WorldObject* o = ObjectFind(c->targetId)) return ObjPos(o);
  if (!c->provider) ReportError(1, "No good obj target for camera!");
  c->targetId = 0;
  CamSetTarget(camera, c->provider(0));
  if (!c->targetId) return nullptr;
  WorldObject* o = ObjectFind(c->targetId);
  return o ? ObjPos(o) : nullptr;
}

void CamSetSource(ObjComponent* camera, ObjPosStatic* p) {
  CameraController* c = Cam(camera);
  // Distances are derived anew only for a different object, so choosing the same one keeps the
  // player's zoom. A radius of 10 gives 18, 20, 40 and 30.
  if (p && IdOf(p) != c->sourceId) {
    const float r = RadiusOf(p);
    c->orbitDistSource = 1.8f * r;
    c->circleDist = 2.0f * r;
    c->overheadHeight = 4.0f * r;
    c->chaseDist = 3.0f * r;
    c->sourceRadius = r;
  }
  c->sourceId = IdOf(p);
  // Choosing the current mode again restarts its state around the new source: the trail, the
  // observer point or the fly-by timer.
  CamSetMode(camera, c->mode);
}

void CamSetTarget(ObjComponent* camera, ObjPosStatic* p) {
  CameraController* c = Cam(camera);
  // Unlike a new source, a new target does not restart the mode or mark a switch.
  if (p && IdOf(p) != c->targetId) c->orbitDistTarget = 1.5f * RadiusOf(p);
  c->targetId = IdOf(p);
}

void CamUpdate(ObjComponent* camera) {
  CameraController* c = Cam(camera);
  // Mode 0 leaves the camera where it is, and a pending switch mark stays up.
  if (c->mode == 0) return;
  ObjPosStatic* S = CamGetSource(camera);
  ObjPosStatic* T = CamGetTarget(camera);
  int16_t d[3];
  ViewInputApply(d);
  // Every mode but the free camera places the viewer from its source.
  if (S || c->mode == 9) {
    switch (c->mode) {
      case 1:
        Orbit(c, S, T, &c->orbitDistSource, d);
        break;
      case 2:
        // Without a target, mode 2 becomes a plain orbit of the source, with the source's own
        // distance.
        if (T)
          Orbit(c, T, S, &c->orbitDistTarget, d);
        else
          Orbit(c, S, nullptr, &c->orbitDistSource, d);
        break;
      case 3:
        Circle(c, S, d);
        break;
      case 4:
        Overhead(c, S);
        break;
      case 5:
        Chase(c, S, d);
        break;
      case 6:
        Observer(c, S);
        break;
      case 7:
        FlyBy(c, S);
        break;
      case 8:
        Trail(c, S);
        break;
      case 9:
        Free(c);
        break;
      default:
        // Modes 10, 11 and 12 all end up here.
        Cockpit(c, S, T);
        break;
    }
  }
  Trace(c);
  // Lowered only after the mode function has run, since the velocity helpers read it there.
  g_justSwitched = false;
}

const float (*CamGetViewMatrix(ObjComponent* camera))[3] { return Cam(camera)->viewMatrix; }

ObjComponent* CameraCurrent() { return g_current; }
void CameraSetCurrent(ObjComponent* camera) { g_current = camera; }
void CameraViewUpdate() {
  if (ZoarViewStep()) return;
  if (g_current) CamUpdate(g_current);
}
