// The aircraft's sensors: what the aircraft's tick and its control functions
// call to scan, prune, switch and step the radar, the second sensor, the
// ground-target lists, the datalink and the radar warning of an aircraft
// record. (This part reads the aircraft record only; it links below the
// aircraft module, which calls in here.)
#pragma once
#include <cstdint>

struct Task;
struct AircraftData;
struct TaskUpdateMessage;

// The sensors' share of an aircraft's set-up.
void PlaneSensorsInit(AircraftData* data);
// The sensors' share of an aircraft's tick: the ground lists, the lock at
// tick start, both sensors, the datalink and the radar warning; the `sensor`
// trace line of the local player's aircraft.
void PlaneSensorsTick(Task* task);
void RadarSwitch(Task* task, int32_t on);
void RadarSelectTarget(Task* task, int32_t step);
void RadarRangeStep(Task* task, int32_t step);
void RadarModeStep(Task* task);
void GroundSensorModeStep(Task* task, int32_t step);
// list: 0 mission targets, 1 vehicles, 2 stations.
void GroundListSelect(Task* task, int32_t list, int32_t step);
// The aircraft's radar paints and lock messages (task updates of kinds 4 and 5).
void PlaneSensorEvent(Task* task, const TaskUpdateMessage* message);
// Puts the aircraft's sensor events into the aircraft's LocalEvent. Called once by the program.
void PlaneSensorsInstall();
// The `sensor` trace line of an aircraft.
void PlaneSensorsTrace(const Task* task);
// Where the pilot looks: the head's turn in the virtual cockpit views, else
// the aircraft's own orientation.
struct Matrix;
void PlaneHeadOrientation(Task* task, Matrix& out);
