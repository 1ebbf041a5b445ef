// The radar (approach) controller: one client per aircraft in its radar
// airspace, each with the service it gets, its transponder code, the vector
// words it flies and its expected path; a request table whose exchanges give
// codes, radar contact, vectors and handoffs; and one scheduler that decides
// by scores which action is due next for which client.
#pragma once
#include <cstdint>

#include "atc/radioreq.h"

class RadioAgent;
struct Airport;
struct AtcController;
struct FlightPath;
struct RunwayEnd;

// Requests of the radar's table.
enum : uint16_t {
  kRadarCode = 0x1,
  kRadarContact = 0x2,
  kRadarVector = 0x4,
  kRadarIntercept = 0x8,
  kRadarHandoff = 0x10,
  kRadarCodeAgain = 0x20,
  kRadarAltitude = 0x40,
  kRadarEntry = 0x400,
};

struct RadarClient {
  RadioRequestState request;  // first: the arbitration's view of the client
  int32_t service = 0;        // 0, 256, 512, 768, 1024
  int32_t requested = 0;
  Airport* destination = nullptr;
  RadarClient* partner = nullptr;
  uint16_t code = 1200;
  uint16_t flags = 0;  // bit 0 handed off, 2-3 altitude, 4 heading, 5-8 repeats, 9 intercept asked, 10 guard calls
  double firstApproachEnd = 0.0, conflictTime = 1e20, lastTrafficVector = 0.0, lastVectorCheck = 0.0;
  double approachEnd = 0.0, interceptTime = 0.0, lastAltitude = 0.0, lastHeading = 0.0;
  // Vector words: bits 0-1 mode, 2-6 level (thousands of feet), 7-15 heading.
  uint16_t R = 0x7f80, A = 0x7f80, V = 0x7f80, P = 0;
  RadioAgent* next = nullptr;
  RunwayEnd* runway = nullptr;  // the instrument runway (service 768)
  FlightPath* path = nullptr;   // expected, owned
  FlightPath* vectored = nullptr;
};

// What the radar's vectoring does until it is built (null: the vector to
// give stays the base vector, and applying it only commits it).
struct RadarHooks {
  double (*findVector)(RadarClient* client) = nullptr;  // leaves its best in V, gives the conflict time
  void (*applyVector)(RadarClient* client) = nullptr;
};
void RadarSetHooks(const RadarHooks& hooks);

RadarClient* RadarFindClient(RadioAgent* radar, const RadioAgent* aircraft);
bool RadarHasService(RadioAgent* radar, RadioAgent* aircraft);
void RadarHearRequest(RadioAgent* radar, RadioAgent* aircraft, int32_t code);

// Vector words.
int32_t RadarVectorHeading(uint16_t word);  // 255: none
int32_t RadarVectorLevel(uint16_t word);
uint16_t RadarVectorMake(int32_t heading, int32_t level, int32_t mode);

// The routines the radio keeps for the radar.
void RadarSquawkCheck(RadarClient* client);
double RadarLatestAhead(RadarClient* client);
void RadarSetVector(RadarClient* client);
void RadarSetAssigned(RadarClient* client);
int32_t RadarRunwayCode(RadarClient* client);

// The scheduler's choice among the clients' action scores (eight a client,
// in list order): the smallest, ties to the earlier client and action.
struct RadarChoice {
  int32_t client = -1, action = -1;
  double score = 200000.0;
};
RadarChoice RadarChooseAction(const double (*scores)[8], int32_t clients);
