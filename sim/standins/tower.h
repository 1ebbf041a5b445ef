// Stand-ins of the tower's sequencing and exchanges and of the radar's
// vectoring (see docs/standins.md).
#pragma once

void TowerStandinsInstall();
