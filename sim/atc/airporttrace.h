// The trace's `airport` lines: at flight start each airport's frequencies,
// runway ends, taxi graph and light levels, the beacons and the airspace
// rules.
#pragma once

struct Airport;

// The airport's lines (and, with the first airport of the list, the beacons'
// and the rules').
void AirportTraceStart(const Airport* airport);
