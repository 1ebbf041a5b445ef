// Stand-ins for the computer-flown traffic until the tower and radar
// controllers work their aircraft: their answers to the aircraft's calls.
#pragma once
#include <cstdint>

class AiAircraft;

// Told after each of an AI aircraft's calls (see AiAircraftWorld::called):
// answers it as the controllers will, moving the aircraft on its way.
void AiClearanceStandin(AiAircraft* aircraft, int32_t call);
