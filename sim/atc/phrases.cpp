#include "atc/phrases.h"

#include <algorithm>
#include <cmath>

#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/radio.h"
#include "atc/radioagent.h"

int32_t PhraseFrequencyValue(double mhz) { return static_cast<int32_t>(mhz * 40.0 + 0.5); }

int32_t PhraseHeadingValue(double degrees) {
  double h = std::fmod(degrees + 0.5, 360.0);
  if (h < 0.0) h += 360.0;
  return static_cast<int32_t>(h);
}

void PhraseFrequency(RadioChannel* c, double mhz) { RadioAddToken(c, 1006, PhraseFrequencyValue(mhz)); }

void PhraseContactFrequency(RadioChannel* c, RadioAgent* controller) {
  RadioTransmission* t = RadioBuilding(c);
  if (!t) return;
  if (!t->tokens.empty()) t->tokens.back().id = 140;
  PhraseFrequency(c, RadioIsAgent(controller) ? controller->AgentGetFrequency() : 0.0);
}

void PhraseHeading(RadioChannel* c, double degrees) {
  RadioAddToken(c, 95, 0);
  RadioAddToken(c, 1007, PhraseHeadingValue(degrees));
}

void PhraseMaintain(RadioChannel* c, double metres) {
  RadioAddToken(c, 119, 0);
  RadioAddToken(c, 1000, static_cast<intptr_t>(std::lround(metres / 0.3048)));
}

void PhraseStock(RadioChannel* c, int32_t sentence) { RadioAddToken(c, 1021, sentence); }

// ---- the phrase table and its interpreter ----

namespace {

// How a step's token gets its value (or, for the selections, its id).
enum class V : uint8_t {
  kFixed,        // the step's own value
  kFeet,         // number in metres, as feet rounded
  kFeetCut,      // number in metres, as feet truncated
  kNumber,       // number, truncated
  kNumber2,      // second number, truncated
  kTimesTen,     // number x 10, truncated
  kClock,        // number (bearing, degrees) as a clock position
  kMiles,        // second number (metres) in tenths of a statute mile
  kQuadrant,     // number (bearing, degrees) as a compass quadrant
  kFrequency,    // number (MHz) in 25 kHz steps
  kHeading,      // number (degrees) in whole degrees
  kMinutes,      // number (seconds) in whole minutes
  kCount9,       // number, truncated, at most 9
  kLowByte,      // number's low byte
  kLetter,       // the selector as a character code
  kCallSign,     // the agent (1008)
  kFullName,     // the agent (1013)
  kAgentFrequency,  // the agent's frequency in 25 kHz steps
  kFacility,     // the airport's tower (1020), or the stock sentence
  kRunway,       // the runway end (1014), or the stock sentence
  kPlace,        // a copy of the place (1012), or the stock sentence
  kIfSelector,   // the token when the selector equals the value, else `alt`
  kCountOrNone,  // 21 for a count of 0 or less, else 22, 1011 (count), 4
  kLastIs140,    // the last token built so far becomes 140 (its value kept)
};

struct Step {
  int16_t token;
  V value;
  int16_t fixed;  // kFixed's value, kIfSelector's selector
  int16_t alt;    // kIfSelector's other token; the stock sentence without an airport, runway or place (0 none)
};

struct Entry {
  Phrase phrase;
  Step steps[4];
};

constexpr Step T(int16_t token) { return {token, V::kFixed, 0, 0}; }
constexpr Step F(int16_t token, int16_t value) { return {token, V::kFixed, value, 0}; }
constexpr Step S(int16_t token, V value, int16_t alt = 0) { return {token, value, 0, alt}; }
constexpr Step If(int16_t token, int16_t selector, int16_t otherwise) { return {token, V::kIfSelector, selector, otherwise}; }

using P = Phrase;
constexpr Entry kPhrases[] = {
    {P::kRadarContact, {S(0, V::kLastIs140), S(1006, V::kAgentFrequency)}},
    {P::kRadarServiceEnds, {F(129, 1), T(182)}},
    {P::kRadar218, {T(218)}},
    {P::kRadar216, {T(216)}},
    {P::kRadar215, {T(215)}},
    {P::kRadarHeading, {T(95), S(1007, V::kHeading)}},
    {P::kRadar77, {T(77)}},
    {P::kRadar253, {T(253)}},
    {P::kRadar130, {T(130)}},
    {P::kRadar126, {T(126)}},
    {P::kRadar201, {T(201)}},
    {P::kRadarMaintain, {T(119), S(1000, V::kNumber)}},
    {P::kRadarRunway, {T(104), S(1014, V::kRunway)}},
    {P::kRadarTrafficAt, {T(198), S(1001, V::kClock), S(1005, V::kMiles)}},
    {P::kRadarAirport, {T(75), S(1020, V::kFacility, 12)}},
    {P::kRadarValue, {S(148, V::kLowByte)}},
    {P::kRadar149, {T(149)}},
    {P::kRadarSquawk, {T(179), S(1019, V::kNumber)}},
    {P::kRadarRunwayAt, {T(202), S(1014, V::kRunway), S(1020, V::kFacility)}},
    {P::kRadarAirport217, {T(217), S(1020, V::kFacility, 12)}},
    {P::kRadarAgentFrequency, {T(53), S(1008, V::kCallSign), S(1006, V::kAgentFrequency)}},
    {P::kRadar86, {T(86)}},
    {P::kRadar210, {T(210)}},
    {P::kRadarAgentAt, {T(209), S(1013, V::kFullName), S(1001, V::kClock), S(1005, V::kMiles)}},
    {P::kRadarAgentCall, {T(200), S(1008, V::kCallSign), T(139)}},
    {P::kRadarGroundFrequency, {T(55), S(1006, V::kFrequency)}},

    {P::kTowerHoldAt, {T(243), T(155), S(1012, V::kPlace)}},
    {P::kTower183, {S(183, V::kNumber)}},
    {P::kTower184, {S(184, V::kNumber)}},
    {P::kTowerSelectPlace, {If(216, 1, 215), T(155), S(1012, V::kPlace)}},
    {P::kTowerQuadrant, {S(1002, V::kQuadrant), T(9)}},
    {P::kTower206, {T(206)}}, {P::kTower156, {T(156)}}, {P::kTower70, {T(70)}}, {P::kTower244, {T(244)}},
    {P::kTower211, {T(211)}}, {P::kTower245, {T(245)}}, {P::kTower91, {T(91)}}, {P::kTower45, {T(45)}},
    {P::kTower43, {T(43)}}, {P::kTower242, {T(242)}}, {P::kTower78, {T(78)}}, {P::kTower9, {T(9)}},
    {P::kTower194, {T(194)}}, {P::kTower37, {T(37)}}, {P::kTower36, {T(36)}}, {P::kTower65, {T(65)}},
    {P::kTower112, {T(112)}}, {P::kTower97, {T(97)}},
    {P::kTowerPlace135, {T(135), S(1012, V::kPlace)}},
    {P::kTowerRunway60, {T(60), S(1014, V::kRunway)}},
    {P::kTowerRunway47, {T(47), S(1014, V::kRunway)}},
    {P::kTowerRunway62, {T(62), S(1014, V::kRunway)}},
    {P::kTowerFollow, {T(17), S(1013, V::kFullName), T(105)}},
    {P::kTowerFrequency, {T(54), S(1006, V::kFrequency)}},
    {P::kTowerAltitude46, {T(46), S(1000, V::kFeet)}},
    {P::kTowerPlace109, {T(109), S(1012, V::kPlace), T(27)}},
    {P::kTowerAgent212, {T(212), S(1013, V::kFullName)}},
    {P::kTowerCount, {T(133), S(1011, V::kCount9)}},
    {P::kTowerAltitude23, {T(23), S(1000, V::kFeet)}},
    {P::kTowerPlace155, {T(155), S(1012, V::kPlace)}},
    {P::kTowerSelect122, {If(121, -1, 122)}},
    {P::kTowerAgentFrequency, {T(53), S(1008, V::kCallSign), T(135), S(1006, V::kAgentFrequency)}},
    {P::kTowerTrafficAt, {T(207), S(1001, V::kClock), S(1005, V::kMiles)}},
    {P::kTowerAgent209, {T(209), S(1013, V::kFullName)}},
    {P::kTowerSelectQuadrant, {If(168, 1, 115), S(1002, V::kQuadrant)}},
    {P::kTowerAgent14, {T(14), S(1008, V::kCallSign), T(111)}},
    {P::kTowerFrequency260, {T(260), S(1006, V::kFrequency)}},

    {P::kGroundAgent16, {T(16), S(1013, V::kFullName), T(190)}},
    {P::kGround152, {T(152)}}, {P::kGround213, {T(213)}}, {P::kGround99, {T(99)}}, {P::kGround116, {T(116)}},
    {P::kGround74, {T(74)}}, {P::kGround196, {T(196)}}, {P::kGround173, {T(173)}}, {P::kGround247, {T(247)}},
    {P::kGround117, {T(117)}}, {P::kGround191, {T(191)}}, {P::kGround221, {T(221)}}, {P::kGround188, {T(188)}},
    {P::kGroundAgent15, {T(15), S(1013, V::kFullName)}},
    {P::kGroundValue, {S(127, V::kNumber)}},
    {P::kGroundCross, {T(44), S(1014, V::kRunway)}},
    {P::kGroundRunway98, {T(98), S(1014, V::kRunway)}},
    {P::kGroundGiveWay, {T(88), S(1013, V::kFullName)}},
    {P::kGroundFrequency, {T(125), T(138), S(1006, V::kFrequency), T(28)}},
    {P::kGroundLetter189, {T(189), S(1010, V::kLetter)}},
    {P::kGroundLetter, {S(1010, V::kLetter)}},
    {P::kGround1, {T(1)}},
    {P::kGroundRunwayOrNone, {S(1014, V::kRunway, 10)}},

    {P::kAtisCount, {S(0, V::kCountOrNone)}},
    {P::kAtisRunway, {T(1009), S(1014, V::kRunway), If(114, -1, 167)}},
    {P::kAtisRunway110, {T(110), S(1014, V::kRunway)}},
    {P::kAtis5, {T(5)}}, {P::kAtis34, {T(34)}}, {P::kAtis176, {T(176)}},
    {P::kAtisNumber67, {T(67), S(1016, V::kNumber)}},
    {P::kAtisNumber197, {T(197), S(1016, V::kNumber)}},
    {P::kAtisSky, {S(1000, V::kFeetCut), S(1004, V::kNumber2)}},
    {P::kAtisVisibility, {T(222), S(1005, V::kTimesTen)}},
    {P::kAtisCalm, {T(233), T(29)}},
    {P::kAtisMinutes, {T(203), S(1017, V::kMinutes)}},
    {P::kAtisWind, {T(233), S(1007, V::kHeading), T(11), S(1015, V::kNumber2)}},
    {P::kAtisLetter141, {T(141), S(1010, V::kLetter)}},
    {P::kAtisLetter13, {T(13), S(1010, V::kLetter)}},
    {P::kAtisAgent, {S(1008, V::kCallSign)}},

    {P::kAircraftRunway150, {F(150, 1), S(1014, V::kRunway, 10)}},
    {P::kAircraftRunway192, {T(192), S(1014, V::kRunway, 10)}},
    {P::kAircraft101, {T(101)}},
    {P::kAircraft62Stock, {T(62), F(1021, 7)}},
    {P::kAircraft205Stock, {T(205), F(1021, 7)}},
    {P::kAircraft157, {T(157)}}, {P::kAircraft30, {T(30)}}, {P::kAircraft161, {T(161)}}, {P::kAircraft87, {T(87)}},
    {P::kAircraft204, {T(204)}}, {P::kAircraft153, {T(153)}}, {P::kAircraft118, {T(118)}},
    {P::kAircraft208, {T(208)}}, {P::kAircraft49, {T(49)}}, {P::kAircraft160, {T(160)}},
    {P::kAircraftAirport162, {T(162), S(1020, V::kFacility, 12)}},
    {P::kAircraftAirport163, {T(163), S(1020, V::kFacility, 12)}},
    {P::kAircraftAirport164, {T(164), S(1020, V::kFacility, 12)}},
    {P::kAircraftAirport217, {T(217), S(1020, V::kFacility, 12)}},
    {P::kAircraftDirection205, {T(205), S(1003, V::kNumber)}},
    {P::kAircraftDirection134, {S(1003, V::kNumber), T(134)}},
    {P::kAircraftDirection62, {T(62), S(1003, V::kNumber)}},
    {P::kAircraftRunwayEnd150, {T(150), S(1014, V::kRunway)}},
    {P::kAircraftPlace, {S(1012, V::kPlace, 9)}},
    {P::kAircraftPlace195, {T(195), S(1012, V::kPlace)}},
    {P::kAircraftPlace193, {T(193), S(1012, V::kPlace)}},
    {P::kAircraftInformation, {T(234), S(1010, V::kLetter)}},
    {P::kAircraft172, {T(172)}},
    {P::kAircraft154, {T(154)}},
};
static_assert(sizeof kPhrases / sizeof kPhrases[0] == static_cast<size_t>(Phrase::kCount),
              "every phrase has one row");
constexpr bool InOrder() {
  for (size_t i = 0; i < sizeof kPhrases / sizeof kPhrases[0]; ++i)
    if (kPhrases[i].phrase != static_cast<Phrase>(i)) return false;
  return true;
}
static_assert(InOrder(), "the rows follow the phrases' order");

intptr_t Cut(double v) { return static_cast<intptr_t>(v); }

void SayStep(RadioChannel* c, const Step& s, const PhraseArgs& a) {
  auto add = [c](int32_t id, intptr_t v) { RadioAddToken(c, id, v); };
  switch (s.value) {
    case V::kFixed: add(s.token, s.fixed); break;
    case V::kFeet: add(s.token, static_cast<intptr_t>(std::lround(a.number / 0.3048))); break;
    case V::kFeetCut: add(s.token, Cut(a.number / 0.3048)); break;
    case V::kNumber: add(s.token, Cut(a.number)); break;
    case V::kNumber2: add(s.token, Cut(a.number2)); break;
    case V::kTimesTen: add(s.token, Cut(a.number * 10.0)); break;
    case V::kClock: add(s.token, PhraseClockValue(a.number)); break;
    case V::kMiles: add(s.token, PhraseTenthsOfMile(a.number2)); break;
    case V::kQuadrant: add(s.token, CompassQuadrant(a.number)); break;
    case V::kFrequency: add(s.token, PhraseFrequencyValue(a.number)); break;
    case V::kHeading: add(s.token, PhraseHeadingValue(a.number)); break;
    case V::kMinutes: add(s.token, Cut(a.number / 60.0)); break;
    case V::kCount9: add(s.token, std::min<intptr_t>(Cut(a.number), 9)); break;
    case V::kLowByte: add(s.token, Cut(a.number) & 0xff); break;
    case V::kLetter: add(s.token, a.selector); break;
    case V::kCallSign:
    case V::kFullName: RadioAddAgentToken(c, s.token, a.agent); break;
    case V::kAgentFrequency:
      add(s.token, PhraseFrequencyValue(RadioIsAgent(a.agent) ? a.agent->AgentGetFrequency() : 0.0));
      break;
    case V::kFacility: {
      RadioAgent* tower = a.airport ? ControllerAgent(AirportGetTower(a.airport)) : nullptr;
      if (!tower && s.alt)
        add(1021, s.alt);
      else
        RadioAddAgentToken(c, s.token, tower);
      break;
    }
    case V::kRunway:
      if (!a.runway && s.alt)
        add(1021, s.alt);
      else
        add(s.token, reinterpret_cast<intptr_t>(a.runway));
      break;
    case V::kPlace:
      if (!a.place && s.alt)
        add(1021, s.alt);
      else
        RadioAddPlaceToken(c, a.place);
      break;
    case V::kIfSelector: add(a.selector == s.fixed ? s.token : s.alt, 0); break;
    case V::kCountOrNone:
      if (a.number <= 0.0) {
        add(21, 0);
      } else {
        add(22, 0);
        add(1011, Cut(a.number));
        add(4, 0);
      }
      break;
    case V::kLastIs140:
      if (RadioTransmission* t = RadioBuilding(c); t && !t->tokens.empty()) t->tokens.back().id = 140;
      break;
  }
}

}  // namespace

int32_t PhraseClockValue(double bearing) {
  const int32_t v = static_cast<int32_t>(bearing / 360.0 * 12.0 + 12.5) % 12;
  return v < 0 ? v + 12 : v;
}

int32_t PhraseTenthsOfMile(double metres) { return static_cast<int32_t>(metres / 160.9344 + 0.5); }

void PhraseSay(RadioChannel* c, Phrase phrase, const PhraseArgs& args) {
  const auto i = static_cast<size_t>(phrase);
  if (!RadioBuilding(c) || i >= sizeof kPhrases / sizeof kPhrases[0]) return;
  const Entry& e = kPhrases[i];
  for (const Step& s : e.steps)
    if (s.token != 0 || s.value == V::kLastIs140 || s.value == V::kCountOrNone) SayStep(c, s, args);
}
