// The path clock with its hold windows, and the predictions built on paths.
#include <algorithm>
#include <cmath>

#include "aircraft/aimodel.h"
#include "atc/path.h"

namespace {

// A cleared window starts and ends here. For t at 0 or later it ended at least 2 s before t, so
// the smoothing loop stops at it.
constexpr double kCleared = -2.0;
// Half-width in seconds of the smoothing kernel. The bare 2.0 offsets in the hold functions match
// it, so they must change together.
constexpr double kSmooth = 2.0;

double& Start(FlightPath* p, int i) { return p->holds[i]; }
double& End(FlightPath* p, int i) { return p->holds[4 + i]; }
double Start(const FlightPath* p, int i) { return p->holds[i]; }
double End(const FlightPath* p, int i) { return p->holds[4 + i]; }

// Integral from 0 to s of the kernel 1 - 3s^2 + 2|s|^3. F(1) - F(-1) = 0.5 + 0.5, so the full
// kernel has mass 1.
double F(double s) { return s - s * s * s + 0.5 * s * s * s * s * (s < 0.0 ? -1.0 : 1.0); }
// Integral of s times the same kernel. G(1) = G(-1) = 0.15, so the full kernel has no first moment
// and a steady clock is not shifted.
double G(double s) { return 0.5 * s * s - 0.75 * s * s * s * s + 0.4 * std::pow(std::fabs(s), 5.0); }

// Kernel mass and first moment of the game times [ga, gb] around t.
void Piece(double t, double ga, double gb, double* omega, double* mu) {
  const double a = std::clamp((ga - t) / kSmooth, -1.0, 1.0), b = std::clamp((gb - t) / kSmooth, -1.0, 1.0);
  if (b <= a) {
    *omega = *mu = 0.0;
    return;
  }
  *omega = F(b) - F(a);
  *mu = G(b) - G(a);
}

// Copies the oldest slots first, so no window is overwritten before it has moved. Slot 0 keeps its
// old values for the caller to replace.
void MoveDown(FlightPath* p, int from) {
  for (int i = from; i >= 1; --i) {
    Start(p, i) = Start(p, i - 1);
    End(p, i) = End(p, i - 1);
  }
}

void Push(FlightPath* p) {
  // A window that ended 2 s ago is out of the kernel's reach from now on, so losing it does not
  // disturb the smoothing.
  if (End(p, 3) <= PathNow() - 2.0) {
    MoveDown(p, 3);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (End(p, i + 1) > Start(p, i) + 0.001) {
      Start(p, i + 1) = Start(p, i);
      MoveDown(p, i);
      return;
    }
  }
  MoveDown(p, 3);
}

// Height counts three times: 100 m of vertical separation weighs as much as 300 m sideways.
Dvec Rel(const Dvec& a, const Dvec& b) { return Dvec{a.x - b.x, a.y - b.y, (a.z - b.z) * 3.0}; }
double Dot(const Dvec& a, const Dvec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Dvec At(const PathPiece& p, double t) {
  const double span = p.t1 - p.t0;
  const double f = span > 0.0 ? (t - p.t0) / span : 0.0;
  return Dvec{p.p0.x + f * (p.p1.x - p.p0.x), p.p0.y + f * (p.p1.y - p.p0.y), p.p0.z + f * (p.p1.z - p.p0.z)};
}

// The pieces of a path in game time: plain segments, or with the current
// hold window cut out as a standing piece.
struct PieceWalk {
  const FlightPath* path;
  // When false, a segment holding the window stays one stretched piece: path times 10 to 30 with a
  // hold from 20 to 50 give one piece from 10 to 60.
  bool holdAware;
  size_t seg = 0;
  int part = 0;  // within the segment holding the window start: 0 before, 1 hold, 2 after
  bool done = false;

  bool Next(PathPiece* out) {
    const auto& pts = path->points;
    const double s = path->holds[0], e = path->holds[4];
    while (!done && seg < path->segments.size()) {
      const double a = pts[seg].time, b = pts[seg + 1].time;
      // With those numbers the cut gives 10 to 20 moving, 20 to 50 standing and 50 to 60 moving,
      // one piece per call.
      if (holdAware && s > a && s < b) {
        const Dvec h = PathPositionExact(path, s);
        if (part == 0) {
          part = 1;
          *out = PathPiece{pts[seg].p, h, PathToGameTime(path, a), s};
          return true;
        }
        if (part == 1) {
          part = 2;
          // A hold that ends more than 2 s ahead also ends the walk, so no motion after it is
          // predicted.
          if (e > PathNow() + 2.0) done = true;
          *out = PathPiece{h, h, s, e};
          return true;
        }
        part = 0;
        ++seg;
        *out = PathPiece{h, pts[seg].p, e, PathToGameTime(path, b)};
        return true;
      }
      if (holdAware && seg == 0 && part == 0 && s <= a && e > s) {
        part = 3;
        if (e > PathNow()) {
          if (e > PathNow() + 2.0) done = true;
          *out = PathPiece{pts[0].p, pts[0].p, s, e};
          return true;
        }
      }
      // After a hold that began before the path, the first piece starts at its end.
      const double from = part == 3 && seg == 0 ? e : PathToGameTime(path, a);
      *out = PathPiece{pts[seg].p, pts[seg + 1].p, from, PathToGameTime(path, b)};
      ++seg;
      part = 0;
      return true;
    }
    return false;
  }
};

}  // namespace

void PathHoldClear(FlightPath* path) {
  for (double& h : path->holds) h = kCleared;
}

void PathShiftTimes(FlightPath* path, double seconds) {
  for (PathPoint& p : path->points) p.time += seconds;
  for (PathMark& m : path->marks) m.time += seconds;
}

void PathHoldSet(FlightPath* path, double start, double end) {
  const double now = PathNow(), g = now + 2.0;
  // The current window is emptied if it starts more than 2 s ahead, else cut to end by then.
  // Nothing within the kernel's reach of the present changes, so the smoothed clock does not jump.
  // This happens even if the new request proves empty.
  if (Start(path, 0) > g) {
    End(path, 0) = Start(path, 0);
  } else if (End(path, 0) > g) {
    End(path, 0) = g;
  }
  // A late request keeps its length: at now = 100, 95 to 160 becomes 102 to 167. A running hold
  // just cut to 102 is then extended to 167 below; the equality test is exact because both sides
  // are the same sum.
  if (start < now + 2.0) {
    end += now + 2.0 - start;
    start = now + 2.0;
  }
  if (!(end > start)) return;
  if (start == End(path, 0)) {
    End(path, 0) = end;
    return;
  }
  const double length = End(path, 0) - Start(path, 0);
  if (length > 0.0) {
    // PathToGameTime applies slot 0 alone, so the old window's length must go into the stored
    // times before that slot is reused.
    PathShiftTimes(path, length);
    Push(path);
  }
  Start(path, 0) = start;
  End(path, 0) = end;
}

void PathHoldEndIn(FlightPath* path) { End(path, 0) = PathNow() + 3600.0; }
bool PathIsHolding(const FlightPath* path) { return End(path, 0) > PathNow(); }
double PathHoldStartBefore(const FlightPath* path) {
  return End(path, 0) != Start(path, 0) ? Start(path, 0) - 2.0 : 0.0;
}
double PathHoldEndAfter(const FlightPath* path) { return End(path, 0) != Start(path, 0) ? End(path, 0) + 2.0 : 0.0; }

// With a hold from 20 to 50, path time 20 stays 20 and 25 becomes 55. PathFromGameTime goes back:
// 55 gives 25, and the whole window gives 20.
double PathToGameTime(const FlightPath* path, double t) {
  const double s = Start(path, 0), e = End(path, 0);
  return t <= s ? t : t + (e - s);
}

double PathFromGameTime(const FlightPath* path, double t) {
  const double s = Start(path, 0), e = End(path, 0);
  if (t <= s) return t;
  if (t <= e) return s;
  return t - (e - s);
}

// The seconds are time under way, so the rest of a hold is added: with the hold from 20 to 50,
// game time 40 plus 5 s is path time 25, thus 55.
double PathTimeAfter(const FlightPath* path, double t, double seconds) {
  const double s = Start(path, 0), e = End(path, 0);
  const double sum = PathFromGameTime(path, t) + seconds;
  return sum > s ? sum + (e - s) : sum;
}

// Averages the path time over the 4 s around game time t, taking the windows newest first. At the
// start of a long, isolated hold the result is 0.3 s short of the stop, so motion eases to a halt
// over the next 2 s.
double PathHoldSmoothTime(const FlightPath* path, double t) {
  double sum = 0.0, omega, mu;
  auto linear = [&](double ga, double gb, double offset) {  // c(g) = g + offset
    Piece(t, ga, gb, &omega, &mu);
    sum += omega * (t + offset) + kSmooth * mu;
  };
  auto still = [&](double ga, double gb, double value) {
    Piece(t, ga, gb, &omega, &mu);
    sum += omega * value;
  };
  const double big = 1e300;
  double upper = big, offset = -(End(path, 0) - Start(path, 0));
  for (int k = 0; k < 4; ++k) {
    const double s = Start(path, k), e = End(path, k);
    if (e <= t - kSmooth) break;
    linear(e, upper, offset);
    if (k == 0) {
      still(s, e, s);
      offset = 0.0;
    } else {
      // The stored times were moved by this window's length when it left slot 0, so its stop now
      // lies at path time e plus the offsets of newer windows, not at s.
      still(s, e, e + offset);
      offset += e - s;
    }
    upper = s;
  }
  linear(-big, upper, offset);
  return sum;
}

// The slope of PathHoldSmoothTime: 1 under way, 0 deep inside a hold, 0.5 at the edge of a long
// one.
double PathHoldMovingFraction(const FlightPath* path, double t) {
  double still = 0.0, omega, mu;
  for (int k = 0; k < 4; ++k) {
    if (End(path, k) <= t - kSmooth) continue;
    Piece(t, Start(path, k), End(path, k), &omega, &mu);
    still += omega;
  }
  return 1.0 - still;
}

// Takes relative positions at both ends of a linear motion and returns the fraction at which the
// separation first falls to d, or -1 if it does not. From (-10, 3, 0) to (10, 3, 0) with d = 5,
// the nearest point lies 10 along, half the chord is 4, and entry is at (10 - 4) / 20 = 0.3.
double ClosestApproachEntry(const Dvec& s0, const Dvec& e0, double d) {
  const Dvec s{s0.x, s0.y, s0.z * 3.0}, e{e0.x, e0.y, e0.z * 3.0};
  const Dvec m{e.x - s.x, e.y - s.y, e.z - s.z};
  const double len = std::sqrt(Dot(m, m));
  if (len <= 0.0001) return std::sqrt(Dot(s, s)) < d ? 0.0 : -1.0;
  const Dvec u{m.x / len, m.y / len, m.z / len};
  const double p = -Dot(s, u);
  const double pc = std::clamp(p, 0.0, len);
  const Dvec c{s.x + pc / len * m.x, s.y + pc / len * m.y, s.z + pc / len * m.z};
  if (Dot(c, c) > d * d) return -1.0;
  // The chord is centred on the unclamped nearest point, which may lie beyond the end of the
  // motion.
  const Dvec cu{s.x + p / len * m.x, s.y + p / len * m.y, s.z + p / len * m.z};
  return std::max(0.0, (p - std::sqrt(std::max(0.0, d * d - Dot(cu, cu)))) / len);
}

bool WithinDistance(const Dvec& s0, const Dvec& e0, double d) {
  const Dvec s{s0.x, s0.y, s0.z * 3.0}, e{e0.x, e0.y, e0.z * 3.0};
  const Dvec m{e.x - s.x, e.y - s.y, e.z - s.z};
  const double l2 = Dot(m, m);
  const double f = l2 > 0.0 ? std::clamp(-Dot(s, m) / l2, 0.0, 1.0) : 0.0;
  const Dvec c{s.x + f * m.x, s.y + f * m.y, s.z + f * m.z};
  return Dot(c, c) <= d * d;
}

bool SegmentPassesNear(const Dvec& a, const Dvec& b, const Dvec& point, double d) {
  return WithinDistance(Dvec{a.x - point.x, a.y - point.y, a.z - point.z},
                        Dvec{b.x - point.x, b.y - point.y, b.z - point.z}, d);
}

bool PathPieceConflict(const PathPiece& a, const PathPiece& b, double d, double* time) {
  const double t0 = std::max(a.t0, b.t0), t1 = std::min(a.t1, b.t1);
  if (t1 < t0) return false;
  const Dvec ra0 = At(a, t0), rb0 = At(b, t0), ra1 = At(a, t1), rb1 = At(b, t1);
  const Dvec s{ra0.x - rb0.x, ra0.y - rb0.y, ra0.z - rb0.z}, e{ra1.x - rb1.x, ra1.y - rb1.y, ra1.z - rb1.z};
  if (!time) return WithinDistance(s, e, d);
  const double f = ClosestApproachEntry(s, e, d);
  if (f < 0.0) return false;
  *time = (1.0 - f) * t0 + f * t1;
  return true;
}

bool PathsConflict(const FlightPath* a, const FlightPath* b, double d, bool holdOnly, double* time) {
  const double horizon = PathNow() + 1800.0;
  const bool bHolding = PathIsHolding(b);
  if (!bHolding && holdOnly) return false;
  PieceWalk wa{a, false};
  PieceWalk wb{b, bHolding};
  PathPiece pa, pb;
  bool haveB = wb.Next(&pb);
  // The time is read as well as written: pieces of a that start after the incoming value are
  // ignored, so the caller must initialise it.
  const double limit = time ? *time : 1e300;
  while (haveB && wa.Next(&pa)) {
    if (pa.t0 >= horizon || pa.t0 > limit) break;
    if (!(pa.t1 > pa.t0)) continue;
    while (haveB && pb.t1 < pa.t0) haveB = wb.Next(&pb);
    while (haveB && pb.t0 <= pa.t1) {
      if (pb.t1 > pb.t0 && PathPieceConflict(pa, pb, d, time)) return true;
      if (pb.t1 > pa.t1) break;  // stays current for A's next piece
      haveB = wb.Next(&pb);
    }
  }
  return false;
}

bool PathsConflictAny(const FlightPath* a, const FlightPath* b, double d, bool holdOnly) {
  return PathsConflict(a, b, d, holdOnly, nullptr);
}

double ClosestApproach(const FlightPath* a, const FlightPath* b, double d) {
  double t = 1e300;
  if (!PathsConflict(a, b, d, false, &t)) return 1e100;
  const uint32_t word = PathSegmentWordAt(a, t);
  if (word == 0) return t;
  const double now = PathNow();
  const double rate = AiModelTurnRate(word, +1);
  if (!(rate > 0.0)) return t;
  const double turn = 90.0 / rate;
  double back = 0.0;
  for (int guard = 0; guard < 1000; ++guard) {
    const Dvec pa = PathPositionAt(a, t), pb = PathPositionAt(b, t);
    const Dvec va = PathVelocityAt(a, t), vb = PathVelocityAt(b, t);
    const Dvec rp = Rel(pa, pb), rv = Rel(va, vb);
    const double speed = std::sqrt(Dot(rv, rv));
    if (speed < 1.0) return now + 0.1;
    const double along = Dot(rp, rv) / speed;
    const double miss = std::sqrt(std::max(0.0, Dot(rp, rp) - along * along));
    // The lead wanted before the conflict shrinks with the miss distance: at 3 degrees per second
    // a quarter turn takes 30 s, and a miss of half d asks for 15 s. Earlier rounds have already
    // taken back off t, and the loop ends once no more is wanted.
    const double step = (1.0 - miss / d) * turn - back;
    if (!(step > 0.0)) break;
    back += step;
    t -= step;
    if (t < now) return now;
  }
  return t;
}

double PathTimeToClose(const FlightPath* a, const FlightPath* b, double t, double margin) {
  const Dvec pa = PathPositionExact(a, t), pb = PathPositionExact(b, t);
  const PathSegment* first = PathFirstSegment(b);
  // Only the speed of b's first segment counts, and height is not weighted here. PathTimeAfter
  // adds the wait of a hold met on the way.
  const double v = first ? PathSegSpeed(*first) : 0.0;
  const double dist = std::sqrt((pa.x - pb.x) * (pa.x - pb.x) + (pa.y - pb.y) * (pa.y - pb.y) + (pa.z - pb.z) * (pa.z - pb.z));
  if (!(v > 0.0)) return 1e100;
  return PathTimeAfter(b, t, (dist + margin) / v);
}
