// The avionics: the player aircraft's device component (slot 10). It measures
// what the panel shows (airspeed, altitude, heading, slip, engine and fuel
// values), keeps the radios, the two panel clocks and switches, and the
// electrical failure record.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "aircraft/acmodel.h"
#include "world/objects.h"

struct ComRadio {
  uint8_t present, changed;
  float frequency;  // MHz; -1 after a power failure
  uint8_t on;
};
struct NavRadio {
  uint8_t present, changed;
  float frequency;  // MHz; 0 after a power failure
  float localizerNeedle, glideSlopeNeedle;
  uint8_t markerTone2;
  float markerPhase2;
  uint8_t markerTone1;
  float markerPhase1;
};
struct VorRadio {
  uint8_t present, changed;
  float frequency;
  float course;      // radians [0, 2pi)
  uint8_t dmeSpeed;  // 1: the DME shows ground speed
};
struct PanelClock {
  uint8_t present;
  double start;   // game time the clock was last started
  int32_t shown;  // whole seconds last drawn, -1 = draw again
};
struct Transponder {
  uint8_t present, changed;
  float code;  // -1 after a power failure
  uint8_t on;
};

struct DeviceOps;

struct Avionics {
  const DeviceOps* ops;
  WorldObject* owner;
  float slip, laggedAltitude, turnRate;
  ComRadio com[2];
  NavRadio nav[2];
  VorRadio vor[2];
  PanelClock clock[2];
  Transponder xpdr[2];
  uint8_t panelSwitch, carbHeat;
  AcFailure failure;
};

// The device interface: the component base followed by the device's own operations.
struct DeviceOps {
  ObjCompOps base;
  float (*DeviceGetAirspeed)(ObjComponent* d);
  float (*DeviceGetAltitude)(ObjComponent* d);
  float (*DeviceGetVerticalSpeed)(ObjComponent* d);
  float (*DeviceGetCompassHeading)(ObjComponent* d);
  float (*DeviceGetHeading)(ObjComponent* d);
  float (*DeviceGetTurnRate)(ObjComponent* d);
  float (*DeviceGetSlip)(ObjComponent* d);
  float (*DeviceGetManifoldPressure)(ObjComponent* d, int engine);
  float (*DeviceGetOilTemperature)(ObjComponent* d, int engine);
  float (*DeviceGetOilPressure)(ObjComponent* d, int engine);
  float (*DeviceGetFuelFraction)(ObjComponent* d, int tank);
  float (*DeviceGetLoadFactor)(ObjComponent* d);
  ComRadio* (*DeviceGetComRadio)(ObjComponent* d, int index);
  NavRadio* (*DeviceGetNavRadio)(ObjComponent* d, int index);
  VorRadio* (*DeviceGetVorRadio)(ObjComponent* d, int index);
  PanelClock* (*DeviceGetClock)(ObjComponent* d, int index);
  Transponder* (*DeviceGetTransponder)(ObjComponent* d, int index);
  uint8_t (*DeviceGetPanelSwitch)(ObjComponent* d);
  void (*DeviceSetPanelSwitch)(ObjComponent* d, uint8_t on);
  uint8_t (*DeviceGetCarbHeat)(ObjComponent* d);
  void (*DeviceSetCarbHeat)(ObjComponent* d, uint8_t on);
};

// The table of a device that overrides nothing.
extern const DeviceOps kDeviceDefaultOps;
// The heading every device reports: the region's north angle minus the yaw, in [0, 2pi].
float DeviceHeadingDefault(ObjComponent* d);

ObjComponent* AvionicsCreate(WorldObject* object);
// The player aircraft's avionics (slot 10 of the flight's aircraft), or null.
Avionics* AvionicsOf(WorldObject* object);
void AvionicsReset(void* avionics);
void AvionicsRetune(Avionics* a);
void AvionicsApplyToPilot(Avionics* a);
bool AvionicsFailElectrical(Avionics* a, double seconds);
bool AvionicsElectricalFailed(const Avionics* a);
void AvionicsPowerFail(Avionics* a);
double AvionicsNextAtcFrequency(void* pilot);
void AvionicsSetNextAtcSource(double (*next)());
double AvionicsDefaultComFrequency(Avionics* a);
double AvionicsDefaultNavFrequency(Avionics* a);
double AvionicsDefaultVorFrequency(Avionics* a);

// The state block of the adventure files: 147 bytes, little-endian.
constexpr size_t kAvionicsStateSize = 147;
std::vector<uint8_t> AvionicsStateEncode(const Avionics* a);
bool AvionicsStateDecode(const uint8_t* data, size_t size, Avionics* a);
bool AvionicsStateWrite(std::FILE* file, const Avionics* a);
// Reads the whole block before changing anything; false on a short block.
bool AvionicsStateRead(std::FILE* file, Avionics* a);
// The avionics block of an aircraft in an adventure file (the plane state's
// hook, given once avionics exist); an aircraft without avionics writes an
// empty block and skips the one it reads.
bool AvionicsBlockSave(std::FILE* file, WorldObject* aircraft);
bool AvionicsBlockLoad(std::FILE* file, WorldObject* aircraft);
// The same block read whole beforehand (kAvionicsStateSize bytes); false when short.
bool AvionicsBlockTake(const uint8_t* block, size_t size, WorldObject* aircraft);
// Retunes and unfails the avionics of an aircraft object (its repair).
void AvionicsRepair(WorldObject* aircraft);

// The game time the clocks read (the shell's game clock; tests may set their own).
void AvionicsSetClockSource(double (*now)());
double AvionicsNow();
