// The rigid body every aircraft carries: forces and torques accumulated in
// body axes during a tick, integrated into the task's velocity, position and
// orientation, and the pilot's g load with the black-out and red-out levels.
// Units: cm, ticks of 1/30 s; world z points down; body x side, y up, z forward;
// spin in pi/2048 radian per tick. Main thread only.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0task/0task.h"

constexpr double kSimGravity = 1.088888888888889;  // cm per tick squared, along +z

struct SimBody {
  double mass;
  double inverseMass;
  double gyrationX, gyrationY, gyrationZ;
  double inverseInertiaX, inverseInertiaY, inverseInertiaZ;
  double spinX, spinY, spinZ;
  double density;
  double thrustFactor;
  double stallSpeed, zeroLiftSpeed;
  Vec accel;           // this tick, body axes
  int32_t headValid, headVelValid;
  Vec headOffset;      // the pilot's head, body axes
  Vec headPrevPos;
  Vec headPrevVel;
  Vec feltAccel;       // gravity removed, body axes, x 0.005
  Vec rawAccel;        // body axes, x 0.005
  double gLoad;
  double redout;       // 0 .. 1.5
  double blackout;     // 0 .. 3.0
  int32_t forcesOn;    // 0: every force is ignored
};

// One flat aerodynamic surface, built by the force models.
struct SimSurface {
  Vec point;   // body axes, cm
  Vec normal;  // body axes, unit
  double coefficient;
};

// A contact response as the contact step hands it over: the point and the
// force first (body axes), then what only the contact step reads.
struct SimContactRecord {
  Vec point;
  Vec response;
  Vec normal;
  int32_t objectContact;
  const void* surface;
};

void SimBodyInit(SimBody* body);
void SimResetGTracking(SimBody* body);
void SimClearForces(SimBody* body);
void SimApplyForce(SimBody* body, const Vec& force);
void SimApplyForceAt(SimBody* body, const Vec& point, const Vec& force, int32_t contactLever);
void SimApplyContact(SimBody* body, const SimContactRecord* contact, int32_t contactLever);
void SimApplyGravity(const Task* task, SimBody* body, double mass);
void SimSurfaceForce(SimBody* body, const SimSurface* surface, const Vec& air, double airspeed,
                     const Vec& offset);
// The torque one force component adds about one axis.
double SimTorqueTerm(double a, double b, double gyration, double inverseInertia,
                     int32_t contactLever);
void SimIntegrate(Task* task, SimBody* body);
void SimTrackGLoad(SimBody* body, const Task* task);

// The keyboard the integration asks about its hidden fast-travel keys (Control
// with Z and K, nothing else held); installed by the keyboard module. Null:
// never held.
struct SimKeyboard {
  int32_t (*keyDown)(int32_t code);
  int32_t (*keysDownCount)();
};
void SimSetKeyboard(const SimKeyboard* keyboard);
