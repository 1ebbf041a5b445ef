// pathrun: builds a traffic flight path from a script and prints it.
//
//   pathrun <script> [csv=<file>] [bmp=<file>]
//
// The script, one call a line ('#' starts a comment):
//   model <plane.res>          the performance entry of a plane file
//   start <x> <y> <z> <heading> <phase>    the path's start, now = 0 s
//   wind <from degrees> <m/s>  the flight's wind (default still air)
//   phase <n>                  the phase of the calls that follow
//   straight <seconds>         distance <metres>
//   abeam <x> <y> [flag]       a straight ending abeam the point
//   turn <track> [-1|0|1]      to a track (without a direction the shorter way)
//   online <x> <y> <track>     turn onto the line through the point
//   legto <x1> <y1> <x2> <y2> <tolerance>
//   climb <altitude>           climbfrom <change>
//   speed <from m/s> <to m/s>  a speed change on the current heading
//   hold <start> <end>         split <time>     now <time>     trim
//   mark <id>                  a mark (place id) at the path's end
//   runway <x> <y> <elevation> <heading> <length> [fixed side -1|0|1]
//                              a runway end: threshold, landing heading,
//                              length (the aim point 150 m in)
//   airport <directory> <designator>
//                              a runway end of an airport as the simulator
//                              reads it: the directory's "fbo.cfg",
//                              "fbo2.cfg" and "taxigrph.fld" (the directory's
//                              name is the airport's ident)
//   tower <intent> <side>      the tower's route for the path: closed
//                              traffic (0x40) from the threshold, arrivals
//                              (0x60, 0x70) from the path's end
//
// Prints the joints, the marks and a sample every 0.5 s (position,
// velocity, bank, pitch, heading, power, flag) as CSV, and with bmp= a top
// view at 10 m a pixel. A bad line is named with its file and line number
// and nothing is written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "aircraft/aimodel.h"
#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/path.h"
#include "atc/taxigraph.h"
#include "config/config.h"
#include "atc/towerpath.h"
#include "res/resacc.h"

namespace {

// The script's clock in seconds. Path code reads it through Now() and wind through Wind(), both
// installed by main with PathEnvSet; "now" and "wind" lines change the values behind them while
// the script runs.
double g_now = 0.0;
PathWind g_wind;
double Now() { return g_now; }
void Wind(PathWind* out) { *out = g_wind; }

PlaceOwner g_owner;

// The script's runway: its two thresholds, places of an owner of their own.
struct ScriptRunway {
  PlaceOwner owner;  // first: the owner finds the positions
  float at[2][3] = {};
  RunwayEnd* end = nullptr;
  ScriptRunway() {
    // Place ids count from 1: id 1 reads at[0], the landing threshold, and id 2 reads at[1], the
    // far one. Make must therefore create places of this owner with ids 1 and 2 alone.
    owner.position = [](PlaceOwner* o, uint32_t id, float out[3]) {
      std::memcpy(out, reinterpret_cast<ScriptRunway*>(o)->at[id - 1], 3 * sizeof(float));
      return true;
    };
  }
  ~ScriptRunway() { Drop(); }
  // The reciprocal is reached through end, so it has to be freed first. Clearing end lets the
  // destructor or the next Make call this again without freeing the pair twice.
  void Drop() {
    if (!end) return;
    RunwayFree(RunwayGetReciprocal(end));
    RunwayFree(end);
    end = nullptr;
  }
  // Landing heading h from (x, y) at elevation e, len metres long, the aim
  // point 150 m in, a fixed pattern side (0 none).
  void Make(double x, double y, double e, double h, double len, int32_t side) {
    // A later runway line replaces the earlier pair, which leaves copies of the old end pointer
    // dangling; Line refreshes run.end right after this call.
    Drop();
    // Headings run clockwise from north, so the sine gives the x part and the cosine the y part.
    // Heading 90 with len 2000 puts the far threshold at (x + 2000, y).
    const double hx = std::sin(h / 57.29577951308232), hy = std::cos(h / 57.29577951308232);
    const float a[2][3] = {{float(x), float(y), float(e)}, {float(x + len * hx), float(y + len * hy), float(e)}};
    std::memcpy(at, a, sizeof at);
    char name[8];
    // Rounds the heading to tens and wraps it into 1..36. 274 gives 27, then (27 + 35) % 36 + 1 =
    // 27; 0 and 360 both give 36, since a runway number 00 does not exist.
    std::snprintf(name, sizeof name, "%02d", int(std::lround(h / 10.0) + 35) % 36 + 1);
    end = RunwayCreatePair(name);
    RunwaySetThreshold(end, PlaceNew(&owner, 1));
    RunwaySetThreshold(RunwayGetReciprocal(end), PlaceNew(&owner, 2));
    // The width is handed over in feet: 30 m / 0.3048 is about 98.4.
    RunwaySetWidth(end, 30.0f / 0.3048f);
    RunwayComplete(end);
    RunwayComplete(RunwayGetReciprocal(end));
    // These fields are assigned after both RunwayComplete calls, so the values given here are the
    // ones that stand.
    end->landingOffset = 150.0f;
    // Without a fixed side the pattern side still gets -1; patternRestricted is what tells that
    // default from a script that asked for -1.
    end->patternSide = static_cast<int16_t>(side ? side : -1);
    end->patternRestricted = side != 0;
  }
};

// The one error type of the tool. Throwing it unwinds to main, which prints the message and
// returns 1, so code that throws it need not undo its changes to the path.
struct Failure {
  std::string message;
};

[[noreturn]] void Bad(const std::string& where, const std::string& what) { throw Failure{where + ": " + what}; }

// Reads argument i of a call; w[0] is the call's name, so arguments start at 1. The whole word
// must be consumed, so "12m" is refused, and isfinite turns away "nan", "inf" and overflowing
// values. strtod also takes hexadecimal, which is why "0x40" works as a tower intent.
double Number(const std::string& where, const std::vector<std::string>& words, size_t i, const char* name) {
  if (i >= words.size()) Bad(where, std::string("missing ") + name);
  char* end = nullptr;
  const double v = std::strtod(words[i].c_str(), &end);
  if (words[i].empty() || *end != '\0' || !std::isfinite(v)) Bad(where, std::string(name) + " '" + words[i] + "' is not a number");
  return v;
}

// A Number that must be above zero. Besides speeds it checks distances, tolerances and runway
// lengths.
double Speed(const std::string& where, const std::vector<std::string>& words, size_t i, const char* name) {
  const double v = Number(where, words, i, name);
  if (!(v > 0.0)) Bad(where, std::string(name) + " " + words[i] + " must be above 0");
  return v;
}

// The airport of an "airport" line and its taxi graph's bytes.
std::vector<uint8_t> g_graph;
// Owned here: freed when another airport line replaces it and at the end of the run by ~Run. The
// byIndex callback set up in Line reads it.
Airport* g_airport = nullptr;
// Called back by the ground code once Line has registered it. An empty graph file yields null
// without an error, while bytes that do not parse throw. The message names no script line; the
// catch around AirportCreate adds that.
TaxiGraph* LoadGraph(PlaceOwner* owner, Airport* airport, bool all) {
  std::string why;
  TaxiGraph* g = g_graph.empty() ? nullptr : TaxiGraphParse(owner, airport, g_graph.data(), g_graph.size(), all, &why);
  if (!g && !g_graph.empty()) throw Failure{"taxigrph.fld: " + why};
  return g;
}

// What one script line leaves for the next. The destructor body runs before the members are
// destroyed, so the path goes first, then the places its marks were given, then the airport, and
// the script's runway last.
struct Run {
  FlightPath* path = PathCreate();
  ScriptRunway runway;
  // Borrowed from either the ScriptRunway above or g_airport, whichever line came last, so it is
  // not freed through this pointer.
  RunwayEnd* end = nullptr;         // the runway the tower flies
  TowerController tower;
  bool haveRunway = false;
  std::vector<PlaceHandle*> places;
  // The model number shifted up by 8 bits with the phase in the low byte: model 2 in phase 5 would
  // be 0x205.
  uint32_t word = 0;
  int32_t model = kAiPlayerModel;
  bool haveModel = false, started = false;
  ~Run() {
    PathFree(path);
    for (PlaceHandle* p : places) PlaceFree(p);
    AirportFree(g_airport);
    g_airport = nullptr;
  }
};

// False means the file could not be opened. An existing empty file succeeds and leaves out empty.
bool ReadFile(const std::string& name, std::vector<uint8_t>* out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Guards the calls that extend or edit a path, since they work from its end heading, position or
// time. A start line satisfies it, and so does a tower line.
void Need(const std::string& where, const Run& run) {
  if (!run.started) Bad(where, "no start line before this call");
}

// Carries out one script line. w holds at least the call's name, where is "script:line" for
// messages, and dir is the script's directory with its trailing slash, or empty. Calls act on the
// path at once, so their order in the script is their order along the path.
void Line(Run& run, const std::string& where, const std::vector<std::string>& w, const std::string& dir) {
  const std::string& call = w[0];
  if (call == "model") {
    if (w.size() < 2) Bad(where, "missing plane file");
    std::string file = w[1];
    if (!file.empty() && file[0] != '/') file = dir + file;
    if (!ResFileIsValid(file.c_str())) Bad(where, file + ": not a plane file");
    ResSystemInit();
    ResOpenResFile(file.c_str(), 0, false);
    AiModelSetPlayerEntry();
    // A positive speed for phase 2 serves as the sign that the file just opened supplied a
    // performance entry.
    if (AiModelEntryPhaseSpeed(kAiPlayerModel, 2) <= 0.0f) Bad(where, file + ": no performance entry (resource 2051)");
    run.haveModel = true;
  } else if (call == "start") {
    if (!run.haveModel) Bad(where, "no model line before start");
    // Braced initialisers are evaluated left to right, so when several arguments are missing the
    // message names the first.
    const Dvec p{Number(where, w, 1, "x"), Number(where, w, 2, "y"), Number(where, w, 3, "z")};
    const double h = Number(where, w, 4, "heading");
    const double phase = Number(where, w, 5, "phase");
    // The check comes before the cast, because converting a negative double to an unsigned type is
    // undefined and a fraction would be cut off silently.
    if (phase < 0 || phase > 11 || phase != std::floor(phase)) Bad(where, "phase " + w[5] + " is not 0..11");
    run.word = static_cast<uint32_t>(run.model) << 8 | static_cast<uint32_t>(phase);
    if (!(AiModelPhaseSpeed(run.word) > 0.0f)) Bad(where, "phase " + w[5] + " of the model has a speed of 0");
    // The path begins at the clock's present value: 0 unless a now line came earlier.
    PathSetStartPoint(run.path, p, g_now);
    // The start heading: a straight of a nanosecond carries it.
    PathAppend(run.path, PathSegStraight(h, 1e-9, run.word));
    run.started = true;
  } else if (call == "wind") {
    const double from = Number(where, w, 1, "wind direction");
    const double speed = Number(where, w, 2, "wind speed");
    if (speed < 0.0) Bad(where, "wind speed " + w[2] + " is below 0");
    g_wind.from = from;
    g_wind.speed = speed;
    // The wind is given by where it comes from, so the vector is negated. From 270 at 10 m/s gives
    // x = +10 and y = 0, air moving east.
    g_wind.x = -speed * std::sin(from / 57.29577951308232);
    g_wind.y = -speed * std::cos(from / 57.29577951308232);
  } else if (call == "phase") {
    Need(where, run);
    const double phase = Number(where, w, 1, "phase");
    if (phase < 0 || phase > 11 || phase != std::floor(phase)) Bad(where, "phase " + w[1] + " is not 0..11");
    const uint32_t word = static_cast<uint32_t>(run.model) << 8 | static_cast<uint32_t>(phase);
    if (!(AiModelPhaseSpeed(word) > 0.0f)) Bad(where, "phase " + w[1] + " of the model has a speed of 0");
    run.word = word;
  } else if (call == "straight") {
    Need(where, run);
    const double t = Number(where, w, 1, "seconds");
    if (!(t > 0.0)) Bad(where, "seconds " + w[1] + " must be above 0");
    PathAppend(run.path, PathSegStraight(PathEndHeading(run.path), t, run.word));
  } else if (call == "distance") {
    Need(where, run);
    if (!PathAddStraightDistance(run.path, run.word, Speed(where, w, 1, "distance")))
      Bad(where, "no straight of that distance");
  } else if (call == "abeam") {
    Need(where, run);
    const Dvec p{Number(where, w, 1, "x"), Number(where, w, 2, "y"), 0.0};
    // A missing flag counts as 1.
    const int32_t flag = w.size() > 3 ? static_cast<int32_t>(Number(where, w, 3, "flag")) : 1;
    if (!PathAddStraightAbeam(run.path, run.word, p, flag)) Bad(where, "the point is not ahead");
  } else if (call == "turn") {
    Need(where, run);
    const double track = Number(where, w, 1, "track");
    // Leaving the direction out selects a different path call from writing 0; an explicit 0 is
    // passed on to PathAddTurnToTrack as it stands.
    if (w.size() > 2) {
      const double d = Number(where, w, 2, "direction");
      if (d != -1 && d != 0 && d != 1) Bad(where, "direction " + w[2] + " is not -1, 0 or 1");
      PathAddTurnToTrack(run.path, run.word, static_cast<int32_t>(d), track);
    } else {
      PathAddTurnToTrackShortest(run.path, run.word, track);
    }
  } else if (call == "online") {
    Need(where, run);
    const Dvec p{Number(where, w, 1, "x"), Number(where, w, 2, "y"), 0.0};
    PathAddTurnOntoLine(run.path, run.word, p, Number(where, w, 3, "track"));
  } else if (call == "legto") {
    Need(where, run);
    const Dvec a{Number(where, w, 1, "x1"), Number(where, w, 2, "y1"), 0.0};
    const Dvec b{Number(where, w, 3, "x2"), Number(where, w, 4, "y2"), 0.0};
    const double tol = Speed(where, w, 5, "tolerance");
    // Two equal points give the leg no direction to fly.
    if (a.x == b.x && a.y == b.y) Bad(where, "the leg has no length");
    PathAddLegTo(run.path, run.word, a, b, tol);
  } else if (call == "climb") {
    Need(where, run);
    PathClimbToAltitude(run.path, Number(where, w, 1, "altitude"));
  } else if (call == "climbfrom") {
    Need(where, run);
    PathClimbFrom(run.path, 0, Number(where, w, 1, "change"));
  } else if (call == "speed") {
    Need(where, run);
    const double a = Speed(where, w, 1, "start speed"), b = Speed(where, w, 2, "end speed");
    // Takes the bare model instead of run.word, so the phase in force plays no part in a speed
    // change.
    PathAppend(run.path, PathSegSpeedChange(PathEndHeading(run.path), a, b, run.model));
  } else if (call == "hold") {
    Need(where, run);
    PathHoldSet(run.path, Number(where, w, 1, "start"), Number(where, w, 2, "end"));
  } else if (call == "split") {
    Need(where, run);
    PathSplitAt(run.path, Number(where, w, 1, "time"));
  } else if (call == "now") {
    // Moves the clock and leaves the path as it is. No start line is needed, so it can also set
    // the time at which the path will begin.
    g_now = Number(where, w, 1, "time");
  } else if (call == "trim") {
    Need(where, run);
    PathTrimAfterNow(run.path);
  } else if (call == "mark") {
    Need(where, run);
    // The handle is kept in run.places because the path is given a pointer to it; ~Run frees it
    // after the path.
    run.places.push_back(PlaceNew(&g_owner, static_cast<uint32_t>(Number(where, w, 1, "place id"))));
    PathMarkAppend(run.path, run.places.back());
  } else if (call == "runway") {
    const double x = Number(where, w, 1, "x"), y = Number(where, w, 2, "y"), e = Number(where, w, 3, "elevation");
    const double h = Number(where, w, 4, "heading"), len = Speed(where, w, 5, "length");
    const double side = w.size() > 6 ? Number(where, w, 6, "fixed side") : 0.0;
    // w[6] is read for the message only when side is nonzero, and that requires the word to be
    // present.
    if (side != -1 && side != 0 && side != 1) Bad(where, "fixed side " + w[6] + " is not -1, 0 or 1");
    // Make puts the aim point 150 m past the threshold, so a length of exactly 150 is refused too.
    if (len <= 150.0) Bad(where, "length " + w[5] + " leaves no runway past the aim point");
    run.runway.Make(x, y, e, h, len, static_cast<int32_t>(side));
    run.tower.elevation = e;
    // Must follow Make, which has just freed the pair that run.end may have pointed to.
    run.end = run.runway.end;
    run.haveRunway = true;
  } else if (call == "airport") {
    if (w.size() != 3) Bad(where, "airport needs a directory and a runway designator");
    std::string d = w[1];
    if (!d.empty() && d[0] != '/') d = dir + d;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    // With trailing slashes already stripped, "sim/ABCD/" gives "ABCD". Without any slash
    // find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole word.
    const std::string ident = d.substr(d.find_last_of('/') + 1);
    config_init();
    for (const char* f : {"fbo.cfg", "fbo2.cfg"})
      if (config_read_file((d + "/" + f).c_str(), nullptr) != 0) Bad(where, d + "/" + f + ": cannot be read");
    config_set_text("airport", ident.c_str(), kConfigLevelTyped);
    // The graph bytes, the configuration and the loader must all be in place before AirportCreate
    // runs below.
    if (!ReadFile(d + "/taxigrph.fld", &g_graph)) Bad(where, d + "/taxigrph.fld: cannot be read");
    GroundSetGraphLoader(LoadGraph);
    AirportEnv env;
    env.byIndex = [](int32_t i) { return i == 0 ? g_airport : nullptr; };
    AirportEnvSet(env);
    // The pointer is cleared as soon as the old airport is freed, so if AirportCreate throws, ~Run
    // does not free it a second time.
    AirportFree(g_airport);
    g_airport = nullptr;
    try {
      g_airport = AirportCreate(ident.c_str());
    } catch (const Failure& f) {
      Bad(where, d + "/" + f.message);
    }
    // Drops a pointer into the airport just freed, and lets a null after the loop mean that no
    // designator matched.
    run.end = nullptr;
    for (int32_t i = 0; i < 8; ++i)
      if (RunwayEnd* r = AirportGetRunway(g_airport, i); r && w[2] == RunwayGetName(r)) run.end = r;
    if (!run.end) Bad(where, "airport " + ident + " has no runway " + w[2]);
    run.tower.elevation = AirportGetElevation(g_airport);
    run.haveRunway = true;
  } else if (call == "tower") {
    if (!run.haveModel) Bad(where, "no model line before tower");
    if (!run.haveRunway) Bad(where, "no runway line before tower");
    const double intent = Number(where, w, 1, "intent"), side = Number(where, w, 2, "side");
    if (intent != 0x40 && intent != 0x60 && intent != 0x70) Bad(where, "intent " + w[1] + " is not 0x40, 0x60 or 0x70");
    if (side != -1 && side != 1) Bad(where, "side " + w[2] + " is not -1 or 1");
    TowerTrack track;
    TowerTrackInit(&track, &run.tower, run.end, run.model, static_cast<uint32_t>(intent));
    // Set after TowerTrackInit so that the script's choice of side is the one TowerBuildRoute
    // sees.
    track.side = static_cast<int32_t>(side);
    // Closed traffic needs no start line: it gets a fresh path at the threshold. The first segment
    // is appended raw, with its end point passed in, so the times are computed in a separate step
    // afterwards.
    if (intent == 0x40) {
      const Dvec threshold = TowerRunwayPoint(run.end, -1, 0.0, 0.0);
      PathSetStartPoint(track.path, threshold, g_now);
      PathAppendRaw(track.path, PathSegSlow(), threshold);
      PathComputeTimes(track.path);
    } else {
      Need(where, run);
      // The track's own path makes way for a copy of the script's. A copy is needed because
      // run.path itself is freed once the route is built.
      PathFree(track.path);
      track.path = PathCopy(run.path);
    }
    TowerBuildRoute(&track);
    PathFree(run.path);
    // Ownership moves from the track to the run. Clearing track.path keeps TowerTrackFree from
    // releasing the path that run now holds.
    run.path = track.path;
    track.path = nullptr;
    TowerTrackFree(&track);
    run.started = true;
  } else {
    Bad(where, "unknown call '" + call + "'");
  }
}

// One output sample, with every field taken at the same time t.
struct Row {
  double t;
  Dvec p, v;
  PathAttitude a;
  double power, flag;
};

// Draws the top view. rows must not be empty, since the bounds and the start mark come from it;
// joints do not widen the bounds.
void WriteBmp(const std::string& file, const std::vector<Row>& rows, const FlightPath* path) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const Row& r : rows) {
    x0 = std::min(x0, r.p.x), x1 = std::max(x1, r.p.x);
    y0 = std::min(y0, r.p.y), y1 = std::max(y1, r.p.y);
  }
  // A margin of 200 m, or 20 pixels, on each side.
  x0 -= 200, y0 -= 200, x1 += 200, y1 += 200;
  // Samples spanning 1000 m give (1000 + 400) / 10 + 1 = 141 pixels. The cap of 4000 covers about
  // 40 km; what lies beyond it is left out by plot.
  const int w = std::clamp(static_cast<int>((x1 - x0) / 10.0) + 1, 1, 4000);
  const int h = std::clamp(static_cast<int>((y1 - y0) / 10.0) + 1, 1, 4000);
  // BMP rows are padded to a multiple of 4 bytes: 141 pixels take 423 bytes, which rounds up to
  // 424.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> pix(static_cast<size_t>(stride) * h, 255);
  // Paints a square of 2 * size + 1 pixels a side, so size 0 is a single pixel.
  auto plot = [&](double x, double y, uint8_t r, uint8_t g, uint8_t b, int size) {
    const int px = static_cast<int>((x - x0) / 10.0), py = static_cast<int>((y - y0) / 10.0);
    for (int dy = -size; dy <= size; ++dy)
      for (int dx = -size; dx <= size; ++dx) {
        const int qx = px + dx, qy = py + dy;  // rows run bottom-up: north is up
        // Clipping is needed for the borders of the larger squares, for joints outside the sampled
        // area and for a picture cut at 4000 pixels.
        if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
        uint8_t* q = &pix[static_cast<size_t>(qy) * stride + static_cast<size_t>(qx) * 3];
        // BMP stores the colours as blue, green, red.
        q[0] = b, q[1] = g, q[2] = r;
      }
  };
  for (const Row& r : rows) plot(r.p.x, r.p.y, 0, 0, 0, 0);
  // A path of n segments has n + 1 joints, hence the inclusive bound. Joints are drawn over the
  // samples, and the green start mark over both.
  for (int i = 0; i <= PathSegCount(path); ++i) {
    const Dvec p = PathGetPoint(path, i);
    plot(p.x, p.y, 220, 0, 0, 1);
  }
  plot(rows.front().p.x, rows.front().p.y, 0, 160, 0, 3);
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw Failure{file + ": cannot be written"};
  // Writes the low n bytes of v, lowest first, whatever the host's byte order: 54 in four bytes
  // becomes 36 00 00 00.
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
  };
  // The pixels start after a 14-byte file header and a 40-byte info header, 54 bytes together.
  const uint32_t size = 54 + static_cast<uint32_t>(pix.size());
  std::fputs("BM", f);
  // A positive height declares the rows bottom-up, which matches how plot numbers them.
  le(size, 4), le(0, 4), le(54, 4), le(40, 4), le(static_cast<uint32_t>(w), 4), le(static_cast<uint32_t>(h), 4);
  le(1, 2), le(24, 2), le(0, 4), le(static_cast<uint32_t>(pix.size()), 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
  std::fwrite(pix.data(), 1, pix.size(), f);
  // Buffered data may reach the disk only at fclose, so a full disk can show up here first.
  if (std::fclose(f) != 0) throw Failure{file + ": cannot be written"};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pathrun <script> [csv=<file>] [bmp=<file>]\n");
    return 1;
  }
  const std::string script = argv[1];
  std::string csvFile, bmpFile;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("csv=", 0) == 0) csvFile = a.substr(4);
    else if (a.rfind("bmp=", 0) == 0) bmpFile = a.substr(4);
    else {
      std::fprintf(stderr, "pathrun: unknown argument '%s'\n", a.c_str());
      return 1;
    }
  }
  // Installed before Run is built, so the clock and the wind are there for the first path call.
  PathEnvSet(Now, Wind);
  // Keeps the trailing slash, "a/b.txt" giving "a/", so file names can be appended directly.
  const std::string dir = script.find('/') == std::string::npos ? "" : script.substr(0, script.rfind('/') + 1);
  try {
    std::ifstream in(script);
    if (!in) throw Failure{script + ": cannot be read"};
    // Lives inside the try block, so a failure frees the path, places and airport before the
    // message is printed.
    Run run;
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
      // Comments are cut before splitting, so a line holding nothing else ends up without words
      // and is skipped, yet still counts towards n.
      if (const size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
      std::istringstream words(text);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (w.empty()) continue;
      Line(run, script + ":" + std::to_string(n), w, dir);
    }
    if (!run.started) throw Failure{script + ": no start line"};
    const double t0 = PathStartTime(run.path), t1 = PathEndTime(run.path);
    std::vector<Row> rows;
    // The 1e-9 keeps a sample that falls on the end despite rounding. An end between steps gets
    // none: a path from 0 to 10.3 s is last sampled at 10.0, and its final joint row shows the
    // true end.
    for (double t = t0; t <= t1 + 1e-9; t += 0.5) {
      rows.push_back(Row{t, PathPositionAt(run.path, t), PathVelocityAt(run.path, t), PathAttitudeAt(run.path, t),
                         PathPowerAt(run.path, t), PathPhaseFlagAt(run.path, t)});
    }
    std::string out = "kind,t,x,y,z,vx,vy,vz,bank,pitch,heading,power,flag\n";
    char line[512];
    for (int i = 0; i <= PathSegCount(run.path); ++i) {
      const Dvec p = PathGetPoint(run.path, i);
      // Joint rows fill the first five of the thirteen columns; the commas leave the rest empty,
      // so all rows match the header.
      std::snprintf(line, sizeof line, "joint,%.3f,%.3f,%.3f,%.3f,,,,,,,,\n", PathPointTime(run.path, i), p.x, p.y, p.z);
      out += line;
    }
    // Marks are numbered from 1, unlike joints. Their place id goes into the last column, under
    // "flag".
    for (int i = 1; i <= PathMarkCount(run.path); ++i) {
      std::snprintf(line, sizeof line, "mark,%.3f,,,,,,,,,,,0x%x\n", PathMarkTime(run.path, i),
                    PlaceGetId(PathMarkPlace(run.path, i)));
      out += line;
    }
    for (const Row& r : rows) {
      std::snprintf(line, sizeof line, "sample,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f\n", r.t,
                    r.p.x, r.p.y, r.p.z, r.v.x, r.v.y, r.v.z, r.a.bank, r.a.pitch, r.a.heading, r.power, r.flag);
      out += line;
    }
    // Output starts only after the whole script has run and been sampled. The picture comes first,
    // so if it cannot be written no CSV appears either.
    if (!bmpFile.empty()) WriteBmp(bmpFile, rows, run.path);
    if (csvFile.empty()) {
      std::fputs(out.c_str(), stdout);
    } else {
      std::FILE* f = std::fopen(csvFile.c_str(), "w");
      // The tests run left to right: nothing is written to a file that did not open, and the close
      // is checked for late write errors.
      if (!f || std::fputs(out.c_str(), f) < 0 || std::fclose(f) != 0) throw Failure{csvFile + ": cannot be written"};
    }
  } catch (const Failure& f) {
    std::fprintf(stderr, "pathrun: %s\n", f.message.c_str());
    return 1;
  }
  return 0;
}
