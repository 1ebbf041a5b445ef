// The sky dome: a task without a run callback whose draw callback paints the
// model "skyg" around the camera behind all world geometry, its faces taking
// their colours from a 256-entry gradient rebuilt at every draw from the
// scene's light settings, the haze and night vision. Main thread only.
#pragma once
#include <cstdint>

#include "0task/0task.h"

// 256 entries on a 1024-byte boundary; entry k holds a 16-bit screen colour in
// its low half. Row i of the gradient is entry 255 - i.
extern uint32_t* SkyColourTable;

void SkyTaskInit(Task* task);
void SkyTaskDestroy(Task* task);
void SkyDraw(Task* task);
// Fills the gradient for the current scene and camera altitude.
void SkyColourRamp(int32_t nightVision);
// The dome's lift in mesh units per unit of scale for a camera at height z.
double SkyShift(double cameraZ);
