// Computer pilots: the steering laws that turn a steering point into stick,
// rudder and throttle (aeroplanes and helicopters), the shared throttle
// controller, target choice and pursuit with its small manoeuvre machine,
// weapon release and the reactions that are not part of pursuit (out of
// ammunition, radar search, ejection, damaged descent).
//
// How a behaviour layer (route flight, the warnings, a wingman) flies an
// aircraft: it writes into the aircraft's pilot block (AircraftData::pilot)
//   steeringPoint      the world point to fly towards,
//   steeringState      the style: 0 route or free flight, 1 low-level route,
//                      2 urgent (terrain escape, missile break), 3 combat,
//   steeringFlag and   set with the pursued target's velocity (or the route
//   steeringDirection  leg's direction) for closing on a moving point,
// then calls AiSteer once a tick. The laws act only through the aircraft's
// control record, as the player's stick does. A wingman module takes a
// target with AiSetTarget (commit) and pursues it with AiPursueTarget, or
// steers its own point with AiSteer; AiFireWeapon presses the trigger.
//
// Units are the world's: cm, cm per tick, ticks of 1/30 s; z points down.
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;
struct Stores;

// Input-function codes the computer pilot presses.
enum : int32_t {
  kAiAirbrake = 6,
  kAiGear = 7,
  kAiHatch = 9,
  kAiChaff = 11,
  kAiFlare = 12,
  kAiTargetNext = 21,
  kAiEject = 30,
  kAiFireWeapon = 43,
};

// Steering styles.
enum : int32_t { kStyleRoute = 0, kStyleLowRoute = 1, kStyleUrgent = 2, kStyleCombat = 3 };

// ---- steering laws and throttle ----
// By craft kind: the aeroplane or the helicopter law; other kinds get none.
void AiSteer(Task* aircraft);
void AiSteerPlane(Task* aircraft);
void AiSteerHelicopter(Task* aircraft);
// The throttle that holds `wanted` (cm per tick) and whether the airbrake
// is wanted; never below 0.7, reheat when far too slow.
void SpeedHoldThrottle(Task* aircraft, double wanted, double* throttle, int32_t* airbrake);
// b, or k x a with b's sign when |b / a| exceeds k (a >= 0).
double ClampSlope(double a, double b, double k);
// The laws' memory back to its start: called at set-up and when the player
// engages Level, Autopilot or Autothrottle.
void AutopilotReset(Task* aircraft);

// ---- target choice and pursuit ----
// Computer pilots only: keep or drop the target, take the best one, pursue
// it; true while fighting.
bool AiCombatStep(Task* aircraft);
bool AiMaybeDropTarget(Task* aircraft);
// The best hostile aircraft of the sensors; with commit it becomes the
// target (manoeuvre state -1, its attacker count up by one).
Task* AiSetTarget(Task* aircraft, int32_t commit);
void AiPursueTarget(Task* aircraft);
void StoresRoundCounts(const Stores* stores, int32_t* total, int32_t* missiles, int32_t* rounds);
int32_t PlaneIsLockedOn(Task* aircraft);
// The manoeuvre machine.
bool AiTailThreat(Task* aircraft, int32_t nearFlag);
void AiJinkPoint(Vec& out, Task* aircraft);
bool AiTargetInReach(Task* aircraft);
void AiOffsetApproach(const Vec& position, const Vec& point, Vec& out, int32_t state,
                      double minimumHeight);
void AiGunTrack(Task* aircraft);
void AiManoeuvreStep(Task* aircraft);
void AiManoeuvreChoose(Task* aircraft);

// ---- weapon release and threat reactions ----
// 0 nothing fired, 1 cannon, 2 missile, 3 bomb.
int32_t AiFireWeapon(Task* aircraft);
bool AiMayFire(Task* aircraft, int32_t missiles);
// The wingmen's current command for an aircraft a wingman flies (1: fire at
// my target), installed with the wingmen; null: no wingman has one.
void AiSetWingmanCommand(int32_t (*command)(Task* aircraft));
void AiUnarmedEvade(Task* aircraft);
void AiRadarSearch(Task* aircraft);
bool AiEjectCheck(Task* aircraft);
bool AiDamagedDescend(Task* aircraft);

// The `ai` trace line of a computer-flown aircraft (one a tick).
void AiTrace(Task* aircraft);
