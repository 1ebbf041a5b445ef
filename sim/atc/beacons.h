// The region's radio navigation aids from "beacons.fld": VOR stations (band
// 0), the two kinds of marker beacons (bands 1 and 2) and ILS localisers with
// their glide paths (band 3). A search also works out what the receiver
// shows: the VOR radial, or the localiser and glide-path deviations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Beacon {
  Beacon* next = nullptr;  // links the results of one search
  uint8_t band = 0;
  float position[3] = {};
  float frequency = 0.0f;  // MHz (markers 75)
  float range = 0.0f;      // metres
  float range2 = 0.0f;
  // Band 0: the last receiver's radial (radians, 0 to 2 pi).
  float radial = 0.0f;
  // Band 3: the course, the last receiver's lateral and glide-path
  // deviations (radians) and whether it was in the glide-path zone.
  float course = 0.0f;
  float lateral = 0.0f;
  float glide = 0.0f;
  uint8_t zone = 0;
};

// Reads a whole "beacons.fld" image into the band tables (replacing what was
// loaded); false with the fault in why (the tables then stay empty). `name`
// is the file's name for the message.
bool BeaconsParse(const uint8_t* bytes, size_t size, std::string* why);
// Frees, then reads "beacons.fld" from the region's directory; a file that
// cannot be read or parsed leaves no beacons (a fault is reported, naming the
// file). False when there are none.
bool BeaconsLoad();
void BeaconsFree();
// The north angle of the region (radians) the radials are measured from.
void BeaconsSetNorth(float radians);
// The beacons of the band on the frequency (any when negative) that pass the
// band's reception test at the receiver (none: every ILS passes), linked in
// reverse table order; null when none.
Beacon* BeaconsFind(int32_t band, float frequency, const float* receiver);
int32_t BeaconsCount(int32_t band);
const Beacon* BeaconsAt(int32_t band, int32_t index);
