// Hands the airports and runways the running program's weather, clock,
// scheduler, region list and position components.
#pragma once
void AirportUseWorld();
