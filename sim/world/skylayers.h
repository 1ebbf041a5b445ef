// The sky's weather layers: the overcast deck, precipitation particles around
// the camera and the ground-fog layer, started and drawn by the sky renderer.
#pragma once

struct WorldObject;

// The overcast deck (weather kind 3): a grid of cloud tiles around the camera
// and a textured plane out to the deck's horizon.
void OvercastStart();
void OvercastStop();
// Moves the deck with the wind at the cloud base.
void OvercastDrift();
// Recentres the tile grid on the camera; with `count` non-null, returns the
// tile clouds in view and their number.
WorldObject* const* OvercastRecentre(int* count);
// The share 0..1 of the view inside the deck (the sky's veil amount).
float OvercastLight();
void OvercastDeckDraw();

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

// How far the cloud deck (or ground fog) plane reaches this frame (metres),
// set by the sky's cloud-deck pass.
float SkyDeckHorizonDistance();
