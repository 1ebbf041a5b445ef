// Stand-ins of the tower's sequencing and exchanges (see docs/standins.md).
#pragma once

void TowerStandinsInstall();
