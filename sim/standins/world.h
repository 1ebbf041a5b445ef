// Stand-ins of the world and scenery services.
#pragma once
#include <cstdint>

#include "world/objects.h"
#include "world/objfact.h"
#include "world/objgrid.h"
#include "world/regions.h"
#include "terrain/tlights.h"

struct Datapath;
struct LoopClient;

void RegionMapSetup();
void RegionMapDisable();
void WorldConditionsReset();
void WorldSkySetup();
void WorldSkyTerm();
void ShadeInit();
void ShadeApplyPalette();
void ShadeReapply();
void ColorSetupUi();
void RenderToggleDisplayFlag();

// The in-flight clients of this service ("World" shares keep counter A).
int16_t WorldClientEnter(LoopClient* client);
int16_t WorldClientFrame(LoopClient* client);
int16_t WorldClientExit(LoopClient* client);
// The menus' 16-level fade table (16 rows of 512 entries) and the current one
// (null until a table is selected).
void ShadeSelectMenuTable();
const uint16_t* ShadeFadeTable();
// The options' world and sky switches and factors.
void WorldSetTurbulence(bool on);
void SkySetSwitches(bool glare, bool texture, bool lightning);
void RenderSetClipFactor(double factor);
void RenderSetDetailFactor(double factor);
void SkyApplyTimeOfDay();
// Hands a command line to the game shell (which does not start programs here).
void RunExternalCommand(const char* commandLine);
