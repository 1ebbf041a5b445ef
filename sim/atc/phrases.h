// Phrase builders: each appends one phrase to the transmission being built
// on a channel, its values in the units the voice translator reads.
#pragma once
#include <cstdint>

struct RadioChannel;
class RadioAgent;

int32_t PhraseFrequencyValue(double mhz);  // 25 kHz steps
int32_t PhraseHeadingValue(double degrees);
void PhraseFrequency(RadioChannel* channel, double mhz);                       // 1006
void PhraseContactFrequency(RadioChannel* channel, RadioAgent* controller);  // last token 140, 1006
void PhraseHeading(RadioChannel* channel, double degrees);                   // 95, 1007
void PhraseMaintain(RadioChannel* channel, double metres);                   // 119, 1000 feet
void PhraseStock(RadioChannel* channel, int32_t sentence);                   // 1021

struct Airport;
struct PlaceHandle;
struct RunwayEnd;

// The values a phrase may take; each phrase reads the ones it names.
struct PhraseArgs {
  double number = 0.0;   // metres, degrees, MHz, seconds, a count or a value
  double number2 = 0.0;  // a second number: a distance (metres), a speed
  int32_t selector = 0;
  RadioAgent* agent = nullptr;
  Airport* airport = nullptr;  // spoken by its tower's facility
  const PlaceHandle* place = nullptr;
  RunwayEnd* runway = nullptr;
};

// Every fixed phrase the controllers, the aircraft and the pilot say, named
// by their users and leading tokens.
enum class Phrase : int32_t {
  // approach and departure radar
  kRadarContact, kRadarServiceEnds, kRadar218, kRadar216, kRadar215, kRadarHeading, kRadar77, kRadar253,
  kRadar130, kRadar126, kRadar201, kRadarMaintain, kRadarRunway, kRadarTrafficAt, kRadarAirport, kRadarValue,
  kRadar149, kRadarSquawk, kRadarRunwayAt, kRadarAirport217, kRadarAgentFrequency, kRadar86, kRadar210,
  kRadarAgentAt, kRadarAgentCall, kRadarGroundFrequency,
  // tower
  kTowerHoldAt, kTower183, kTower184, kTowerSelectPlace, kTowerQuadrant, kTower206, kTower156, kTower70,
  kTower244, kTower211, kTower245, kTower91, kTower45, kTower43, kTower242, kTower78, kTower9, kTower194,
  kTower37, kTower36, kTower65, kTower112, kTower97, kTowerPlace135, kTowerRunway60, kTowerRunway47,
  kTowerRunway62, kTowerFollow, kTowerFrequency, kTowerAltitude46, kTowerPlace109, kTowerAgent212,
  kTowerCount, kTowerAltitude23, kTowerPlace155, kTowerSelect122, kTowerAgentFrequency, kTowerTrafficAt,
  kTowerAgent209, kTowerSelectQuadrant, kTowerAgent14, kTowerFrequency260,
  // ground
  kGroundAgent16, kGround152, kGround213, kGround99, kGround116, kGround74, kGround196, kGround173,
  kGround247, kGround117, kGround191, kGround221, kGround188, kGroundAgent15, kGroundValue, kGroundCross,
  kGroundRunway98, kGroundGiveWay, kGroundFrequency, kGroundLetter189, kGroundLetter, kGround1,
  kGroundRunwayOrNone,
  // ATIS
  kAtisCount, kAtisRunway, kAtisRunway110, kAtis5, kAtis34, kAtis176, kAtisNumber67, kAtisNumber197,
  kAtisSky, kAtisVisibility, kAtisCalm, kAtisMinutes, kAtisWind, kAtisLetter141, kAtisLetter13, kAtisAgent,
  // aircraft and pilot
  kAircraftRunway150, kAircraftRunway192, kAircraft101, kAircraft62Stock, kAircraft205Stock, kAircraft157,
  kAircraft30, kAircraft161, kAircraft87, kAircraft204, kAircraft153, kAircraft118, kAircraft208,
  kAircraft49, kAircraft160, kAircraftAirport162, kAircraftAirport163, kAircraftAirport164,
  kAircraftAirport217, kAircraftDirection205, kAircraftDirection134, kAircraftDirection62,
  kAircraftRunwayEnd150, kAircraftPlace, kAircraftPlace195, kAircraftPlace193, kAircraftInformation,
  kAircraft172, kAircraft154,
  kCount
};

// Appends the phrase to the transmission being built on the channel.
void PhraseSay(RadioChannel* channel, Phrase phrase, const PhraseArgs& args = {});
int32_t PhraseClockValue(double bearingDegrees);
int32_t PhraseTenthsOfMile(double metres);
