// Broken cloud: a square grid of drifting cloud models, 80 km across and kept
// centred on the camera, and how much cloud surrounds the camera (the share
// of the sun veiled by it). The clouds are world objects on the object grid,
// drawn with the scene.
#pragma once
#include <cstdint>

struct WorldObject;

// At flight start for weather kinds 1 (10 x 10 cells, up to 3 shapes) and 2
// (20 x 20, up to 5 shapes), and for a storm seen from above.
void CloudFieldStart();
// Deletes every cloud; the field is inactive.
void CloudFieldStop();
// Each frame: the clouds move with the wind at the cloud level; `altitude`
// is the camera's (clouds are hidden under ground fog).
void CloudFieldDrift(float altitude);
// Each frame after the drift: the grid follows the camera cell by cell.
void CloudFieldRecentre();
// 0..1: how much cloud surrounds the camera along its view.
float CloudFieldCover();

// The share of the view one cloud hides: the camera `rel` metres from the
// cloud's centre in the cloud's own frame, looking along `view` (unit, same
// frame), against the cloud's box of half sizes `half`; `above` when the
// camera is at or above the ceiling.
float CloudPuffCover(const float rel[3], const float view[3], const float half[3], bool above);

// What the tests read: whether the field is active, its grid size and cell
// size (metres), its south-west corner, the clouds alive and cell (i, j)'s cloud.
bool CloudFieldActive();
int CloudFieldSize(float* cell);
void CloudFieldOrigin(double out[2]);
int CloudFieldCount();
WorldObject* CloudFieldCloud(int i, int j);
