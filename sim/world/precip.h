// Precipitation particles around the camera and the ground-fog layer: the
// sky's weather layers drawn in and after the scene.
#pragma once

// Once per flight when there is precipitation (amount 0..1; nothing below 0.01).
void PrecipStart(float amount);
// After the scene: the particles moved with the viewer's velocity (m/s); bright
// while a lightning flash lights them.
void PrecipDraw(const float viewerVelocity[3], bool bright);
void PrecipStop();

// Once per flight with ground fog on; drawn from the cloud-deck pass while the
// camera is above the fog top.
void GroundFogStart();
void GroundFogDraw();
void GroundFogStop();
