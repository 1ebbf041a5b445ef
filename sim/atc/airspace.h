// Who is responsible for a piece of sky: the rules of "airspace.txt", each a
// facility (airport, class letter, number) and a condition on position built
// from circles, heights, bearing sectors and half-planes around the rule's
// airport. A query walks a flight path through time and gives the facilities
// whose airspaces it passes, with the times it enters each.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Airport;
struct FlightPath;

struct AirspaceFacility {
  Airport* airport = nullptr;
  char cls = 0;
  int32_t number = 0;
};

// Parses the rule text, replacing the rules loaded before; each fault is
// reported (stderr and the log) with the file and line, and the rule it is in
// is left out. `needAirports` false checks the text alone: idents that name
// no airport of the region are no fault.
void AirspaceParse(const char* text, const char* fileName, bool needAirports = true);
// Reads "airspace.txt" from the data path; false when it cannot be opened.
bool AirspaceLoad();
void AirspaceFree();
int32_t AirspaceRuleCount();
const AirspaceFacility* AirspaceRule(int32_t i);
// The faults the last parse found ("<file> line <n>: <fault>").
const std::vector<std::string>& AirspaceFaults();
// The heading of the world's north at an airport, for magnetic angles.
void AirspaceSetNorthHeading(double (*heading)(const Airport* airport));

void AirspaceReset();
const AirspaceFacility* AirspaceFind(const FlightPath* path, int32_t n);
const AirspaceFacility* AirspaceAt(const FlightPath* path, int32_t n);
double AirspaceExitTime(const FlightPath* path, int32_t n);
// The entry time of result n of the last walk.
double AirspaceEntryTime(int32_t n);
