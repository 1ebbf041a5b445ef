/*
 * Turns an airport's binary taxi layout into nodes and edges, tells what lies at a point or under
 * an id, and finds routes between ids. An id carries its kind in bits 12 to 15 and an index below,
 * with an extra flag on edges for travel from second node to first. Parsing also gives the
 * airport's runway ends their thresholds and widths, which later decide how large a runway node is
 * and how costly its edges are. TaxiGraphRef keeps use counts per direction, and these steer
 * TaxiGraphRoute towards edges used the same way and away from opposing traffic.
 */
#include "atc/taxigraph.h"

#include <cmath>
#include <cstring>

#include "aircraft/dvec.h"
#include "atc/airport.h"
#include "atc/path.h"
#include "atc/runway.h"

namespace {

// A little-endian cursor over the file's bytes. at never passes size, so size - at can't wrap
// below zero.
struct Reader {
  const uint8_t* p;
  size_t size, at = 0;
  bool U32(uint32_t* v) {
    if (size - at < 4) return false;
    *v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
    at += 4;
    return true;
  }
  bool F32(float* f) {
    uint32_t u;
    if (!U32(&u)) return false;
    std::memcpy(f, &u, 4);
    return true;
  }
  // A string ends at its 0 byte; one the file ends inside is refused, not
  // read on past the file's end.
  bool Str(std::string* s) {
    s->clear();
    while (at < size && p[at]) {
      // Characters beyond 255 are dropped but still consumed, so the next field is read from the
      // right place.
      if (s->size() < 255) s->push_back(static_cast<char>(p[at]));
      ++at;
    }
    if (at >= size) return false;
    ++at;
    return true;
  }
};

bool IsNode(const TaxiGraph* g, uint32_t id) {
  return (id & 0xF000) == kTaxiNode && (id & 0xFFF) < g->nodes.size();
}
// Only 11 bits index the edge, so bit 11 may be set without changing which edge is meant.
bool IsEdge(const TaxiGraph* g, uint32_t id) {
  return (id & 0xF000) == kTaxiEdge && (id & 0x7FF) < g->edges.size();
}
// An edge may have -1 for an end. It stays in the list so that later edges keep their indices, but
// its ends must not be used to index the nodes.
bool Linked(const TaxiEdge& e, size_t n) { return e.first >= 0 && e.second >= 0 && size_t(e.first) < n && size_t(e.second) < n; }

Dvec At(const TaxiNode& n) { return Dvec{n.position[0], n.position[1], n.position[2]}; }

// Several nodes can share one runway through links, so the runway's own threshold handle is
// matched by owner and id to tell its threshold from the rest.
bool IsThreshold(const TaxiGraph* g, int32_t node) {
  const RunwayEnd* r = g->nodes[size_t(node)].runway;
  const PlaceHandle* t = r ? RunwayGetThreshold(r) : nullptr;
  return t && t->owner == g->owner && t->id == (kTaxiNode | uint32_t(node));
}

// Extra cost of going from one edge into the next, taken from the cosine of the angle between
// them: straight on adds 0, a right angle 152.4, doubling back 304.8.
double Turn(const TaxiGraph* g, int32_t from, int32_t next) {
  const TaxiEdge &a = g->edges[size_t(from)], &b = g->edges[size_t(next)];
  const float* a1 = g->nodes[size_t(a.first)].position;
  const float* a2 = g->nodes[size_t(a.second)].position;
  const float* b1 = g->nodes[size_t(b.first)].position;
  const float* b2 = g->nodes[size_t(b.second)].position;
  const double ax = a2[0] - a1[0], ay = a2[1] - a1[1], bx = b2[0] - b1[0], by = b2[1] - b1[1];
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  double c = la > 0 && lb > 0 ? (ax * bx + ay * by) / (la * lb) : 1.0;
  // Edges sharing their first or their second node are stored pointing against each other along
  // the path. Two that leave a common node in opposite directions give -1 though the way is
  // straight on, so the sign is turned.
  if (a.first == b.first || a.second == b.second) c = -c;
  return (1.0 - c) * 152.4;
}

}  // namespace

// Reads the records strictly in file order, since flag bits decide which fields are present. A cut
// or malformed record frees the graph, fills why if given and returns null. Without an airport the
// nodes get no runway and elevation 0.
TaxiGraph* TaxiGraphParse(PlaceOwner* owner, Airport* airport, const uint8_t* bytes, size_t size, bool registerAll,
                          std::string* why) {
  auto fail = [&](const std::string& text) -> TaxiGraph* {
    if (why) *why = text;
    return nullptr;
  };
  Reader r{bytes, size};
  uint32_t skip, count;
  if (!r.U32(&skip) || !r.U32(&skip) || !r.U32(&skip) || !r.U32(&count)) return fail("cut inside the header");
  // A node record is at least 12 bytes: a count beyond that is damage.
  if (count > (size - r.at) / 12) return fail("header: " + std::to_string(count) + " nodes claimed, the file holds fewer");
  auto* g = new TaxiGraph;
  g->owner = owner;
  const float elevation = airport ? AirportGetElevation(airport) : 0.0f;
  auto bad = [&](const std::string& text) {
    TaxiGraphFree(g);
    return fail(text);
  };
  g->nodes.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string where = "node " + std::to_string(i) + ": ";
    TaxiNode& n = g->nodes[i];
    uint32_t flags;
    if (!r.U32(&flags)) return bad(where + "cut short");
    // The low two bits choose the kind: 1 a runway threshold, 2 a parking spot. Bit 2 announces a
    // runway link and bit 3 a width, so flags of 9 mean a designator, then a width, then the
    // position.
    const uint32_t kind = flags & 3;
    std::string text;
    if (kind == 1) {
      if (!r.Str(&text)) return bad(where + "the runway designator has no end");
      char designator[8] = {};
      std::snprintf(designator, sizeof designator, "%.3s", text.c_str());
      n.runway = airport ? AirportRunwayByName(airport, designator) : nullptr;
      if (n.runway) RunwaySetThreshold(n.runway, PlaceNew(owner, kTaxiNode | i));
    }
    if (flags & 8) {
      float feet;
      if (!r.F32(&feet)) return bad(where + "cut inside the runway width");
      if (n.runway) RunwaySetWidth(n.runway, feet);
    }
    if (kind == 2) {
      uint32_t group;
      if (!r.Str(&text)) return bad(where + "the parking spot's name has no end");
      if (!r.U32(&group)) return bad(where + "cut inside the spot's sound group");
      n.soundGroup = static_cast<int32_t>(group);
      // Without registerAll only the spot named player is listed; the node keeps its sound group
      // either way.
      if (registerAll || text == "player") g->spots.push_back(TaxiSpot{static_cast<int32_t>(i), text, n.soundGroup});
    }
    if (!r.F32(&n.position[0]) || !r.F32(&n.position[1])) return bad(where + "cut inside the position");
    n.position[2] = elevation;
    if (flags & 4) {
      uint32_t k, unused;
      if (!r.U32(&k) || !r.U32(&unused)) return bad(where + "cut inside the runway link");
      // Only a node read before can lend its runway.
      if (k >= i) return bad(where + "runway link to node " + std::to_string(int32_t(k)) + ", not one read before");
      // Links can chain, because the earlier node already holds any runway it borrowed: if node 5
      // links to 3 and 3 to 1, node 5 gets node 1's runway.
      if (g->nodes[k].runway) n.runway = g->nodes[k].runway;
    }
  }
  if (!r.U32(&count)) return bad("cut before the edge count");
  // Two node numbers and the end byte of an empty string make 9 bytes, the least an edge can take.
  if (count > (size - r.at) / 9) return bad("edge count " + std::to_string(count) + " is more than the file holds");
  g->edges.resize(count);
  const auto nodes = static_cast<int64_t>(g->nodes.size());
  for (uint32_t j = 0; j < count; ++j) {
    const std::string where = "edge " + std::to_string(j) + ": ";
    TaxiEdge& e = g->edges[j];
    uint32_t a, b;
    std::string text;
    if (!r.U32(&a) || !r.U32(&b)) return bad(where + "cut short");
    if (!r.Str(&text)) return bad(where + "the designation has no end");
    e.first = static_cast<int32_t>(a);
    e.second = static_cast<int32_t>(b);
    for (int32_t end : {e.first, e.second})
      if (end < -1 || end >= nodes)
        return bad(where + "to node " + std::to_string(end) + " of " + std::to_string(nodes));
    const char* d = text.c_str();
    if (d[0] == ' ') ++d;
    e.designation[0] = d[0];
    // For an empty designation d[0] is already the end byte, and d[1] would lie past the string.
    e.designation[1] = d[0] ? d[1] : '\0';
    if (Linked(e, g->nodes.size())) {
      const float* p = g->nodes[size_t(e.first)].position;
      const float* q = g->nodes[size_t(e.second)].position;
      e.length = std::hypot(double(q[0]) - p[0], double(q[1]) - p[1]);
      g->nodes[size_t(e.first)].edgeCount += 1;
      g->nodes[size_t(e.second)].edgeCount += 1;
    }
  }
  return g;
}

void TaxiGraphFree(TaxiGraph* g) { delete g; }

// The height in p is ignored: all nodes got the same elevation when parsed, so the first node's
// serves for the point. An id that is neither node nor edge stands for being off the graph, and
// holds when TaxiGraphFind finds nothing there.
bool TaxiGraphContains(const TaxiGraph* g, uint32_t id, const float* p) {
  if (!g || !p || g->nodes.empty()) return false;
  const Dvec at{p[0], p[1], g->nodes[0].position[2]};
  if (IsNode(g, id)) {
    const TaxiNode& n = g->nodes[id & 0xFFF];
    const double radius = n.runway ? RunwayClearWidth(n.runway) : 30.0;
    const double dx = at.x - n.position[0], dy = at.y - n.position[1], dz = at.z - n.position[2];
    return dx * dx + dy * dy + dz * dz < radius * radius;
  }
  if (IsEdge(g, id)) {
    const TaxiEdge& e = g->edges[id & 0x7FF];
    if (!Linked(e, g->nodes.size())) return false;
    return SegmentPassesNear(At(g->nodes[size_t(e.first)]), At(g->nodes[size_t(e.second)]), at, 30.0);
  }
  return TaxiGraphFind(g, p) == 0;
}

// Nodes are tried before edges, so at a junction the node wins over the edges meeting there. Where
// several nodes match, the lowest index is returned; 0 means nothing matched.
uint32_t TaxiGraphFind(const TaxiGraph* g, const float* p) {
  if (!g) return 0;
  for (size_t i = 0; i < g->nodes.size(); ++i)
    if (TaxiGraphContains(g, kTaxiNode | uint32_t(i), p)) return kTaxiNode | uint32_t(i);
  for (size_t j = 0; j < g->edges.size(); ++j)
    if (TaxiGraphContains(g, kTaxiEdge | uint32_t(j), p)) return kTaxiEdge | uint32_t(j);
  return 0;
}

bool TaxiGraphPosition(const TaxiGraph* g, uint32_t id, float out[3]) {
  if (!g) return false;
  if (IsNode(g, id)) {
    std::memcpy(out, g->nodes[id & 0xFFF].position, 3 * sizeof(float));
    return true;
  }
  if (IsEdge(g, id)) {
    const TaxiEdge& e = g->edges[id & 0x7FF];
    if (!Linked(e, g->nodes.size())) return false;
    for (int k = 0; k < 3; ++k)
      out[k] = (g->nodes[size_t(e.first)].position[k] + g->nodes[size_t(e.second)].position[k]) / 2;
    return true;
  }
  return false;
}

// An edge counts as runway only when both its ends lie on the same strip, seen from either
// direction. One that merely joins or leaves the strip gives null.
RunwayEnd* TaxiGraphRunway(const TaxiGraph* g, uint32_t id) {
  if (!g) return nullptr;
  if (IsNode(g, id)) return g->nodes[id & 0xFFF].runway;
  if (IsEdge(g, id)) {
    const TaxiEdge& e = g->edges[id & 0x7FF];
    if (!Linked(e, g->nodes.size())) return nullptr;
    RunwayEnd* a = g->nodes[size_t(e.first)].runway;
    RunwayEnd* b = g->nodes[size_t(e.second)].runway;
    if (a && b && (a == b || RunwayGetReciprocal(a) == b)) return a;
  }
  return nullptr;
}

// The direction flag in the id picks the counter. Nothing clamps the byte, and -1 on a count of 0
// gives 255, so additions and removals must balance.
void TaxiGraphRef(TaxiGraph* g, uint32_t id, int32_t delta) {
  if (!g || !IsEdge(g, id)) return;
  TaxiEdge& e = g->edges[id & 0x7FF];
  uint8_t& count = (id & kTaxiReverse) ? e.toFirst : e.toSecond;
  count = static_cast<uint8_t>(count + delta);
}

int32_t TaxiGraphDesignation(const TaxiGraph* g, uint32_t id) {
  if (!g || !IsEdge(g, id)) return 0;
  return static_cast<unsigned char>(g->edges[id & 0x7FF].designation[0]);
}

int32_t TaxiGraphSoundGroup(const TaxiGraph* g, uint32_t id) {
  return g && IsNode(g, id) ? g->nodes[id & 0xFFF].soundGroup : 0;
}

// Compares positions by their projection on the runway's direction and takes the first runway node
// beyond both p and the halfway mark. With p at 500, the mark at 900 and nodes at 700, 1100 and
// 1600, the node at 1100 is chosen.
uint32_t TaxiGraphExitNode(const TaxiGraph* g, const float* p, const RunwayEnd* r) {
  if (!g || !r) return 0;
  const float* d = RunwayGetDirection(r);
  auto along = [&](const float* q) { return q[0] * d[0] + q[1] * d[1]; };
  const Dvec h = RunwayPoint(r, 1.0, 0.0, 0.0);
  const float half[3] = {float(h.x), float(h.y), float(h.z)};
  const float floorAt = std::fmax(along(p), along(half));
  int32_t best = -1;
  float bestAlong = 0.0f;
  for (size_t i = 0; i < g->nodes.size(); ++i) {
    const TaxiNode& n = g->nodes[i];
    // Nodes may carry either end of the strip, depending on which designator or link they were
    // read with.
    if (!n.runway || (n.runway != r && n.runway != RunwayGetReciprocal(r))) continue;
    const float a = along(n.position);
    if (a > floorAt && (best < 0 || a < bestAlong)) {
      best = static_cast<int32_t>(i);
      bestAlong = a;
    }
  }
  if (best >= 0) return kTaxiNode | uint32_t(best);
  // No runway node lies far enough ahead, so the far threshold serves as the exit.
  const PlaceHandle* far = RunwayGetFarThreshold(r);
  return far ? PlaceGetId(far) : 0;
}

// Weighs an edge for one direction of travel; runway nodes are made dear so that routes cross a
// strip only when the detour is longer. An edge of 100 with a runway node at one end costs 404.8,
// or 3452.8 if that node is the threshold.
double TaxiGraphEdgeCost(const TaxiGraph* g, int32_t j, bool reverse) {
  const TaxiEdge& e = g->edges[size_t(j)];
  double cost = e.length;
  for (int32_t n : {e.first, e.second}) {
    if (n < 0 || !g->nodes[size_t(n)].runway) continue;
    cost += 304.8;
    if (IsThreshold(g, n)) cost += 3048.0;
  }
  const uint8_t same = reverse ? e.toFirst : e.toSecond;
  const uint8_t opposing = reverse ? e.toSecond : e.toFirst;
  // Opposing use is tested first: an edge in use both ways is doubled, not halved.
  if (opposing) cost *= 2.0;
  else if (same) cost *= 0.5;
  return cost;
}

// Labels each node with the cheapest cost found from the start, remembers the edge that led there,
// then walks back from the target to list alternating nodes and edges. Returns null for an
// unusable id or when no edge chain reaches the target.
FlightPath* TaxiGraphRoute(TaxiGraph* g, uint32_t from, uint32_t to) {
  if (!g || g->nodes.empty()) return nullptr;
  const size_t n = g->nodes.size();
  const bool fromEdge = IsEdge(g, from);
  if (!IsNode(g, from) && !(fromEdge && Linked(g->edges[from & 0x7FF], n))) return nullptr;
  int32_t target;
  if (IsNode(g, to)) target = static_cast<int32_t>(to & 0xFFF);
  else if (IsEdge(g, to) && Linked(g->edges[to & 0x7FF], n)) target = g->edges[to & 0x7FF].first;
  else return nullptr;
  std::vector<double> label(n, 1.0e10);
  std::vector<int32_t> pred(n, -1);
  if (fromEdge) {
    const TaxiEdge& e = g->edges[from & 0x7FF];
    // An aircraft on an edge may leave by either end, so both start at no cost and the cheaper way
    // decides.
    label[size_t(e.first)] = label[size_t(e.second)] = 0.0;
  } else {
    label[from & 0xFFF] = 0.0;
    if (target == static_cast<int32_t>(from & 0xFFF)) target = static_cast<int32_t>((size_t(target) + 1) % n);
  }
  double improved = 0.0;
  bool first = true;
  // Sweeps the edges until a pass's smallest new label no longer undercuts the target's. Costs
  // only add up, so later passes couldn't lower the target. A pass without improvement leaves
  // 1.0e10, which ends the loop too.
  while (first || (improved < label[size_t(target)] && improved < 1.0e10)) {
    first = false;
    improved = 1.0e10;
    for (size_t j = 0; j < g->edges.size(); ++j) {
      const TaxiEdge& e = g->edges[j];
      if (!Linked(e, n)) continue;
      for (int dir = 0; dir < 2; ++dir) {
        const int32_t a = dir ? e.second : e.first, b = dir ? e.first : e.second;
        if (label[size_t(a)] >= 1.0e10) continue;
        double c = label[size_t(a)] + TaxiGraphEdgeCost(g, static_cast<int32_t>(j), dir != 0);
        // The turn is measured from the edge now leading to a, so starting nodes, which have none,
        // add no turn.
        if (pred[size_t(a)] >= 0) c += Turn(g, pred[size_t(a)], static_cast<int32_t>(j));
        if (c < label[size_t(b)]) {
          label[size_t(b)] = c;
          pred[size_t(b)] = static_cast<int32_t>(j);
          if (c < improved) improved = c;
        }
      }
    }
  }
  // A target no edge leads to has no route: not one through edge 0, which
  // may lie anywhere on the field.
  if (label[size_t(target)] >= 1.0e10) return nullptr;
  // Built back to front. With edge 0 from node 0 to 1 and edge 1 from node 2 to 1, a route from
  // node 0 to 2 becomes node 0, edge 0, node 1, edge 1 reversed, node 2.
  std::vector<uint32_t> ids{to};
  int32_t at = target, firstNode = target;
  for (size_t guard = 0; pred[size_t(at)] >= 0 && guard <= g->edges.size() + n; ++guard) {
    const int32_t j = pred[size_t(at)];
    const TaxiEdge& e = g->edges[size_t(j)];
    const bool reverse = e.second != at;  // travelled from its second node to its first
    const int32_t other = reverse ? e.second : e.first;
    ids.insert(ids.begin(), kTaxiEdge | uint32_t(j) | (reverse ? kTaxiReverse : 0u));
    ids.insert(ids.begin(), kTaxiNode | uint32_t(other));
    firstNode = other;
    at = other;
    if (label[size_t(at)] == 0.0) break;
  }
  if (fromEdge) {
    const TaxiEdge& e = g->edges[from & 0x7FF];
    // Towards the walk's first node: from the second node to the first is the reverse.
    const bool reverse = e.first == firstNode;
    ids.insert(ids.begin(), (from & ~kTaxiReverse) | (reverse ? kTaxiReverse : 0u));
  }
  FlightPath* path = PathCreate();
  for (uint32_t id : ids) {
    PlaceHandle* h = PlaceNew(g->owner, id);
    PathMarkAppend(path, h);
    PlaceFree(h);
  }
  return path;
}
