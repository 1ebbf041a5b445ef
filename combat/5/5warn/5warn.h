// In-flight warnings and automatic defences, once a tick after an aircraft's
// controls are filled: a missile homing on it (spoken warning and beep for
// the player, decoys and a break turn for computer pilots), damage and fuel
// calls for the player, and the computer pilot's threat reactions.
#pragma once
#include <cstdint>

struct Task;
struct AircraftData;

void WarningsUpdate(Task* aircraft);
// Distance to the nearest weapon homing on the aircraft, 0 when none.
double WarnIncomingRange(Task* aircraft);
bool WarnDecoy(Task* aircraft, double distance);
bool WarnDefenceTurn(Task* aircraft, double distance);
bool WarnIncomingMissile(Task* aircraft, double distance);
void WarnDamageCall(Task* aircraft);
// True when the aircraft took damage since its last damage warning (any
// aircraft; the wingmen cry out on it). A repair lowers the mark again.
bool WarnDamage(Task* aircraft);
void WarnBingoCall(Task* aircraft);
double PlaneTotalDamage(const AircraftData* data);
// True when the fuel lasts fewer ticks than `ticks`.
bool PlaneFuelBelow(Task* aircraft, double ticks);
// The bingo call's timer back to 0 (with the autopilot's reset).
void WarnBingoTimerReset();
// The program-wide call timers and the last damage back to 0. For tests.
void WarningsReset();
