// The grammar of each speaker role, one source each. A grammar starts with the
// message stored in the frame and the current token at 0, and returns when the
// message ends (or as soon as bFail is set).
#pragma once

#include <cstdint>

namespace engspkr {

void PilotGrammar0();  // role 0, the player's pilot (pilot.cpp)
void GroundGrammar();  // role 1 (ground.cpp)
void TowerGrammar();   // role 2 (tower.cpp)
void PilotGrammar3();  // role 3, a computer pilot (pilot.cpp)
void RadarGrammar4();  // role 4 (radar.cpp)
void RadarGrammar5();  // role 5, approach and departure (radar.cpp)
void AtisGrammar();    // role 6 (atis.cpp)
void UnicomGrammar();  // role 7 (unicom.cpp)

// The departure clearance of the tower, also spoken by other controllers;
// false when the current token is not one of its phrases (nothing written).
bool DoDepartureClearance(int32_t voice);

// The ground's taxi clearance (tokens 188 and 196).
void DoTaxiClearance();

// The radar controller's vector; true when its sentence is still open (no
// closing mark of its own).
bool DoRadarVector();

// The pilot's readback of one instruction; *handled is 0 when the current
// token is not one the pilot reads back.
void DoPilotReply(int32_t* handled);

}  // namespace engspkr
