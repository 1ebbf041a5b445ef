// Stand-in of the adventures' selection, until the adventures land.
#pragma once

// Chooses the adventure file the next flight runs (logged only).
void AdventureSelect(const char* path);
