// The ground controller: the aircraft in its care each have a client record
// whose taxi route is a timed flight path over the airport's taxi graph. It
// answers taxi calls with routes, sends aircraft for the ATIS first, escalates
// from "stand by" to giving up on an aircraft that keeps asking, and launches
// the computer-flown departures at the parking spots.
#pragma once
#include <cstdint>

#include "atc/radioreq.h"

struct AtcController;
struct FlightPath;
struct PlaceHandle;
struct RunwayEnd;
class RadioAgent;

// Requests of the ground's table.
enum : uint16_t {
  kGroundTaxi = 0x1,
  kGroundContactTower = 0x2,
  kGroundGiveWay = 0x8,
  kGroundNoRoute = 0x10,
  kGroundHold = 0x20,
  kGroundSayAgain = 0x40,
  kGroundAtis = 0x80,
  kGroundReroute = 0x100,
  kGroundRerouteHold = 0x200,
  kGroundStandBy = 0x400,   // token 152
  kGroundPatience = 0x800,  // token 117
  kGroundGiveUp = 0x1000,   // token 116, then the give-up broadcast
};

struct GroundClient {
  RadioRequestState request;  // first: the arbitration's view of the client
  FlightPath* route = nullptr;  // owned: the taxi route, marks are taxi places
  GroundClient* partner = nullptr;  // the client this one gives way to
  double orderTime = 0.0;           // of the last completed instruction, 0 before
  PlaceHandle* destination = nullptr;  // owned
  uint8_t waitCounter = 0;  // 0..31
  bool routeRefused = false;
  uint8_t crossing = 0;  // 0 idle, 1 waiting for the runway, 2 crossing, 3 cleared
  bool atisKnown = false;
  bool hasCalled = false;
  bool atDestination = false;
  RunwayEnd* runway = nullptr;
};

// The wait counter after n more unanswered turns: at 7 the ground asks the
// aircraft to stand by, at 15 it says so again, past 30 it gives up.
void GroundImpatience(GroundClient* client, int32_t n);

// What the ground asks of the traffic when it launches a computer-flown
// departure at a parking spot; unset entries make no aircraft.
struct GroundTraffic {
  // The aircraft of the model and kind at the start place (null: none).
  RadioAgent* (*create)(int32_t model, const PlaceHandle* start, int32_t kind, RadioAgent* ground) = nullptr;
  // The aircraft takes the taxi route over; false: refused (the route stays the ground's).
  bool (*takeRoute)(RadioAgent* aircraft, FlightPath* route) = nullptr;
  // Deletes an aircraft the launch made and could not route.
  void (*destroy)(RadioAgent* aircraft) = nullptr;
  // The aircraft model's size (m); unset: 10 m.
  double (*size)(RadioAgent* aircraft) = nullptr;
};
void GroundSetTraffic(const GroundTraffic& traffic);

// A departure at a parking spot of this ground: made, routed from the start
// place to the wind's runway and handed its route; null when the ground or
// the tower has as many as the airport allows, there is no runway or route,
// or the route comes too near another aircraft's.
RadioAgent* GroundLaunch(AtcController* ground, int32_t model, const PlaceHandle* start, int32_t kind);
// Whether a route comes within 2.4 clearances of a client's route or of the
// path of an aircraft the tower or the ATIS works at this ground's places.
bool GroundLaunchConflict(AtcController* ground, const FlightPath* route, RadioAgent* aircraft);

// The client of an aircraft, null when the ground does not know it.
GroundClient* GroundClientOf(AtcController* ground, const RadioAgent* aircraft);
// A new route from one taxi place to another, timed from now and separated.
void GroundReroute(AtcController* ground, GroundClient* client, uint32_t from, uint32_t to);
// Builds the route's slow taxi legs over its marks' places from the start
// time and times each mark; a route timed from now holds for its clearance.
void GroundTimeRoute(AtcController* ground, FlightPath* route, RadioAgent* aircraft, double start);
// After a landing: the path from its end taxis fast to the runway exit
// nearest it, gets the tower's leaving mark and the route's later marks,
// holds once clear of the runway for the ground's clearance, then taxis
// slowly along the route to the aircraft's parking.
void GroundRouteToParking(AtcController* ground, FlightPath* path, RadioAgent* aircraft, RunwayEnd* runway);
// The attitude of an aircraft parked at a start node: pitch and bank 0, the
// heading (a 16-bit angle, mathematical: 0 east) along the first leg of the
// route from the node to the threshold of the airport's first runway. False
// without a route.
bool GroundParkingAttitude(AtcController* ground, uint32_t node, int16_t angles[3]);
// Every client without a partner whose route holds is separated again (the
// tower, after line-up and take-off clearances).
void GroundSeparateAll(AtcController* ground);
// The taxi instructions for the client's route appended to the transmission
// being built: the runway (or the destination), the taxiways, hold short.
void GroundTaxiInstructions(RadioChannel* channel, const GroundClient* client);
