/*
 * Turns rule text into trees of conditions and walks a flight path through them to find which
 * facility holds each stretch. AirspaceParse fills g_rules through Parser; AirspaceAt and
 * AirspaceExitTime call Walk, which cuts the path into pieces and hands each to Evaluate. A
 * condition answers for the start of the piece and pulls the query's end back to where that answer
 * may change. The results stay in g_results until another path, a parse, a free or a reset clears
 * them. They point into the rules, so the two must be dropped together.
 */
#include "atc/airspace.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "atc/airport.h"
#include "atc/path.h"
#include "atc/pathseg.h"
#include "qm/dbglog.h"

namespace {

// A nautical mile is taken as 6000 feet, which makes 1828.8 metres; lengths in the rules are
// turned into metres while parsing.
constexpr double kNm = 6000.0 * 0.3048;
constexpr double kDeg = 57.29577951308232;
constexpr int32_t kResults = 20;

// One straight piece of path under test. The ends a and b stay fixed at ta and tb while t1 moves
// back, so P1 is interpolated: with ta 10, tb 20 and t1 shrunk to 15 it lies halfway. P0 and P1
// are relative to the current centre.
struct Query {
  const AirspaceFacility* facility = nullptr;
  Dvec a{}, b{};        // the whole piece, absolute
  double ta = 0, tb = 0;
  double t0 = 0, t1 = 0;  // t1 only shrinks
  Dvec centre{};
  Dvec P0() const { return Rel(At(t0)); }
  Dvec P1() const { return Rel(At(t1)); }
  Dvec At(double t) const {
    const double f = tb > ta ? (t - ta) / (tb - ta) : 0.0;
    return Dvec{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
  }
  Dvec Rel(const Dvec& p) const { return Dvec{p.x - centre.x, p.y - centre.y, p.z - centre.z}; }
  // A time outside t0..t1 is ignored. A change at t0 itself is accepted and leaves a piece of no
  // length, which Walk steps over.
  void Shrink(double t) {
    if (t < t1 && t >= t0) t1 = t;
  }
};

struct Node {
  virtual ~Node() = default;
  virtual bool Eval(Query& q) const = 0;
};
using NodePtr = std::unique_ptr<Node>;

// A missing condition counts as false.
bool EvalOrFalse(const NodePtr& n, Query& q) { return n && n->Eval(q); }

Dvec CentreOf(const Airport* a) {
  return a ? Dvec{a->center[0], a->center[1], a->center[2]} : Dvec{0.0, 0.0, 0.0};
}

struct Rule : Node {
  AirspaceFacility facility;
  NodePtr cond;
  bool Eval(Query& q) const override {
    q.facility = &facility;
    const Dvec saved = q.centre;
    q.centre = CentreOf(facility.airport);
    const bool r = EvalOrFalse(cond, q);
    q.centre = saved;
    return r;
  }
};
// Measures its condition around another airport, then puts the old centre back so that the
// conditions after it are again measured around the rule's own.
struct Rel : Node {
  Airport* airport = nullptr;
  NodePtr cond;
  bool Eval(Query& q) const override {
    const Dvec saved = q.centre;
    q.centre = CentreOf(airport);
    const bool r = EvalOrFalse(cond, q);
    q.centre = saved;
    return r;
  }
};
// When the left side is false the right is not asked: the result stays false until the left
// changes, and t1 already marks that. Otherwise the right side sees the piece as the left has
// shortened it.
struct And : Node {
  NodePtr l, r;
  bool Eval(Query& q) const override { return EvalOrFalse(l, q) && EvalOrFalse(r, q); }
};
struct Or : Node {
  NodePtr l, r;
  bool Eval(Query& q) const override { return EvalOrFalse(l, q) || EvalOrFalse(r, q); }
};
// The negation changes at the same moment as its condition, so t1 needs no further shrinking.
struct Not : Node {
  NodePtr c;
  bool Eval(Query& q) const override { return !EvalOrFalse(c, q); }
};
// A circle without floor or ceiling, as both heights are set to zero.
struct Within : Node {
  double radius = 0;
  bool Eval(Query& q) const override {
    Dvec s = q.P0(), e = q.P1();
    s.z = e.z = 0.0;
    const double span = q.t1 - q.t0;
    const double f = ClosestApproachEntry(s, e, radius);
    if (f > 0.0) {
      // Outside now and entering at fraction f of the piece: the answer is false up to that time.
      q.Shrink(q.t0 + f * span);
      return false;
    }
    if (f == 0.0) {
      // Starting inside, the exit is found by running the piece backwards. With t0 100, t1 200 and
      // g 0.25, the exit is at 100 + 0.75 * 100 = 175.
      const double g = ClosestApproachEntry(e, s, radius);
      if (g > 0.0) q.Shrink(q.t0 + (1.0 - g) * span);
      return true;
    }
    return false;
  }
};
// The time at which a signed distance, changing evenly from d0 to d1, reaches zero: from -20 to 30
// over times 0 to 10 it is 4. Equal distances would divide by zero, so they give t1, which shrinks
// nothing.
double Crossing(const Query& q, double d0, double d1) {
  return d1 != d0 ? q.t0 - d0 * (q.t1 - q.t0) / (d1 - d0) : q.t1;
}
// Up to one metre under the height still counts as above, so small rounding on a level path does
// not flip the answer.
struct Above : Node {
  double height = 0;
  bool Eval(Query& q) const override {
    const double d0 = q.P0().z - height, d1 = q.P1().z - height;
    const double t = Crossing(q, d0, d1);
    if (d0 >= -1.0) {
      if (d1 < -1.0) q.Shrink(t);
      return true;
    }
    if (d1 > 1.0) q.Shrink(t);
    return false;
  }
};
// Compares the distance along a bearing (s and c are its sine and cosine) with a line at right
// angles to it. True short of the line: with bearing 90 and distance 1000, x = 500 gives -500 and
// true, x = 1200 gives 200 and false.
struct Onside : Node {
  double s = 0, c = 0, distance = 0;
  bool Eval(Query& q) const override {
    const Dvec p0 = q.P0(), p1 = q.P1();
    const double l0 = s * p0.x + c * p0.y - distance, l1 = s * p1.x + c * p1.y - distance;
    const double t = Crossing(q, l0, l1);
    if (l0 >= -1.0) {
      if (l1 < -1.0) q.Shrink(t);
      return false;
    }
    if (l1 > 1.0) q.Shrink(t);
    return true;
  }
};
struct Wet : Node {
  bool Eval(Query&) const override { return false; }
};

// The order is the priority, as the first rule that holds wins. Each rule has its own allocation,
// so pointers to its facility stay good while the vector grows.
std::vector<std::unique_ptr<Rule>> g_rules;
std::vector<std::string> g_faults;
double (*g_north)(const Airport*) = nullptr;

struct Results {
  const FlightPath* path = nullptr;
  int32_t known = 0;  // entries 0..known-1 are known
  const AirspaceFacility* facility[kResults + 1] = {};
  // Entry i runs from time[i] to time[i + 1], hence one more time than facilities.
  double time[kResults + 2] = {};
};
Results g_results;

// ---- the rule text ----

struct Parser {
  const char* p = "";
  const char* file = "";
  int line = 1;
  std::string pushed;
  bool havePushed = false;
  std::string fault;
  const Airport* ruleAirport = nullptr;
  bool needAirports = true;
  double north = 0.0;

  // Signs and points are part of a word, so "-12.5" is one token. The cast matters because isalnum
  // is undefined for negative char values.
  static bool Word(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.'; }
  bool Next(std::string* t) {
    if (havePushed) {
      havePushed = false;
      *t = pushed;
      return true;
    }
    for (;;) {
      while (*p && std::isspace(static_cast<unsigned char>(*p))) {
        if (*p == '\n') ++line;
        ++p;
      }
      // The newline ending a comment is left for the loop above, which counts it.
      if (*p == '#' || *p == '%') {
        while (*p && *p != '\n') ++p;
        continue;
      }
      break;
    }
    if (!*p) return false;
    t->clear();
    if (!Word(*p)) {
      t->push_back(*p++);
      return true;
    }
    while (Word(*p)) {
      // Characters past 78 are dropped but still consumed, or the rest would come back as another
      // token.
      if (t->size() < 78) t->push_back(*p);
      ++p;
    }
    return true;
  }
  void Push(const std::string& t) {
    pushed = t;
    havePushed = true;
  }
  int faultLine = 0;
  bool Fail(const std::string& why) {
    // The first fault is kept, since the callers further out may report their own as the parse
    // unwinds.
    if (fault.empty()) {
      fault = why;
      faultLine = line;
    }
    return false;
  }
  // Punctuation at a fixed place: read whatever it is.
  bool Punct(const char* what) {
    std::string t;
    if (!Next(&t)) return Fail(std::string("the file ends where \"") + what + "\" belongs");
    return true;
  }
  bool Number(double* v) {
    std::string t;
    if (!Next(&t)) return Fail("the file ends where a number belongs");
    char* end = nullptr;
    *v = std::strtod(t.c_str(), &end);
    // The whole word must be a number, so "5n" is refused: a unit needs a space before it. The
    // finite test turns away "inf" and "nan", which strtod accepts.
    if (t.empty() || *end || !std::isfinite(*v)) return Fail("\"" + t + "\" is not a number");
    return true;
  }
  // The unit is optional, and a word that is not one is pushed back for the caller. "10 s" comes
  // to 10 * 0.88 * 1828.8 = 16093.44 metres.
  double Unit() {
    std::string t;
    if (!Next(&t)) return 1.0;
    if (t == "s") return 0.88;
    if (t != "n") Push(t);
    return 1.0;
  }
  // An angle marked "m" is magnetic and loses the heading of north: with north 15, "90 m" becomes
  // 75. With "t" or no mark it stays as written.
  double Ref(double angle) {
    std::string t;
    if (!Next(&t)) return angle;
    if (t == "m") return angle - north;
    if (t != "t") Push(t);
    return angle;
  }
  NodePtr MakeOnside(double angle, double distance) {
    auto n = std::make_unique<Onside>();
    n->s = std::sin(angle / kDeg);
    n->c = std::cos(angle / kDeg);
    n->distance = distance;
    return n;
  }
  // Its operands are AndExprs, so "&" binds tighter than "|": "a | b & c" means a | (b & c). A
  // token that is not "|" is pushed back, as it may be the bracket or semicolon a caller waits
  // for.
  NodePtr OrExpr() {
    NodePtr l = AndExpr();
    if (!l) return nullptr;
    std::string t;
    if (Next(&t)) {
      if (t == "|") {
        auto n = std::make_unique<Or>();
        n->l = std::move(l);
        n->r = OrExpr();
        if (!n->r) return nullptr;
        return n;
      }
      Push(t);
    }
    return l;
  }
  NodePtr AndExpr() {
    NodePtr l = Primary();
    if (!l) return nullptr;
    std::string t;
    if (Next(&t)) {
      if (t == "&") {
        auto n = std::make_unique<And>();
        n->l = std::move(l);
        n->r = AndExpr();
        if (!n->r) return nullptr;
        return n;
      }
      Push(t);
    }
    return l;
  }
  NodePtr Primary() {
    std::string t;
    if (!Next(&t)) {
      Fail("the file ends where a condition belongs");
      return nullptr;
    }
    if (t == "(") {
      NodePtr n = OrExpr();
      if (!n) return nullptr;
      std::string close;
      if (!Next(&close) || close != ")") {
        Fail("\")\" missing");
        return nullptr;
      }
      return n;
    }
    if (t == "!") {
      auto n = std::make_unique<Not>();
      // Negates just the next primary: "!a & b" is (!a) & b.
      n->c = Primary();
      if (!n->c) return nullptr;
      return n;
    }
    double v = 0, v2 = 0;
    if (t == "within") {
      if (!Punct("[") || !Number(&v)) return nullptr;
      const double unit = Unit();
      if (!Punct("]")) return nullptr;
      auto n = std::make_unique<Within>();
      n->radius = v * unit * kNm;
      return n;
    }
    if (t == "above" || t == "below") {
      if (!Punct("[") || !Number(&v) || !Punct("]")) return nullptr;
      auto n = std::make_unique<Above>();
      // Heights are written in hundreds of feet: 30 becomes 914.4 metres.
      n->height = v * 100.0 * 0.3048;
      if (t == "above") return n;
      auto no = std::make_unique<Not>();
      no->c = std::move(n);
      return no;
    }
    if (t == "heading") {
      if (!Punct("[") || !Number(&v)) return nullptr;
      const double a1 = Ref(v);
      if (!Punct(",") || !Number(&v2)) return nullptr;
      double a2 = Ref(v2);
      if (!Punct("]")) return nullptr;
      while (a2 < a1) a2 += 360.0;
      // The sector is made of two half-planes through the centre, each turned 90 degrees outward
      // from its edge. From 350 to 20, a2 has become 380 and the normals are 260 and 470.
      NodePtr l = MakeOnside(a1 - 90.0, 0.0), r = MakeOnside(a2 + 90.0, 0.0);
      // A sector under 180 degrees is where both half-planes hold; a wider one, such as 45 to 315,
      // is where either does.
      if (a2 < a1 + 180.0) {
        auto n = std::make_unique<And>();
        n->l = std::move(l);
        n->r = std::move(r);
        return n;
      }
      auto n = std::make_unique<Or>();
      n->l = std::move(l);
      n->r = std::move(r);
      return n;
    }
    if (t == "onside") {
      if (!Punct("[") || !Number(&v)) return nullptr;
      const double a = Ref(v);
      if (!Punct(",") || !Number(&v2)) return nullptr;
      const double unit = Unit();
      if (!Punct("]")) return nullptr;
      return MakeOnside(a, v2 * unit * kNm);
    }
    if (t == "wet") return std::make_unique<Wet>();
    if (t == "dry") {
      auto n = std::make_unique<Not>();
      n->c = std::make_unique<Wet>();
      return n;
    }
    if (t == "rel") {
      std::string ident;
      if (!Punct("[") || !Next(&ident)) return nullptr;
      auto n = std::make_unique<Rel>();
      n->airport = AirportFind(ident.c_str());
      if (!n->airport && needAirports) Fail("\"" + ident + "\" names no airport of the region");
      if (!Punct(",")) return nullptr;
      n->cond = OrExpr();
      if (!n->cond || !Punct("]")) return nullptr;
      return n;
    }
    // A word the rules do not know would leave the rule with no condition,
    // and the words after it would be read as the next rule.
    Fail("\"" + t + "\" is not a condition");
    return nullptr;
  }
  std::unique_ptr<Rule> ParseRule() {
    auto rule = std::make_unique<Rule>();
    std::string ident, cls, number;
    if (!Punct("[") || !Next(&ident)) return nullptr;
    rule->facility.airport = AirportFind(ident.c_str());
    ruleAirport = rule->facility.airport;
    // Must be set before the condition is read, because Ref applies it during parsing. Angles
    // inside a "rel" use the north of the rule's airport too.
    north = g_north && ruleAirport ? g_north(ruleAirport) : 0.0;
    if (!Punct(",") || !Next(&cls)) return nullptr;
    rule->facility.cls = cls[0];
    if (!Punct(",") || !Next(&number)) return nullptr;
    rule->facility.number = std::atoi(number.c_str());
    if (!Punct("]") || !Punct("=")) return nullptr;
    rule->cond = OrExpr();
    if (!rule->cond) return nullptr;
    std::string end;
    if (!Next(&end) || end != ";") {
      Fail(end.empty() ? std::string("\";\" missing at the end") : "\"" + end + "\" where \";\" ends the rule");
      return nullptr;
    }
    if (!rule->facility.airport && needAirports) Fail("\"" + ident + "\" names no airport of the region");
    // An unknown ident inside "rel" is noted without stopping the parse, so this check is what
    // leaves such a rule out.
    if (!fault.empty()) return nullptr;
    return rule;
  }
  // After a fault: on to the end of the rule it is in.
  void Skip() {
    std::string t;
    if (havePushed && pushed == ";") {
      havePushed = false;
      return;
    }
    havePushed = false;
    while (Next(&t))
      if (t == ";") return;
  }
};

// Compares contents, since several rules may name one facility. No facility is never the same as
// another, not even as none.
bool SameFacility(const AirspaceFacility* a, const AirspaceFacility* b) {
  return a && b && a->airport == b->airport && a->cls == b->cls && a->number == b->number;
}

// The tree: rule 1 | (rule 2 | ...); the facility of the first that holds.
const AirspaceFacility* Evaluate(Query& q) {
  // Rules that fail have also shrunk t1, so the answer holds until an earlier rule could take
  // over.
  for (const auto& r : g_rules)
    if (r->Eval(q)) return q.facility;
  return nullptr;
}

// The piece that holds the time: up to 0.1 s before the next joint.
bool PieceAt(const FlightPath* path, double t, Query* q) {
  const int32_t n = PathSegCount(path);
  if (n <= 0 || t > PathEndTime(path)) return false;
  double end = PathEndTime(path);
  for (int32_t k = 1; k <= n; ++k) {
    const double joint = PathPointTime(path, k);
    if (joint > t) {
      // With t 10, a joint at 20 ends the piece at 19.9, but one at 10.05 ends it at 10.05, so the
      // piece keeps some length.
      end = joint - 0.1 > t ? joint - 0.1 : joint;
      break;
    }
  }
  if (end <= t) end = t;
  q->ta = q->t0 = t;
  q->tb = q->t1 = end;
  // Only the two ends are exact; the conditions see a straight line between them, even where the
  // path curves.
  q->a = PathPositionExact(path, t);
  q->b = PathPositionExact(path, end);
  q->facility = nullptr;
  q->centre = Dvec{0.0, 0.0, 0.0};
  return true;
}

// Extends the known entries up to n. Entry i is sought from one second past the end of the entry
// before it, to be clear of the boundary.
void Walk(const FlightPath* path, int32_t n) {
  Results& r = g_results;
  if (r.path != path) {
    AirspaceReset();
    r.path = path;
  }
  for (int32_t i = r.known; i <= n && i < kResults; ++i) {
    // An entry without a facility ends the list, and nothing after it is worked out.
    if (i > 0 && !r.facility[i - 1]) return;
    double start = i == 0 ? PathNow() : r.time[i] + 1.0;
    if (i == 0) r.time[0] = start;
    const AirspaceFacility* found = nullptr;
    bool placed = false;
    Query q;
    for (int guard = 0; guard < 100000 && PieceAt(path, start, &q); ++guard) {
      found = Evaluate(q);
      const double end = q.t1;
      // The same facility again only lengthens the entry before. If that ended at 100 and this
      // piece runs from 101 to 130, its end moves to 130 and the search goes on from 131.
      if (i > 0 && SameFacility(found, r.facility[i - 1])) {
        r.time[i] = end;
        start = end + 1.0;
        continue;
      }
      if (end > start) {
        r.facility[i] = found;
        r.time[i + 1] = end;
        placed = true;
        break;
      }
      // The answer changes right at the start, so there is no stretch to record; try a second
      // later.
      start += 1.0;
    }
    if (!placed) r.facility[i] = nullptr;
    r.known = i + 1;
  }
}

}  // namespace

void AirspaceParse(const char* text, const char* fileName, bool needAirports) {
  AirspaceFree();
  // Cleared here and not in AirspaceFree, so the faults can still be read after the rules are
  // freed.
  g_faults.clear();
  Parser ps;
  ps.p = text ? text : "";
  ps.file = fileName ? fileName : "airspace.txt";
  ps.needAirports = needAirports;
  std::string word;
  // This takes the word in front of the rule's "[", whatever it is; ParseRule starts at the
  // bracket.
  while (ps.Next(&word)) {
    const int line = ps.line;
    ps.fault.clear();
    std::unique_ptr<Rule> rule = ps.ParseRule();
    if (rule) {
      g_rules.push_back(std::move(rule));
      continue;
    }
    char msg[600];
    std::snprintf(msg, sizeof msg, "\"%s\" line %d: %s; the rule is left out", ps.file,
                  ps.fault.empty() ? line : ps.faultLine,
                  ps.fault.empty() ? "the rule is cut short" : ps.fault.c_str());
    g_faults.emplace_back(msg);
    LogWrite(msg, __FILE__, __LINE__);
    std::fprintf(stderr, "%s\n", msg);
    ps.Skip();
  }
  AirspaceReset();
}

void AirspaceFree() {
  g_rules.clear();
  AirspaceReset();
}

int32_t AirspaceRuleCount() { return static_cast<int32_t>(g_rules.size()); }
const AirspaceFacility* AirspaceRule(int32_t i) {
  return i >= 0 && i < AirspaceRuleCount() ? &g_rules[static_cast<size_t>(i)]->facility : nullptr;
}
const std::vector<std::string>& AirspaceFaults() { return g_faults; }
// Set this before parsing: angles are converted as they are read, and a later call leaves loaded
// rules as they are.
void AirspaceSetNorthHeading(double (*heading)(const Airport*)) { g_north = heading; }

void AirspaceReset() {
  g_results = Results{};
  const double now = PathNow();
  // An entry the walk never reaches thus reads as the time of the reset, not as 0.
  for (double& t : g_results.time) t = now;
}

// Starts afresh. AirspaceAt knows a path by its pointer alone, so a path altered in place needs
// this or AirspaceReset.
const AirspaceFacility* AirspaceFind(const FlightPath* path, int32_t n) {
  AirspaceReset();
  return AirspaceAt(path, n);
}

const AirspaceFacility* AirspaceAt(const FlightPath* path, int32_t n) {
  // Twenty entries are kept: a later one is none, not a read past the table.
  if (!path || n < 0 || n >= kResults) return nullptr;
  Walk(path, n);
  return n < g_results.known ? g_results.facility[n] : nullptr;
}

double AirspaceExitTime(const FlightPath* path, int32_t n) {
  if (!path || n < 0 || n + 1 >= kResults) return PathNow();
  // Walks one entry further, because the end of entry n is settled only once a different facility,
  // or none, has been found after it.
  Walk(path, n + 1);
  return g_results.time[n + 1];
}

// Does no walking itself: ask AirspaceAt for entry n first.
double AirspaceEntryTime(int32_t n) { return n >= 0 && n < kResults ? g_results.time[n] : 0.0; }
