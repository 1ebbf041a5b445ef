// Path segments: one piece of motion in the air mass (a straight run, a turn,
// a speed change along the runway, a taxi leg between two points). A segment
// knows its duration and its still-air displacement; the flight path adds the
// wind drift and keeps the times. Speeds and rates come from the segment's
// phase word (bits 0-3 phase, 4-5 vertical direction, 8-15 model).
#pragma once
#include <cstdint>

#include "aircraft/dvec.h"

enum : int16_t {
  kSegStraight = 1,
  kSegTurn = 2,
  kSegSpeedChange = 3,
  kSegSlow = 4,  // taxi leg at 5.08 m/s
  kSegFast = 5,  // taxi leg at 10.16 m/s
};

struct PathSegment {
  int16_t kind = kSegStraight;
  uint32_t word = 0;
  double heading = 0.0;   // straight and speed change, compass degrees
  double duration = 0.0;  // straight, seconds
  double start = 0.0;     // turn: start heading (not wrapped)
  double end = 0.0;       // turn: end heading; right when greater than start
  double vs = 0.0, ve = 0.0;  // speed change, m/s
  double accel = 0.0;         // speed change, m/s^2 (negative when slowing)
};

// What a segment moves in still air.
struct PathDisp {
  double dx = 0.0, dy = 0.0, dz = 0.0;
  double duration = 0.0;
};

// The flight's wind as the paths see it: the velocity of the air (m/s,
// horizontal), the direction it blows from (compass degrees) and its speed.
struct PathWind {
  double x = 0.0, y = 0.0;
  double from = 0.0, speed = 0.0;
};

// Where the paths read "now" and the wind. Without a source the clock is 0
// and the air still; PathUseWorld (pathworld.cpp) installs the game clock and
// the flight's weather.
void PathEnvSet(double (*now)(), void (*wind)(PathWind* out));
double PathNow();
PathWind PathWindNow();
void PathUseWorld();

PathSegment PathSegStraight(double heading, double duration, uint32_t word);
PathSegment PathSegTurn(double startHeading, double endHeading, uint32_t word);
// A negative start speed means the model's touchdown speed (phase 9), a
// negative end speed its lift-off speed (phase 8), each with the wind
// component along the heading added.
PathSegment PathSegSpeedChange(double heading, double startSpeed, double endSpeed, int32_t model);
PathSegment PathSegSlow();
PathSegment PathSegFast();

bool PathSegIsStraight(const PathSegment& s);
double PathSegHeading(const PathSegment& s);
double PathSegSpeed(const PathSegment& s);
double PathSegDuration(const PathSegment& s);
void PathSegDisplacement(const PathSegment& s, PathDisp* out);
void PathSegSetDuration(PathSegment* s, double t);
// The phase word, 0 for the taxi legs.
uint32_t AiPathSegmentFlags(const PathSegment& s);

// The heading that makes good a track in the wind. A wind at or above the
// speed asks for more than a 90-degree crab: the crab stops at 90 degrees.
double PathWindCorrectedHeading(double track, double speed);
// Turns a straight segment into the wind; false (and the segment unchanged)
// when the wind leaves no positive duration.
bool PathSegWindCorrect(PathSegment* s);
// Cuts s at fraction f of its time: s keeps the first part, *rest gets the
// remainder.
void PathSegSplit(PathSegment* s, PathSegment* rest, double f);
// Lets a straight or turn climb (or descend) toward *remaining metres; see
// the path's climb builders for the use of the result.
double PathSegApplyClimb(PathSegment* s, double* remaining);

// Samplers, for a segment from p0 (time t0) to p1 (time t1) at time t.
Dvec PathSegPositionAt(const PathSegment& s, const Dvec& p0, const Dvec& p1, double t0, double t, double t1);
Dvec PathSegVelocityAt(const PathSegment& s, const Dvec& p0, const Dvec& p1, double t0, double t, double t1);
// Bank, pitch and heading (degrees, the heading as a mathematical angle,
// brought within 180 degrees of *prevHeading, which is updated).
void PathSegAttitudeAt(const PathSegment& s, const Dvec& p0, const Dvec& p1, double t0, double t, double t1,
                       double out[3], double* prevHeading);
double PathSegPhaseFlagAt(const PathSegment& s);
double PathSegPowerAt(const PathSegment& s);
