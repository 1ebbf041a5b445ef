/*
 * Runs a script whose DefinePlaneType calls fill a fixed table of aircraft profiles, and answers
 * lookups by name or index from that table. A call reads its arguments strictly in order, converts
 * them to the units of the game and, for aeroplanes, scales the shape values with the mass.
 * Counts, attach types and weapon types are checked while reading, because later loops and tables
 * rely on their ranges. A profile becomes visible only when g_count is raised at the very end of
 * its definition. Lookups return pointers into the static table, so the memory stays in place, but
 * a reset lets new definitions overwrite it.
 */
#include "5planetype/5planetype.h"

#include <cmath>
#include <cstring>
#include <string>

#include "0error/0error.h"
#include "0script/0script.h"

namespace {

// Passed to FatalError together with a number. The numbers are fixed labels that the tests look
// for in the caption, so they stay the same when code moves.
constexpr const char* kSource = "../5/5planetype";

PlaneType g_types[kPlaneTypeMax];
// Counts the finished profiles and is at the same time the index of the slot being filled.
int32_t g_count = 0;

struct Constant {
  const char* name;
  int32_t value;
};

// Names that the script may write in place of numbers. The CRAFT_ values must agree with the enum
// in the header, since the loader compares the number read with CRAFT_PLANE.
constexpr Constant kConstants[] = {
    {"ATTACH_TYPE_NORMAL", -1},
    {"ATTACH_TYPE_WHITE_LIGHT", -2},
    {"ATTACH_TYPE_YELLOW_LIGHT", -3},
    {"ATTACH_TYPE_RED_LIGHT", -4},
    {"ATTACH_TYPE_BLUE_LIGHT", -5},
    {"ATTACH_TYPE_GREEN_LIGHT", -6},
    {"CRAFT_PLANE", 0},
    {"CRAFT_HELICOPTER", 1},
    {"CRAFT_EJECTMAN", 2},
    {"TYPE_FIGHTER", 1},
    {"TYPE_TRANSPORTER", 2},
    {"PLANETYPE_ATTACH_TYPE_FRONT_WHEEL", 0},
    {"PLANETYPE_ATTACH_TYPE_LEFT_WHEEL", 1},
    {"PLANETYPE_ATTACH_TYPE_RIGHT_WHEEL", 2},
    {"PLANETYPE_ATTACH_TYPE_LEFT_SUPPORT", 3},
    {"PLANETYPE_ATTACH_TYPE_RIGHT_SUPPORT", 4},
    {"PLANETYPE_ATTACH_TYPE_LEFT_HATCH", 5},
    {"PLANETYPE_ATTACH_TYPE_RIGHT_HATCH", 6},
    {"PLANETYPE_ATTACH_TYPE_FRONT_LEFT_HATCH", 7},
    {"PLANETYPE_ATTACH_TYPE_FRONT_RIGHT_HATCH", 8},
    {"PLANETYPE_ATTACH_TYPE_GUNFIRE", 9},
    {"PLANETYPE_ATTACH_TYPE_LEFT_ARM", 10},
    {"PLANETYPE_ATTACH_TYPE_RIGHT_ARM", 11},
    {"PLANETYPE_ATTACH_TYPE_LEFT_FOOT", 12},
    {"PLANETYPE_ATTACH_TYPE_RIGHT_FOOT", 13},
    {"PLANETYPE_ATTACH_TYPE_LEFT_W_HATCH_32", 14},
    {"PLANETYPE_ATTACH_TYPE_RIGHT_W_HATCH_32", 15},
    {"PLANETYPE_ATTACH_TYPE_LEFT_W_HATCH_35", 16},
    {"PLANETYPE_ATTACH_TYPE_RIGHT_W_HATCH_35", 17},
    {"PLANETYPE_ATTACH_TYPE_AIRBRAKE_32", 18},
    {"PLANETYPE_ATTACH_TYPE_MOVING_ROTOR", 21},
    {"PLANETYPE_ATTACH_TYPE_STATIC_ROTOR", 22},
    {"PLANETYPE_ATTACH_TYPE_MOVING_TAIL_ROTOR", 23},
    {"PLANETYPE_ATTACH_TYPE_STATIC_TAIL_ROTOR", 24},
    {"DAMAGE_TRAIL_NONE", 0},
    {"DAMAGE_TRAIL_FUEL", 1},
    {"DAMAGE_TRAIL_SMOKE", 2},
    {"TRAIL_TYPE_WHITE", 0},
    {"TRAIL_TYPE_BLACK", 2},
    {"TRAIL_TYPE_HEAT", 2},
    {"TRAIL_TYPE_BLACKWIDE", 3},
    {"TRAIL_TYPE_CHAFF", 4},
    {"TRAIL_TYPE_RED", 5},
    {"TRAIL_TYPE_BLUE", 6},
    {"TRAIL_TYPE_NONE", 8},
    {"WEAPON_TYPE_NONE", 0},
    {"WEAPON_TYPE_CANNON_PLANE", 1},
    {"WEAPON_TYPE_MISSILE_ALAMO", 4},
    {"WEAPON_TYPE_MISSILE_ARCHER", 5},
    {"WEAPON_TYPE_MISSILE_ADDER", 6},
    {"WEAPON_TYPE_MISSILE_FAB500", 7},
    {"WEAPON_TYPE_MISSILE_SA3", 8},
    {"WEAPON_TYPE_MISSILE_SAN9", 9},
    {"WEAPON_TYPE_MISSILE_SA12", 10},
    {"WEAPON_TYPE_MISSILE_SA19", 11},
    {"WEAPON_TYPE_MISSILE_MATRAR530", 12},
    {"WEAPON_TYPE_MISSILE_MATRAR550", 13},
    {"WEAPON_TYPE_MISSILE_AIM120C", 14},
    {"WEAPON_TYPE_MISSILE_AIM9X", 15},
    {"WEAPON_TYPE_MISSILE_AGM154A", 16},
    {"WEAPON_TYPE_MISSILE_AGM154B", 17},
    {"WEAPON_TYPE_MISSILE_AGM154C", 18},
    {"WEAPON_TYPE_MISSILE_AGM88C", 19},
    {"WEAPON_TYPE_MISSILE_BLU108B", 20},
    {"WEAPON_TYPE_MISSILE_BLU108", 21},
    {"WEAPON_TYPE_MISSILE_BLU97", 22},
    {"WEAPON_TYPE_MISSILE_GBU31", 23},
    {"WEAPON_TYPE_MISSILE_GBU32", 24},
    {"WEAPON_TYPE_MISSILE_CBU97B", 25},
    {"WEAPON_TYPE_MISSILE_ROCKETPOD", 26},
};

// One km is 100000 cm, and 108000 ticks an hour are 30 ticks a second. 850 km/h thus becomes about
// 787 cm per tick.
double KmhToCmPerTick(int32_t kmh) { return kmh * 100000.0 / 108000.0; }
double Metres(int32_t m) { return m * 100.0; }
double Percent(int32_t p) { return p / 100.0; }

// A count from the script must fit its table: the tables have fixed sizes and
// a larger count would write past them.
int32_t ReadCount(Script* s, const char*& cursor, const PlaneType& t, const char* what,
                  int32_t max) {
  // Kept from before the read so that the error can show the script text at the count itself, not
  // after it.
  const char* at = cursor;
  int32_t n = ScriptReadInt(s, cursor);
  // A count equal to max is accepted: 32 simpoints pass and 33 do not. The callers loop up to the
  // returned value without another check, so ScriptError must not return here.
  if (n < 0 || n > max) {
    std::string msg = ErrorFormat("PlaneType \"%s\": %d %s, at most %d", t.name, n, what, max);
    ScriptError(false, msg.c_str(), at);
  }
  return n;
}

// The shape factors of an aeroplane's profile grow with its mass: areas
// linearly, positions with mass^(2/3), radii of gyration with its cube root.
struct RawShape {
  int32_t engineX, engineZ, rollAuthority;
  int32_t gyrationX, gyrationY, gyrationZ, pitchAuthority, yawAuthority;
  int32_t wingArea, wingX, wingZ, tailArea, tailX, tailZ, finArea, finZ, sideArea;
};

// Needs normalMass and the unscaled pitchAuthority in the profile already, and overwrites the
// plain values that the reader stored.
void ScaleAeroplane(PlaneType& t, const RawShape& raw) {
  double M = t.normalMass;
  // For a mass of 15000, s is about 0.0093156 and R about 0.93156. A raw wing area of 100 then
  // gives s * 750 * 100, about 698.67.
  double s = M * 6.210408644888833e-07;
  double R = 100 * s;
  // For the same mass A is about 0.0095384, so a raw wingX of 100 becomes about 333.84.
  double A = std::pow(R, 2.0 / 3.0) / 100;
  double C = std::pow(R, 1.0 / 3.0);
  // Taken from the raw values, so it does not depend on the mass: 100 by 100 gives 1.0. The
  // factors are widened to double first, so the product cannot overflow an int32_t.
  t.dampingSpan = double(raw.wingX) * double(raw.wingArea) * 0.0001;
  // Must stay above the assignment to pitchAuthority further down, because it keeps the plain
  // fraction: 100 % gives 1.0 here and 0.92 there.
  t.dampingPitch = t.pitchAuthority;
  t.engineX = raw.engineX * R;
  // An aeroplane's Y offsets for engine, wing, tail and fin are set to 0 whatever the script says;
  // the other craft keep theirs.
  t.engineY = 0;
  // The factor is negative, as it is for tailZ and finZ: a raw 100 at a mass of 15000 ends at
  // about -232.89.
  t.engineZ = raw.engineZ * s * (-250);
  t.rollAuthority = raw.rollAuthority * 3.5;
  t.gyrationX = C * 1.6 * raw.gyrationX;
  t.gyrationY = C * 2.0 * raw.gyrationY;
  t.gyrationZ = C * 0.65 * raw.gyrationZ;
  t.wingArea = s * 750 * raw.wingArea;
  t.wingX = A * 350 * raw.wingX;
  t.wingY = 0;
  t.wingZ = A * 100 * raw.wingZ;
  t.tailArea = s * 150 * raw.tailArea;
  t.tailX = A * 300 * raw.tailX;
  t.tailY = 0;
  t.tailZ = A * (-500) * raw.tailZ;
  t.finArea = s * 150 * raw.finArea;
  t.finY = 0;
  t.finZ = A * (-500) * raw.finZ;
  t.sideArea = s * 200 * raw.sideArea;
  t.pitchAuthority = raw.pitchAuthority / 100.0 * 0.92;
  t.yawAuthority = raw.yawAuthority / 100.0 * 2.0;
}

// The cursor is a reference into the script and moves past each argument as it is read. If an
// error ends the definition early, g_count is still unraised and the half-filled slot stays out of
// every lookup.
int32_t DefinePlaneType(Script* s, ScriptSymbol*, const char*& c) {
  const char* start = c;
  // Checked before the slot is touched, since index kPlaneTypeMax would lie past the end of the
  // table.
  if (g_count >= kPlaneTypeMax) {
    std::string msg = ErrorFormat("More than %d plane types", kPlaneTypeMax);
    ScriptError(false, msg.c_str(), start);
  }
  PlaneType& t = g_types[g_count];
  // The slot may hold a profile from before a reset. Clearing it leaves 0 in the fields that are
  // not always written, such as the damping values of a helicopter and table rows beyond their
  // count.
  t = PlaneType{};
  // Each call takes the next argument, so the order of the statements below is the order of the
  // arguments in the script. Two calls in one expression could be evaluated in either order, which
  // is why each gets its own statement.
  auto Int = [&]() { return ScriptReadInt(s, c); };

  ScriptReadString(t.name, c, int(sizeof t.name), s);
  // Compares with the finished profiles only, by exact case. Names stay unique this way, so a
  // lookup cannot be ambiguous.
  for (int32_t i = 0; i < g_count; ++i) {
    if (std::strcmp(g_types[i].name, t.name) == 0)
      FatalError(ErrorFormat("PlaneType profile \"%s\" already defined", t.name).c_str(), kSource,
                 105);
  }
  t.craft = Int();
  t.role = Int();
  t.canEject = Int();
  t.emptyMass = Int();
  int32_t payload = Int();
  t.fuelCapacity = Int();
  // The empty mass plus a payload in percent of it, plus half the fuel: 10000 with 20 % and 6000
  // of fuel give 15000. The scaling below starts from this value.
  t.normalMass = 0.5 * t.fuelCapacity + (1 + payload / 100.0) * t.emptyMass;
  t.fuelPerHour = Int();
  t.thrust = Int();
  t.topSpeedLow = KmhToCmPerTick(Int());
  t.topSpeedHigh = KmhToCmPerTick(Int());
  t.topSpeedAltitude = Metres(Int());
  t.cruiseSpeed = KmhToCmPerTick(Int());

  RawShape raw{};
  raw.engineX = Int();
  // Stored plainly as well as in raw, because craft other than aeroplanes keep the value as read.
  t.engineX = raw.engineX;
  t.engineY = Int();
  raw.engineZ = Int();
  t.engineZ = raw.engineZ;
  t.maxThrottle = Percent(Int());
  t.spareValue = Int();
  t.thrustVectoring = Percent(Int());
  raw.rollAuthority = Int();
  t.rollAuthority = raw.rollAuthority;
  raw.gyrationX = Int();
  raw.gyrationY = Int();
  raw.gyrationZ = Int();
  t.gyrationX = raw.gyrationX;
  t.gyrationY = raw.gyrationY;
  t.gyrationZ = raw.gyrationZ;
  raw.pitchAuthority = Int();
  raw.yawAuthority = Int();
  t.pitchAuthority = Percent(raw.pitchAuthority);
  t.yawAuthority = Percent(raw.yawAuthority);
  raw.wingArea = Int();
  raw.wingX = Int();
  t.wingArea = raw.wingArea;
  t.wingX = raw.wingX;
  t.wingY = Int();
  raw.wingZ = Int();
  t.wingZ = raw.wingZ;
  raw.tailArea = Int();
  raw.tailX = Int();
  t.tailArea = raw.tailArea;
  t.tailX = raw.tailX;
  t.tailY = Int();
  raw.tailZ = Int();
  t.tailZ = raw.tailZ;
  raw.finArea = Int();
  t.finArea = raw.finArea;
  t.finY = Int();
  raw.finZ = Int();
  t.finZ = raw.finZ;
  raw.sideArea = Int();
  t.sideArea = raw.sideArea;
  // Has to wait until the last raw value is read, because it works on the whole set at once.
  if (t.craft == CRAFT_PLANE) ScaleAeroplane(t, raw);

  t.stallSpeed = KmhToCmPerTick(Int());
  t.zeroLiftSpeed = KmhToCmPerTick(Int());
  t.radarSignature = Int();
  t.signatureA = Percent(Int());
  t.signatureB = Percent(Int());

  t.simpointCount = ReadCount(s, c, t, "simpoints", kPlaneSimpointMax);
  for (int32_t i = 0; i < t.simpointCount; ++i) {
    SimContactPoint& p = t.simpoints[i];
    p.x = Int();
    p.y = Int();
    p.z = Int();
    char name[64];
    ScriptReadString(name, c, int(sizeof name), s);
    // Resolved to a pointer once at loading; an unknown name is fatal, so no entry is left with a
    // null type.
    p.type = SimpointTypeFind(name);
    if (!p.type)
      FatalError(ErrorFormat("Illegal simpoint type \"%s\"", name).c_str(), kSource, 264);
  }
  // The script gives no count for the views: every definition must supply all ten, six values
  // each. The damage parts, effect trails and limits further down work the same way.
  for (PlaneView& v : t.views) {
    v.x = Int() / 1000.0;
    v.y = Int() / 1000.0;
    v.z = Int() / 1000.0;
    v.a = Int() / 10000.0;
    v.b = Int() / 10000.0;
    v.n = Int();
  }
  t.spareVector.x = Int();
  t.spareVector.y = Int();
  t.spareVector.z = Int();
  for (Vec& p : t.cameraPoints) {
    p.x = Int();
    p.y = Int();
    p.z = Int();
  }
  t.attachCount = ReadCount(s, c, t, "attachments", kPlaneAttachMax);
  for (int32_t i = 0; i < t.attachCount; ++i) {
    PlaneAttachment& a = t.attachments[i];
    a.x = Int();
    a.y = Int();
    a.z = Int();
    ScriptReadString(a.model, c, int(sizeof a.model), s);
    const char* at = c;
    a.type = Int();
    // The aircraft's animation knows -6..24 but 19 and 20; an unknown type
    // would end the game on the first tick of every aircraft of the profile.
    const bool known = a.type >= -6 && a.type <= 24 && a.type != 19 && a.type != 20;
    if (!known) {
      std::string msg = ErrorFormat("PlaneType \"%s\": illegal attach type %d (%s)", t.name,
                                    a.type, s->path.c_str());
      ScriptError(false, msg.c_str(), at);
    }
  }
  t.stationCount = ReadCount(s, c, t, "stations", kPlaneStationMax);
  for (int32_t i = 0; i < t.stationCount; ++i) {
    PlaneStation& st = t.stations[i];
    st.kind = Int();
    st.x = Int();
    st.y = Int();
    st.z = Int();
  }
  t.loadoutCount = ReadCount(s, c, t, "loadouts", kPlaneLoadoutMax);
  // A loadout row names a weapon type (0..27) for each station.
  for (int32_t i = 0; i < t.loadoutCount; ++i)
    for (int32_t j = 0; j < t.stationCount; ++j) {
      const char* at = c;
      const int32_t type = Int();
      // A weapon type outside the table would be read past its end at the
      // first load of the loadout.
      if (type < 0 || type >= kPlaneLoadoutTypes) {
        std::string msg = ErrorFormat("PlaneType \"%s\": loadout %d names weapon type %d, not 0..%d (%s)",
                                      t.name, i, type, kPlaneLoadoutTypes - 1, s->path.c_str());
        ScriptError(false, msg.c_str(), at);
      }
      t.loadouts[i][j] = type;
    }
  for (PlaneDamagePart& d : t.damageParts) {
    d.x = float(Int());
    d.y = float(Int());
    d.z = float(Int());
    d.blast = Int();
    d.trailKind = Int();
    d.trailWidth = Int();
    d.trailFlag = Int();
  }
  for (PlaneEffectTrail& e : t.effectTrails) {
    e.x = Int();
    e.y = Int();
    e.z = Int();
    e.value = Int();
    e.width = Int();
    e.type = Int();
  }
  for (PlaneLimit& l : t.limits) {
    // Degrees to radians: 30 becomes about 0.5236. The limit table is last but for five single
    // values.
    for (double& a : l.angle) a = Int() * 3.1415926536 / 180;
    l.fraction = Percent(Int());
  }
  t.aiHeightA = Metres(Int());
  t.aiHeightB = Metres(Int());
  t.decoyLoad1 = Int();
  t.decoyLoad2 = Int();
  t.aiSteer = Int();
  // Raised only after the last argument is read and checked, which is what makes the profile
  // findable.
  ++g_count;
  return 0;
}

}  // namespace

void PlaneTypesRun(Script* script) {
  ScriptAddCommand(script, "DefinePlaneType", &DefinePlaneType);
  // The constants and the command must be known before the script runs, because its text uses
  // both.
  for (const Constant& k : kConstants) ScriptDefineConst(script, k.name, k.value);
  ScriptRun(script);
}

void PlaneTypesLoad() {
  Script* script = ScriptOpen("MISC\\", 75, "PTYPE", ".FLP");
  // Compared with the count afterwards rather than with 0, so profiles defined earlier cannot hide
  // an empty file.
  const int32_t before = g_count;
  PlaneTypesRun(script);
  // A file that defines none (one left unscrambled reads as nothing) would
  // leave the game without aircraft and no word why.
  if (g_count == before)
    ReportWarning(ErrorFormat("\"%s\" defines no plane types (is it scrambled?)",
                              script->path.c_str())
                      .c_str());
  ScriptClose(script);
}

const PlaneType* PlaneTypeFind(const char* name) {
  for (int32_t i = 0; i < g_count; ++i)
    if (std::strcmp(g_types[i].name, name) == 0) return &g_types[i];
  // FatalError does not come back, so a caller never gets null from here, unlike from
  // PlaneTypeGet.
  FatalError(ErrorFormat("PlaneType profile \"%s\" not defined", name).c_str(), kSource, 531);
}

int32_t PlaneTypeCount() { return g_count; }

const PlaneType* PlaneTypeGet(int32_t index) {
  return index >= 0 && index < g_count ? &g_types[index] : nullptr;
}

// The entries themselves stay until new definitions overwrite them, so a pointer taken before a
// reset may later show another profile.
void PlaneTypesReset() { g_count = 0; }
