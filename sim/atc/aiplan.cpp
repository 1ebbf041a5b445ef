/*
 * Plans en-route flights over a graph of points and legs, and turns a plan into flight path
 * segments. Loading fills the one shared graph, first with the caller's airports and then with the
 * points and legs of a text file. The search runs from airport to airport, weighing distance
 * against altitude limits, and gives a route of indices into that graph. The other functions find
 * where on the route a path's end lies and work on from there. A route is therefore usable only as
 * long as the graph it was found in stays loaded.
 */
#include "atc/aiplan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "atc/path.h"
#include "qm/dbglog.h"

namespace {

// Multiplied by a horizontal distance it gives the height gained or lost: 10,000 m gives about 523
// m. At this angle sine and tangent differ by little more than a thousandth.
constexpr double kSin3 = 0.05233595624294383;  // a 3-degree climb or descent
constexpr double kFoot100 = 30.48;             // a hundred feet in metres

// Legs name their points by index and points list their legs by index, so both vectors may grow,
// but reordering or erasing entries would break the links.
struct Graph {
  std::vector<AiPlanPoint> points;
  std::vector<AiPlanLeg> legs;
};
Graph g_plan;

void Complain(const std::string& text) {
  LogWrite(text.c_str(), __FILE__, __LINE__);
  std::fprintf(stderr, "%s\n", text.c_str());
}

double Horizontal(const Dvec& a, const Dvec& b) { return std::hypot(a.x - b.x, a.y - b.y); }
double Distance2(const Dvec& a, const Dvec& b) {
  const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// The minimum altitude a leg asks at one of its ends.
int EndMinimum(const AiPlanLeg& leg, int32_t point) { return point == leg.from ? leg.minAtFrom : leg.minAtTo; }
// A point that is not the leg's from end is taken to be its to end, so callers must pass one of
// the two.
int32_t OtherEnd(const AiPlanLeg& leg, int32_t point) { return point == leg.from ? leg.to : leg.from; }

// A whole line "POINT <name> = (<lat>,<long>)"; the buffers are as long as
// the line, so no field can overrun them.
bool MatchPoint(const std::string& line, std::string* name, std::string* lat, std::string* lon) {
  std::vector<char> a(line.size() + 1), b(line.size() + 1), c(line.size() + 1);
  char close = 0;
  // The closing bracket is read as a fourth field, so a line cut off before it does not match. The
  // name ends at the first blank, and blanks must part it from the equals sign.
  if (std::sscanf(line.c_str(), "POINT %s = (%[^,],%[^)]%c", a.data(), b.data(), c.data(), &close) != 4 ||
      close != ')')
    return false;
  *name = a.data();
  *lat = b.data();
  *lon = c.data();
  return true;
}

bool MatchLeg(const std::string& line, std::string* from, std::string* to, int n[5]) {
  std::vector<char> a(line.size() + 1), b(line.size() + 1);
  // The first name runs to the first hyphen and so cannot contain one, while the second may.
  // Blanks around the hyphen are allowed: those before it are trimmed below, those after it are
  // skipped by the scan.
  if (std::sscanf(line.c_str(), "LEG %[^-]-%s %d %d %d %d %d", a.data(), b.data(), &n[0], &n[1], &n[2], &n[3],
                  &n[4]) != 7)
    return false;
  *from = a.data();
  *to = b.data();
  while (!from->empty() && (from->back() == ' ' || from->back() == '\t')) from->pop_back();
  return true;
}

}  // namespace

// Replaces the whole graph, even when the file then fails to open; in that case the airports are
// in it without any legs. A bad entry is reported and left out without failing the load.
bool AiPlanLoadFrom(const char* file, const std::vector<AiPlanAirport>& airports, AiPlanToLocal toLocal) {
  AiPlanFree();
  for (size_t i = 0; i < airports.size() && g_plan.points.size() < kAiPlanMaxPoints; ++i) {
    AiPlanPoint p;
    p.position = airports[i].centre;
    p.name = airports[i].ident;
    // The position in the caller's list is the number by which AiPlanFindRouteByIndex later knows
    // the airport.
    p.airport = static_cast<int32_t>(i);
    p.elevation = airports[i].elevation;
    p.needsRadar = airports[i].needsRadar;
    g_plan.points.push_back(p);
  }
  std::ifstream in(file ? file : "");
  // A null file name ends here too, so the text built from it below is not reached.
  if (!in) return false;
  std::string line;
  int number = 0;
  bool points = true;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = std::string("\"") + file + "\" line " + std::to_string(number);
    std::string name, lat, lon;
    if (points && MatchPoint(line, &name, &lat, &lon)) {
      if (name.size() > static_cast<size_t>(kAiPlanMaxName)) {
        Complain(where + ": the point name is longer than " + std::to_string(kAiPlanMaxName) + " characters; left out");
        continue;
      }
      if (g_plan.points.size() >= kAiPlanMaxPoints) {
        Complain(where + ": more than " + std::to_string(kAiPlanMaxPoints) + " points; left out");
        continue;
      }
      AiPlanPoint p;
      p.name = name;
      if (!toLocal || !toLocal(lat.c_str(), lon.c_str(), &p.position.x, &p.position.y)) {
        Complain(where + ": the position of " + name + " does not read; left out");
        continue;
      }
      p.position.z = 0.0;
      g_plan.points.push_back(p);
      continue;
    }
    // Points must all come before the legs. The first line that is not a point closes that
    // section, and a later point line then fails as a leg.
    points = false;
    std::string from, to;
    int n[5];
    // A line that is neither ends the reading, blank lines included, and the load still counts as
    // successful with what it has so far.
    if (!MatchLeg(line, &from, &to, n)) break;
    const int32_t a = AiPlanFindPoint(from.c_str()), b = AiPlanFindPoint(to.c_str());
    if (a < 0 || b < 0 || a == b) {
      Complain(where + ": the leg " + from + "-" + to + " names no other point of the plan; left out");
      continue;
    }
    // Each limit is a byte of hundreds of feet: a number that does not fit
    // would wrap to another altitude.
    const int limits[5] = {(n[0] + 99) / 100, (n[2] + 99) / 100, (n[1] + 99) / 100, n[3] / 100, n[4] / 100 - 1};
    if (std::any_of(limits, limits + 5, [](int v) { return v < 0 || v > 255; })) {
      Complain(where + ": an altitude of the leg is outside 0 to 25,599 feet; left out");
      continue;
    }
    if (g_plan.legs.size() >= kAiPlanMaxLegs) {
      Complain(where + ": more than " + std::to_string(kAiPlanMaxLegs) + " legs; left out");
      continue;
    }
    AiPlanLeg leg;
    leg.from = a;
    leg.to = b;
    leg.minAtFrom = static_cast<uint8_t>(limits[0]);
    leg.minAtTo = static_cast<uint8_t>(limits[1]);
    leg.minLeg = static_cast<uint8_t>(limits[2]);
    leg.fourth = static_cast<uint8_t>(limits[3]);
    leg.maxLeg = static_cast<uint8_t>(limits[4]);
    leg.length = static_cast<float>(Horizontal(g_plan.points[a].position, g_plan.points[b].position));
    const int32_t index = static_cast<int32_t>(g_plan.legs.size());
    g_plan.legs.push_back(leg);
    // Entered at both ends, so a leg can be flown either way.
    g_plan.points[a].legs.push_back(index);
    g_plan.points[b].legs.push_back(index);
  }
  return true;
}

// Routes found earlier hold indices into this graph and must not be used after it.
void AiPlanFree() { g_plan = Graph{}; }
const std::vector<AiPlanPoint>& AiPlanPoints() { return g_plan.points; }
const std::vector<AiPlanLeg>& AiPlanLegs() { return g_plan.legs; }

// Ignores case and returns the first match. Airports are entered first, so an airport wins over a
// file point of the same name.
int32_t AiPlanFindPoint(const char* name) {
  for (size_t i = 0; i < g_plan.points.size(); ++i)
    if (name && strcasecmp(g_plan.points[i].name.c_str(), name) == 0) return static_cast<int32_t>(i);
  return -1;
}

// ---- route search ----

namespace {

// One way of reaching a point. Two nodes may share a point when their altitudes differ. The range
// lowest to highest is what can be reached there, floor is the highest leg minimum met so far, and
// cost is a penalty counted in metres on top of the distance.
struct Node {
  int32_t point, parent, leg;
  double distance, cost, estimate;
  int floor, lowest, highest;  // hundreds of feet
};

}  // namespace

// Best-first search. Returns a route the caller must free, or null when an airport is not in the
// graph, no legs join the two, or the nodes run out. From an airport to itself the route is a
// single step.
AiPlanRoute* AiPlanFindRouteByIndex(int32_t fromAirport, int32_t toAirport) {
  const auto& pts = g_plan.points;
  auto airportPoint = [&](int32_t airport) {
    for (size_t i = 0; i < pts.size(); ++i)
      if (pts[i].airport == airport) return static_cast<int32_t>(i);
    return -1;
  };
  const int32_t start = airportPoint(fromAirport), goal = airportPoint(toAirport);
  if (start < 0 || goal < 0) return nullptr;
  const Dvec goalAt = pts[static_cast<size_t>(goal)].position;
  const double goalElevation = pts[static_cast<size_t>(goal)].elevation;

  std::vector<Node> nodes;
  nodes.reserve(kAiPlanMaxNodes);
  std::vector<std::vector<int32_t>> at(pts.size());
  std::vector<int32_t> heap;
  // The standard heap keeps its largest element on top; comparing the other way round brings up
  // the smallest estimate.
  auto later = [&](int32_t a, int32_t b) { return nodes[static_cast<size_t>(a)].estimate > nodes[static_cast<size_t>(b)].estimate; };
  // The first whole hundred feet above the field: 150 m is 4.92 hundreds, plus 1 and cut down
  // gives 5.
  const int first = static_cast<int>(pts[static_cast<size_t>(start)].elevation / kFoot100 + 1.0);
  nodes.push_back({start, -1, -1, 0.0, 0.0, 0.0, first, first, first});
  at[static_cast<size_t>(start)].push_back(0);
  heap.push_back(0);
  int32_t found = -1;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const int32_t n = heap.back();
    heap.pop_back();
    const Node parent = nodes[static_cast<size_t>(n)];
    // The goal counts when it is taken from the heap and not when it is first reached, so a
    // cheaper way still waiting can overtake it.
    if (parent.point == goal) {
      found = n;
      break;
    }
    for (int32_t li : pts[static_cast<size_t>(parent.point)].legs) {
      const AiPlanLeg& leg = g_plan.legs[static_cast<size_t>(li)];
      const int32_t far = OtherEnd(leg, parent.point);
      const int gain = static_cast<int>(leg.length * kSin3 / kFoot100);
      const int nearMin = EndMinimum(leg, parent.point), farMin = EndMinimum(leg, far);
      Node next;
      next.point = far;
      next.parent = n;
      next.leg = li;
      next.floor = std::max(parent.floor, static_cast<int>(leg.minLeg));
      // The range widens by what the leg lets the aircraft climb or descend, then is cut to its
      // limits. From 5 to 5 over 20,000 m the gain is 34; with a far minimum of 20 and a maximum
      // of 99 the new range is 20 to 39.
      next.lowest = std::max(parent.lowest - gain, farMin);
      next.highest = std::min(parent.highest + gain, static_cast<int>(leg.maxLeg));
      next.cost = parent.cost + (next.floor - parent.floor) * 274.32;
      // A limit that cannot be met makes the leg dearer and does not forbid it. Arriving at 5 at
      // best where 20 is asked costs 15 * 1097.28, as much as 16,459 m of detour.
      if (parent.highest < nearMin) next.cost += (nearMin - parent.highest) * 1097.28;
      else if (leg.maxLeg < parent.lowest) next.cost += (parent.lowest - leg.maxLeg) * 731.52;
      if (pts[static_cast<size_t>(far)].airport >= 0 && pts[static_cast<size_t>(far)].needsRadar) next.cost += 9144.0;
      next.distance = parent.distance + leg.length;
      const double toGoal = Horizontal(pts[static_cast<size_t>(far)].position, goalAt);
      next.estimate = toGoal + next.distance + next.cost;
      // The height left over if a 3-degree descent began here at the lowest possible altitude. At
      // 80 hundred feet, 20,000 m from a goal at sea level, it is about 1392 m and adds some
      // 33,400 m. It steers the order of the search and is not carried into the cost.
      const double excess = next.lowest * kFoot100 - toGoal * kSin3 - goalElevation;
      if (excess > 0.0) next.estimate += excess * 24.0;
      const double sum = next.distance + next.cost;
      bool dominated = false;
      for (int32_t o : at[static_cast<size_t>(far)]) {
        const Node& old = nodes[static_cast<size_t>(o)];
        const double oldSum = old.distance + old.cost;
        // A costlier arrival survives if its altitudes make up for it. One that is 3000 m dearer
        // but can be 5 hundred feet higher is kept, since 5 * 762 outweighs the 3000.
        if (sum > oldSum - 100.0 && oldSum + 731.52 * old.lowest < sum + 731.52 * next.lowest &&
            oldSum - 762.0 * old.highest < sum - 762.0 * next.highest) {
          dominated = true;
          break;
        }
      }
      if (dominated) continue;
      // The search has room for so many nodes; beyond it, no route.
      if (nodes.size() >= static_cast<size_t>(kAiPlanMaxNodes)) return nullptr;
      const int32_t index = static_cast<int32_t>(nodes.size());
      nodes.push_back(next);
      at[static_cast<size_t>(far)].push_back(index);
      heap.push_back(index);
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
  if (found < 0) return nullptr;
  auto* route = new AiPlanRoute;
  // A node knows the leg that led to it, while a route step wants the leg that leaves it. Walking
  // back from the goal, the leg is handed on to the next step, and the goal itself gets -1.
  int32_t leg = -1;
  for (int32_t n = found; n >= 0; n = nodes[static_cast<size_t>(n)].parent) {
    route->steps.push_back({nodes[static_cast<size_t>(n)].point, leg});
    leg = nodes[static_cast<size_t>(n)].leg;
  }
  std::reverse(route->steps.begin(), route->steps.end());
  return route;
}

void AiPlanRouteFree(AiPlanRoute* route) { delete route; }

int32_t AiPlanRouteDestinationIndex(const AiPlanRoute* route) {
  if (!route || route->steps.empty()) return -1;
  return g_plan.points[static_cast<size_t>(route->steps.back().point)].airport;
}

namespace {

const Dvec& PointAt(const AiPlanRoute* route, size_t i) {
  return g_plan.points[static_cast<size_t>(route->steps[i].point)].position;
}

}  // namespace

// Finds the route point nearest the path's end, height included; on a tie the earlier one wins.
int32_t AiPlanRouteIndex(const AiPlanRoute* route, const FlightPath* path) {
  if (!route || route->steps.empty()) return 0;
  const Dvec end = PathEndPoint(path);
  size_t best = 0;
  double bestD = Distance2(end, PointAt(route, 0));
  for (size_t i = 1; i < route->steps.size(); ++i) {
    const double d = Distance2(end, PointAt(route, i));
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  if (best == 0) return 0;
  // The direction of the leg leaving the point (the arriving one at the
  // destination, which has none leaving).
  const Dvec& p = PointAt(route, best);
  const Dvec& q = best + 1 < route->steps.size() ? PointAt(route, best + 1) : PointAt(route, best - 1);
  double ux = q.x - p.x, uy = q.y - p.y;
  if (best + 1 >= route->steps.size()) ux = -ux, uy = -uy;
  const double len = std::hypot(ux, uy);
  // More than a mile short of the point, the path is still on the leg leading to it, so the
  // previous point is the answer: 2000 m before it projects to -2000 and steps back. The return
  // for 0 above keeps this from going negative.
  if (len > 0.0 && ((end.x - p.x) * ux + (end.y - p.y) * uy) / len <= -1609.344) --best;
  return static_cast<int32_t>(best);
}

Dvec AiPlanNextPoint(const AiPlanRoute* route, const FlightPath* path) {
  if (!route || route->steps.empty()) return Dvec{0.0, 0.0, 0.0};
  // Held at the last step, so at the destination the answer is the destination itself.
  const size_t i = std::min(static_cast<size_t>(AiPlanRouteIndex(route, path)) + 1, route->steps.size() - 1);
  return PointAt(route, i);
}

// The highest minimum, in metres, that the legs ahead can share, starting under a ceiling of 80
// hundred feet. Legs of 30 to 99 and 50 to 70 give 50; a following maximum of 40 ends the count
// there, and the result is 1524 m.
double AiPlanCruiseAltitude(const AiPlanRoute* route, const FlightPath* path) {
  if (!route) return 0.0;
  int a = 80, b = 0;
  for (size_t i = static_cast<size_t>(AiPlanRouteIndex(route, path)); i < route->steps.size(); ++i) {
    if (route->steps[i].leg < 0) break;
    const AiPlanLeg& leg = g_plan.legs[static_cast<size_t>(route->steps[i].leg)];
    if (leg.maxLeg < b) break;
    if (leg.minLeg > a) {
      // This leg asks for more than the earlier ones allow, so the answer is their ceiling.
      b = a;
      break;
    }
    a = std::min(a, static_cast<int>(leg.maxLeg));
    b = std::max(b, static_cast<int>(leg.minLeg));
  }
  return b * kFoot100;
}

// ---- the en-route path ----

void AiPlanBuildPath(const AiPlanRoute* route, FlightPath* path, int32_t model) {
  if (!route || route->steps.size() < 2 || !path) return;
  const uint32_t base = static_cast<uint32_t>(model & 0xFF) << 8;
  const uint32_t cruise = base | 1u, climb = base | 7u;
  const size_t last = route->steps.size() - 1;
  size_t index = static_cast<size_t>(AiPlanRouteIndex(route, path));
  // A run per stretch whose limits one climb or descent can meet; each run
  // starts further along the route, so the loop ends.
  while (index < last) {
    const AiPlanPoint& here = g_plan.points[static_cast<size_t>(route->steps[index].point)];
    double S = here.position.z, F = 0.0, G = 0.0, H = 8000.0, E = 0.0;
    const AiPlanLeg& toNext = g_plan.legs[static_cast<size_t>(route->steps[index].leg)];
    // How far the path's end lies before the current point, negative once beyond it: 9500 m from
    // the next point on a 10,000 m leg gives -500. The loop adds each leg it takes, so d remains
    // the distance to the point in hand.
    double d = Horizontal(PathEndPoint(path), PointAt(route, index + 1)) - toNext.length;
    size_t end = index;  // the run's last route point
    bool toRouteEnd = false;
    // The first leg of a run fits whatever its limits: F is still 0, and the largest minimum, 255
    // hundred feet, is 7772 m, below the 8000 in H. So end moves on by at least one point.
    for (size_t i = index; i < last; ++i) {
      const AiPlanLeg& leg = g_plan.legs[static_cast<size_t>(route->steps[i].leg)];
      const int32_t nearPoint = route->steps[i].point, farPoint = route->steps[i + 1].point;
      if (leg.maxLeg * kFoot100 < F) {
        // The next leg's maximum lies below this run's cruise, so the run ends by going down to
        // it.
        E = leg.maxLeg * kFoot100;
        break;
      }
      if (leg.minLeg * kFoot100 > H) {
        // The next leg asks for more than this run may fly, so the run cruises at its ceiling to
        // start the next one as high as it can.
        F = E = H;
        break;
      }
      F = std::max(F, leg.minLeg * kFoot100);
      // The altitude needed at the path's end so that a 3-degree climb over d still meets the
      // minimum at this point.
      S = std::max(S, EndMinimum(leg, nearPoint) * kFoot100 - d * kSin3);
      G = std::max(G, EndMinimum(leg, farPoint) * kFoot100 + d * kSin3);
      S = std::min(S, F);
      G = std::min(G, F);
      d += leg.length;
      H = std::min(H, leg.maxLeg * kFoot100);
      end = i + 1;
      if (end == last) {
        E = G;
        toRouteEnd = true;
        break;
      }
    }
    if (toRouteEnd) {
      const AiPlanPoint& dest = g_plan.points[static_cast<size_t>(route->steps[last].point)];
      // The final altitude is held at or above the field.
      E = std::max(E - d * kSin3, dest.elevation);
    }
    // Circle up to the run's floor first when far below where it starts.
    for (int turns = 0; PathEndPoint(path).z < S - 10.0 && turns < 16; ++turns) {
      const double h = PathEndHeading(path);
      PathAppend(path, PathSegTurn(h, h + 360.0, climb));
      PathClimbToAltitude(path, F);
    }
    if (end == index) {
      if (!toRouteEnd) return;
    }
    const int32_t firstSegment = PathSegCount(path) + 1;
    // Taken after the circles and before the legs are added, so F - startZ is the height still to
    // be gained along them.
    const double startZ = PathEndPoint(path).z;
    for (size_t i = index; i < end; ++i)
      PathAddLegTo(path, cruise, PointAt(route, i), PointAt(route, i + 1), 161.700025);
    PathAddStraightAbeam(path, cruise, PointAt(route, end), toRouteEnd ? 1 : 0);
    if (PathSegCount(path) >= firstSegment) PathClimbFrom(path, firstSegment, F - startZ);
    PathClimbToAltitude(path, E);
    if (toRouteEnd || end == index) return;
    index = end;
  }
}
