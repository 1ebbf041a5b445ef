/*
 * Builds segments, derives their duration and still-air displacement, reshapes them for wind,
 * climb or splitting, and samples position, velocity and attitude along them. Each function
 * switches on the segment's kind, and most speeds and rates are looked up from its phase word at
 * every call, so changing the word changes duration and displacement too. Clock and wind come
 * through two shared function pointers, which PathEnvSet must install before segments that depend
 * on wind are built. The samplers also need the joints and times at both ends, since a segment
 * does not know where it lies.
 */
#include "atc/pathseg.h"

#include <algorithm>
#include <cmath>

#include "aircraft/aimodel.h"

namespace {

constexpr double kDeg = 57.29577951308232;
double (*g_now)() = nullptr;
void (*g_wind)(PathWind*) = nullptr;

double Rad(double d) { return d / kDeg; }

// asin whose argument may leave [-1, 1] once the wind reaches the speed:
// the crab then stops at 90 degrees instead of becoming NaN.
double AsinClamped(double x) {
  // std::clamp passes a NaN through, so it has to be caught first.
  if (std::isnan(x)) return 0.0;
  return std::asin(std::clamp(x, -1.0, 1.0));
}

// sin(a) * u / v with a speed of 0 or less read as an overwhelming wind.
double CrabRatio(double sinA, double u, double v) {
  if (v > 0.0) return sinA * u / v;
  return sinA > 0.0 ? 1.0 : sinA < 0.0 ? -1.0 : 0.0;
}

double TurnRateRad(uint32_t word) { return Rad(AiModelTurnRate(word, +1)); }

}  // namespace

void PathEnvSet(double (*now)(), void (*wind)(PathWind* out)) {
  g_now = now;
  g_wind = wind;
}

double PathNow() { return g_now ? g_now() : 0.0; }

PathWind PathWindNow() {
  PathWind w;
  if (g_wind) g_wind(&w);
  return w;
}

PathSegment PathSegStraight(double heading, double duration, uint32_t word) {
  PathSegment s;
  s.kind = kSegStraight;
  s.word = word;
  s.heading = heading;
  s.duration = duration;
  return s;
}

PathSegment PathSegTurn(double startHeading, double endHeading, uint32_t word) {
  PathSegment s;
  s.kind = kSegTurn;
  s.word = word;
  s.start = startHeading;
  s.end = endHeading;
  return s;
}

PathSegment PathSegSpeedChange(double heading, double startSpeed, double endSpeed, int32_t model) {
  const PathWind w = PathWindNow();
  const double along = w.speed * std::cos(Rad(w.from - heading));
  // The negative placeholders must be resolved before the comparison below, which picks between
  // speeding up and slowing down.
  if (startSpeed < 0.0) startSpeed = AiModelEntryPhaseSpeed(model, 9) + along;
  if (endSpeed < 0.0) endSpeed = AiModelEntryPhaseSpeed(model, 8) + along;
  PathSegment s;
  s.kind = kSegSpeedChange;
  s.heading = heading;
  s.vs = startSpeed;
  s.ve = endSpeed;
  const uint32_t base = static_cast<uint32_t>(model) << 8;
  s.word = startSpeed >= endSpeed ? base + 11 : base + 10;
  s.accel = startSpeed >= endSpeed ? AiModelDeceleration(s.word) : AiModelAcceleration(s.word);
  return s;
}

PathSegment PathSegSlow() {
  PathSegment s;
  s.kind = kSegSlow;
  return s;
}

PathSegment PathSegFast() {
  PathSegment s;
  s.kind = kSegFast;
  return s;
}

bool PathSegIsStraight(const PathSegment& s) { return s.kind == kSegStraight; }

double PathSegHeading(const PathSegment& s) {
  switch (s.kind) {
    case kSegStraight:
    case kSegSpeedChange: return s.heading;
    case kSegTurn: return s.end;
    // Taxi legs carry no heading; their direction comes from the joints, as in PathSegAttitudeAt.
    default: return -1.0;
  }
}

double PathSegSpeed(const PathSegment& s) {
  switch (s.kind) {
    case kSegStraight:
    case kSegTurn: return AiModelPhaseSpeed(s.word);
    case kSegSpeedChange: return s.ve;
    case kSegSlow: return 5.08;
    case kSegFast: return 10.16;
    default: return 0.0;
  }
}

double PathSegDuration(const PathSegment& s) {
  switch (s.kind) {
    case kSegStraight: return s.duration;
    case kSegTurn: {
      const double rate = AiModelTurnRate(s.word, +1);
      // A model that cannot turn turns at once rather than never.
      return rate > 0.0 ? std::fabs(s.end - s.start) / rate : 0.0;
    }
    // Constant acceleration: from 0 to 60 m/s at 2 m/s^2 takes 30 s, and PathSegDisplacement then
    // gives 0.5 * 2 * 30^2 = 900 m.
    case kSegSpeedChange: return s.accel != 0.0 ? (s.ve - s.vs) / s.accel : 0.0;
    default: return -1.0;
  }
}

void PathSegDisplacement(const PathSegment& s, PathDisp* out) {
  *out = PathDisp{};
  switch (s.kind) {
    case kSegStraight: {
      const double v = AiModelPhaseSpeed(s.word), w = AiModelVerticalRate(s.word);
      const double h = Rad(s.heading);
      // A straight of duration 0 reports one second of motion, in effect its velocity.
      // PathSegSetDuration therefore stores 1e-20 instead of 0, so that an emptied segment really
      // moves almost nothing.
      const double t = s.duration == 0.0 ? 1.0 : s.duration;
      *out = PathDisp{v * std::sin(h) * t, v * std::cos(h) * t, w * t, t};
      break;
    }
    case kSegTurn: {
      const double rate = TurnRateRad(s.word);
      const double t = PathSegDuration(s);
      if (rate <= 0.0) {
        out->duration = t;
        break;
      }
      const double r = AiModelPhaseSpeed(s.word) / rate;
      // Direction from the turn's centre to the aircraft, relative to its heading: to the left in
      // a right turn. Turning from 0 to 90 with r = 1000 gives dx = 1000 * (0 + 1) and dy = 1000 *
      // (1 - 0), so 1000 m each way.
      const double side = s.end > s.start ? -90.0 : 90.0;
      out->dx = r * (std::sin(Rad(s.end + side)) - std::sin(Rad(s.start + side)));
      out->dy = r * (std::cos(Rad(s.end + side)) - std::cos(Rad(s.start + side)));
      out->dz = AiModelVerticalRate(s.word) * t;
      out->duration = t;
      break;
    }
    case kSegSpeedChange: {
      const double t = PathSegDuration(s);
      const double d = 0.5 * s.accel * t * t + s.vs * t;
      out->dx = d * std::sin(Rad(s.heading));
      out->dy = d * std::cos(Rad(s.heading));
      break;
    }
    default: break;
  }
}

void PathSegSetDuration(PathSegment* s, double t) {
  if (s->kind == kSegStraight) s->duration = t <= 0.0 ? 1e-20 : t;
}

uint32_t AiPathSegmentFlags(const PathSegment& s) { return s.kind == kSegSlow || s.kind == kSegFast ? 0 : s.word; }

// A track of 0 at 20 m/s with 10 m/s of wind from 90 gives asin(0.5), so a heading of 30.
double PathWindCorrectedHeading(double track, double speed) {
  const PathWind w = PathWindNow();
  return track + kDeg * AsinClamped(CrabRatio(std::sin(Rad(w.from - track)), w.speed, speed));
}

bool PathSegWindCorrect(PathSegment* s) {
  if (s->kind != kSegStraight) return false;
  const PathWind w = PathWindNow();
  const double v = AiModelPhaseSpeed(s->word), h = s->heading;
  const double c = kDeg * AsinClamped(CrabRatio(std::sin(Rad(w.from - h)), w.speed, v));
  // With no duration to scale, only the heading is corrected. The fields are written after the
  // refusal below, which is why a refused segment stays unchanged.
  if (s->duration > 0.0) {
    const double div = w.speed * std::cos(Rad(w.from - h)) + v * std::cos(Rad(c));
    // No positive duration comes out of a divisor at or below 0: refuse.
    if (!(div > 0.0)) return false;
    s->duration *= v / div;
  }
  s->heading = h + c;
  return true;
}

// The full copy comes first because each case reads the original end values from rest. A turn from
// 0 to 80 cut at 0.25 becomes 0 to 20 and 20 to 80. Speed changes linearly in time, so both parts
// of a speed change keep the same acceleration.
void PathSegSplit(PathSegment* s, PathSegment* rest, double f) {
  *rest = *s;
  switch (s->kind) {
    case kSegStraight:
      s->duration = f * rest->duration;
      rest->duration -= s->duration;
      break;
    case kSegTurn:
      s->end = rest->start = rest->start + f * (rest->end - rest->start);
      break;
    case kSegSpeedChange:
      s->ve = rest->vs = s->vs * (1.0 - f) + f * rest->ve;
      break;
    default: break;
  }
}

// Returns the fraction of the segment needed to finish the climb, 1 when all of it is used or its
// rate cannot change, and 0 for kinds that cannot climb. With 300 m to go and 10 m/s gained, a 60
// s segment returns 30 / 60 = 0.5 and is left unchanged for the caller to split. A 20 s one takes
// the climbing word and leaves 100 m.
double PathSegApplyClimb(PathSegment* s, double* remaining) {
  if (s->kind != kSegStraight && s->kind != kSegTurn) return 0.0;
  const int32_t dir = *remaining > 0.0 ? 1 : *remaining < 0.0 ? -1 : 0;
  const uint32_t word = AiPhaseWordSetVertical(s->word, dir);
  const double extra = AiModelVerticalRate(word) - AiModelVerticalRate(s->word);
  if (extra == 0.0) return 1.0;
  const double duration = PathSegDuration(*s);
  const double need = *remaining / extra;
  // The 0.1 s margin avoids splitting off a sliver at the end. A negative need means the rate
  // would change the wrong way.
  if (need >= 0.0 && need <= duration - 0.1 && duration > 0.0) return need / duration;
  s->word = word;
  *remaining -= extra * duration;
  return 1.0;
}

Dvec PathSegPositionAt(const PathSegment& s, const Dvec& p0, const Dvec& p1, double t0, double t, double t1) {
  const double span = t1 - t0;
  const double f = span != 0.0 ? (t - t0) / span : 0.0;
  if (s.kind == kSegTurn) {
    // Cuts the turn short at f to stay on the arc; interpolating between the joints would follow
    // the chord. Its displacement is for still air, so the drift since t0 is added.
    PathSegment part = s;
    part.end = s.start + f * (s.end - s.start);
    PathDisp d;
    PathSegDisplacement(part, &d);
    const PathWind w = PathWindNow();
    // Height follows the joints, which the climb builders may have raised.
    return Dvec{p0.x + d.dx + w.x * (t - t0), p0.y + d.dy + w.y * (t - t0), p0.z + f * (p1.z - p0.z)};
  }
  double g = f;
  if (s.kind == kSegSpeedChange) {
    const double sum = s.vs + s.ve;
    const double k = sum != 0.0 ? s.vs / sum : 0.0;
    g = (1.0 - k) * f * f + k * f;
  }
  return Dvec{p0.x + g * (p1.x - p0.x), p0.y + g * (p1.y - p0.y), p0.z + g * (p1.z - p0.z)};
}

Dvec PathSegVelocityAt(const PathSegment& s, const Dvec& p0, const Dvec& p1, double t0, double t, double t1) {
  const double span = t1 - t0;
  if (span == 0.0) return Dvec{0.0, 0.0, 0.0};
  const double f = (t - t0) / span;
  if (s.kind == kSegTurn) {
    const double rate = TurnRateRad(s.word);
    // A model that cannot turn has no arc to follow, which leaves only the wind's drift.
    const double v = rate > 0.0 ? AiModelPhaseSpeed(s.word) : 0.0;
    const double h = Rad(s.start + f * (s.end - s.start));
    const PathWind w = PathWindNow();
    return Dvec{v * std::sin(h) + w.x, v * std::cos(h) + w.y, (p1.z - p0.z) / span};
  }
  double scale = 1.0;
  if (s.kind == kSegSpeedChange) {
    const double sum = s.vs + s.ve;
    const double k = sum != 0.0 ? s.vs / sum : 0.0;
    scale = k + 2.0 * f * (1.0 - k);
  }
  return Dvec{(p1.x - p0.x) / span * scale, (p1.y - p0.y) / span * scale, (p1.z - p0.z) / span * scale};
}

void PathSegAttitudeAt(const PathSegment& s, const Dvec& p0, const Dvec& p1, double t0, double t, double t1,
                       double out[3], double* prevHeading) {
  const double span = t1 - t0;
  const double f = span != 0.0 ? (t - t0) / span : 0.0;
  double bank = 0.0, pitch = 0.0, heading = 0.0;
  switch (s.kind) {
    case kSegStraight:
      pitch = -AiModelPitchAngle(s.word, 0);
      // Compass degrees run clockwise from north, the result counterclockwise from east: north, 0,
      // becomes 90.
      heading = 90.0 - s.heading;
      break;
    case kSegTurn: {
      const int32_t sign = s.end > s.start ? 1 : s.end < s.start ? -1 : 0;
      bank = AiModelBankAngle(s.word, sign);
      pitch = -AiModelPitchAngle(s.word, sign);
      heading = 90.0 - (s.start + f * (s.end - s.start));
      break;
    }
    case kSegSpeedChange:
      pitch = AiModelPitchAngle(s.word, 0);
      heading = 90.0 - s.heading;
      break;
    default: heading = 90.0 - kDeg * std::atan2(p1.x - p0.x, p1.y - p0.y); break;
  }
  if (std::isfinite(heading) && std::isfinite(*prevHeading)) {
    // Takes the shorter way round from the last heading: after 350, a heading of -5 becomes 355,
    // so interpolation does not spin through a full circle. A previous heading that is not finite
    // starts afresh.
    heading = *prevHeading + std::remainder(heading - *prevHeading, 360.0);
  }
  *prevHeading = heading;
  out[0] = bank;
  out[1] = pitch;
  out[2] = heading;
}

double PathSegPhaseFlagAt(const PathSegment& s) {
  // Taxi legs have no phase word to look up, so they get a fixed value here and in PathSegPowerAt.
  return s.kind == kSegSlow || s.kind == kSegFast ? 1.0 : AiModelPhaseFlag(s.word);
}

double PathSegPowerAt(const PathSegment& s) {
  return s.kind == kSegSlow || s.kind == kSegFast ? 500.0 : AiModelPhasePower(s.word);
}
