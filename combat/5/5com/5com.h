// The radio command menu of scenario games: while Ctrl is held a numbered
// list of calls is shown at the left of the screen; digit keys pick a
// choice, which opens a further list or completes the call: its orders are
// carried out (wingmen, tower, AWACS) and it is spoken on the radio. Also
// the landing aids: the runway chosen when landing mode is entered, and its
// synthetic picture in the head-up display.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "0math/0math.h"

struct Task;
struct Graf2dContext;
struct AircraftData;

enum class ComAct : int8_t { None, AddrAll, AddrTwo, AddrThree, AddrFour, Channel2, Command, CommandFire, Tower, IfdlRequest, IfdlDisconnect };
enum class ComEnable : int8_t { Always, OneWingman, TwoWingmen, ThreeWingmen, Airborne, OnGround, AllAddressed };

struct RadioCommand {
  const char* group;   // the group that starts here; null inside a group
  const char* link;    // the group this choice opens; null: completes the call
  const char* speech;  // phrase keywords added to the call
  const char* text;    // shown in the list; empty ends the group
  ComAct action;
  int32_t value;       // the command, tower request kind
  ComEnable enable;
  ComAct onOpen;       // run when this choice opens its group
};
extern const RadioCommand RadioCommandTable[];
extern const int32_t RadioCommandCount;

void ComTaskInit(Task* task);
void ComTaskRun(Task* task);
void ComMenuDraw(Task* task);
void ComTaskDestroy(Task* task);
void ComMenuReset();
void ComSelect(int32_t position, int32_t key);
// What the menu shows: its lines as drawn (the path text first, when there
// is a path), each with its colour. Empty while closed.
struct ComLine {
  std::string text;
  int32_t colour;
};
std::vector<ComLine> ComMenuLines();
bool ComMenuOpen();
int32_t ComMenuDepth();
// Whether the menu reads Ctrl with digits, Grave and Backspace now.
bool ComMenuOwnsKeys();
std::vector<std::string> ComKeywords();

// ---- landing aids ----
void LandingReset(AircraftData* data);
void LandingSelectRunway(Task* aircraft, AircraftData* data);
void LandingClearRunway(AircraftData* data);
void LandingCheckApproach(Task* aircraft, AircraftData* data);
// The tower's active direction (1 along y, 2 along x); a test may set it.
void RunwaySetActiveEnd(int32_t direction);  // -1: the tower's again
int32_t RunwayActiveDirection();
void RunwayPointToWorld(Vec* out, const Task* runway, double x, double y, double z);
void LandingGlidePoint(Vec* out, const AircraftData* data, double d);
void LandingAidDraw(const Graf2dContext& ctx, Task* aircraft);
// The lines of the picture in world space (what LandingAidDraw draws) and its colour.
struct LandingLine {
  Vec a, b;
};
std::vector<LandingLine> LandingAidLines(const AircraftData* data, int32_t* colour);

// Installs the radio's upper modules: wingmen, datalink, landing aids and
// the menu into the aircraft, the play set-up and the display.
void ComInstall();
