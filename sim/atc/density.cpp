/*
 * Draws aircraft and parking spots at random from a weighted tree kept as one flat array of
 * floats, and times the creations. Loading checks the named nodes and appends an empty root behind
 * them; each added place becomes a child of that root, and finishing closes it and drops the
 * names, so the order is load, add, finish, start. After that the timer callback runs the start
 * function again, which creates at most one aircraft and sets the next timer. It all works on the
 * single state g, whose places run in step with the root's children.
 */
#include "atc/density.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "atc/aistats.h"
#include "atc/random.h"
#include "config/config.h"
#include "qm/dbglog.h"
#include "res/resacc.h"

namespace {

constexpr int kMaxDepth = 64;  // a deeper reference chain is a loop

struct NameEntry {
  std::string name;
  int32_t index;
};

struct Density {
  // A node at k holds its total weight at k + 1 and its children from k + 2. A child is 1, weight,
  // node index (3 values) or 2 and six leaf values (7 values); a 0 ends the list.
  std::vector<float> tree;
  std::vector<DensityPlace> places;
  std::vector<NameEntry> names;
  int32_t root = -1;       // the root node's index, behind the file's values
  int32_t fileValues = 0;  // how many values came from the file
  float multiplier = 0.0f;
  DensityWorld world;
};
Density g;

void Complain(const std::string& text) {
  LogWrite(text.c_str(), __FILE__, __LINE__);
  std::fprintf(stderr, "%s\n", text.c_str());
}

// Scales by 2^-31, so 1073741824 gives 0.5. Callers need a result from 0 to below 1, since 1 would
// make DensityStart take the logarithm of 0.
double Draw() { return static_cast<double>(RandomLagged()) * (1.0 / 2147483648.0); }

int32_t Whole(float v) { return static_cast<int32_t>(v); }

// Checks that the node at k and everything it references lie within the
// file's values and end where they should: the walks below then never read
// past the tree or loop. The reason is written to *why.
bool NodeSound(int32_t k, int depth, std::string* why) {
  const int32_t n = g.fileValues;
  if (depth > kMaxDepth) {
    *why = "references loop or nest deeper than " + std::to_string(kMaxDepth);
    return false;
  }
  if (k < 0 || k + 1 >= n) {
    *why = "node " + std::to_string(k) + " lies outside the " + std::to_string(n) + " values";
    return false;
  }
  for (int32_t i = k + 2;;) {
    if (i >= n) {
      *why = "node " + std::to_string(k) + " has no 0 ending its children";
      return false;
    }
    const int32_t form = Whole(g.tree[static_cast<size_t>(i)]);
    if (form == 0) return true;
    if (form == 1) {
      if (i + 2 >= n) {
        *why = "a reference at " + std::to_string(i) + " is cut off";
        return false;
      }
      // Depth rises with each reference, so a node that refers to itself fails at depth 65 instead
      // of recursing without end.
      if (!NodeSound(Whole(g.tree[static_cast<size_t>(i) + 2]), depth + 1, why)) return false;
      i += 3;
    } else if (form == 2) {
      if (i + 6 >= n) {
        *why = "a leaf at " + std::to_string(i) + " is cut off";
        return false;
      }
      i += 7;
    } else {
      *why = "value " + std::to_string(i) + " is no child form (0, 1 or 2)";
      return false;
    }
  }
}

bool LeafMatches(const float* leaf, int32_t type, int32_t category) {
  const int32_t leafCategory = Whole(leaf[6]);
  // Category 3 matches whatever the type; any other category needs both type and category to
  // agree.
  if (category == 3) return leafCategory == 3;
  return Whole(leaf[4]) == type && leafCategory == category;
}

// Summed in doubles so that a matching leaf of no weight (1e-200) counts.
double Matching(int32_t k, int32_t type, int32_t category, int depth) {
  if (depth > kMaxDepth || k < 0 || static_cast<size_t>(k) + 1 >= g.tree.size()) return 0.0;
  double sum = 0.0;
  for (size_t i = static_cast<size_t>(k) + 2; i < g.tree.size();) {
    const int32_t form = Whole(g.tree[i]);
    if (form == 1 && i + 2 < g.tree.size()) {
      // The weight stored in the reference is left out: a reference of weight 4 to a node whose
      // matching leaf weighs 2 adds 2.
      sum += Matching(Whole(g.tree[i + 2]), type, category, depth + 1);
      i += 3;
    } else if (form == 2 && i + 6 < g.tree.size()) {
      if (LeafMatches(&g.tree[i], type, category)) sum += g.tree[i + 1] > 0.0f ? g.tree[i + 1] : 1e-200;
      i += 7;
    } else {
      break;
    }
  }
  return sum;
}

// The draw over places: t = total x r; the last place of non-zero weight
// before t falls below 0.
int32_t DrawPlace(const std::vector<double>& weights) {
  double total = 0.0;
  for (double w : weights) total += w;
  if (!(total > 0.0)) return -1;
  double t = total * Draw();
  int32_t chosen = -1;
  for (size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] == 0.0) continue;
    // Chosen before the test below, so rounding that leaves t at or above 0 still yields the last
    // weighted place. With weights 2, 0, 1 and a draw of 0.9, t goes 2.7, 0.7, -0.3 and index 2
    // wins.
    chosen = static_cast<int32_t>(i);
    t -= weights[i];
    if (t < 0.0) break;
  }
  return chosen;
}

void Timer(void*) { DensityStart(false); }

bool ReadFile(const char* datFile, const char* namFile) {
  std::FILE* f = std::fopen(datFile, "r");
  if (!f) return false;
  float v;
  while (std::fscanf(f, "%f", &v) == 1) g.tree.push_back(v);
  std::fclose(f);
  std::FILE* n = std::fopen(namFile, "r");
  if (!n) {
    g.tree.clear();
    return false;
  }
  // Names are read with a width, so a long one cannot overrun.
  char name[128];
  int index;
  while (std::fscanf(n, "%127s %d", name, &index) == 2) g.names.push_back({name, index});
  std::fclose(n);
  // Set before the checks because NodeSound bounds by it. The root comes to lie beyond it, so no
  // checked reference can lead to the root.
  g.fileValues = static_cast<int32_t>(g.tree.size());
  for (const NameEntry& e : g.names) {
    std::string why;
    if (!NodeSound(e.index, 0, &why)) {
      Complain(std::string("\"") + namFile + "\": \"" + e.name + "\" at index " + std::to_string(e.index) +
               " in \"" + datFile + "\": " + why + "; no traffic");
      g.tree.clear();
      g.names.clear();
      g.fileValues = 0;
      return false;
    }
  }
  g.root = static_cast<int32_t>(g.tree.size());
  g.tree.push_back(static_cast<float>(g.root));
  g.tree.push_back(0.0f);
  return true;
}

}  // namespace

void DensitySetWorld(const DensityWorld& world) { g.world = world; }

bool DensityLoadFrom(const char* datFile, const char* namFile) {
  const DensityWorld world = g.world;
  DensityFree();
  g.world = world;
  return datFile && namFile && ReadFile(datFile, namFile);
}

bool DensityLoad() {
  char dat[260], nam[260];
  if (!ResFindFile("fltdnsty.dat", dat, sizeof dat) || !ResFindFile("fltdnsty.nam", nam, sizeof nam)) {
    DensityFree();
    LogWrite("\"fltdnsty.dat\" or \"fltdnsty.nam\" is not on the data path: no traffic density", __FILE__,
             __LINE__);
    return false;
  }
  return DensityLoadFrom(dat, nam);
}

bool DensityAddPlace(const char* name, AtcController* ground, int32_t place) {
  if (g.root < 0 || !name) return false;
  for (const NameEntry& e : g.names) {
    if (strcasecmp(e.name.c_str(), name) != 0) continue;
    const float weight = g.tree[static_cast<size_t>(e.index) + 1];
    // The new child, the root's total and the entry in places must be added together: the draws
    // need the total to equal the children's sum and place p to be child p.
    g.tree.push_back(1.0f);
    g.tree.push_back(weight);
    g.tree.push_back(static_cast<float>(e.index));
    g.tree[static_cast<size_t>(g.root) + 1] += weight;
    g.places.push_back({ground, place});
    return true;
  }
  LogWrite((std::string("traffic density: no node named \"") + name + "\" for a parking spot").c_str(), __FILE__,
           __LINE__);
  return false;
}

void DensityFinish() {
  if (g.root >= 0) g.tree.push_back(0.0f);
  // Without names a later DensityAddPlace finds nothing, so no child lands behind the closing 0.
  g.names.clear();
}

void DensityFree() {
  DensityWorld world = g.world;
  // This also sets the multiplier to 0, so after a reload no aircraft are timed until
  // DensityStart(true) computes it again.
  g = Density{};
  g.world = world;
}

void DensityStart(bool first) {
  const double total = DensityRootWeight();
  // An exponential interval with a mean of 3600 / total seconds: total 8 and a draw of 0.5 give
  // 0.693 x 450, about 312 s.
  const double d = total > 0.0 ? -std::log(1.0 - Draw()) * 3600.0 / total : 0.0;
  if (first) {
    float m = 1.0f;
    config_get_value("ai_density_multiplier", kConfigFloat, &m);
    if (config_get_raw("noai", nullptr, 0)) m = 0.0f;
    int32_t option = 70;
    config_get_value("opt_aircraft_density", kConfigInt, &option);
    // Option 100 gives m itself, 0 a tenth of it and the default 70 about half.
    g.multiplier = m * 0.1f * std::pow(10.0f, static_cast<float>(option) / 100.0f);
  } else {
    const double live = static_cast<double>(AiStatsGet(kAiStatPlaneCreations)) -
                        static_cast<double>(AiStatsGet(kAiStatPlaneDeletions));
    if (g.multiplier * 1000.0 > live) DensityCreateOne();
  }
  // No places, no weight: no interval, and the timer stops.
  if (!(g.multiplier > 0.0f) || !(total > 0.0) || !g.world.after) return;
  // A multiplier below 1 stretches the interval (0.5 doubles it); one above 1 does not shorten it
  // and only raises the limit on live aircraft.
  g.world.after(Timer, g.multiplier < 1.0f ? d / g.multiplier : d);
}

void DensityStop() {
  if (g.world.cancel) g.world.cancel(Timer);
}

AtcController* DensityPickDestinationFor(int32_t aircraftType, int32_t category) {
  std::vector<double> weights;
  // Child p starts at root + 2 + 3p and its node index stands two values further on, hence the 4.
  for (size_t p = 0; p < g.places.size(); ++p)
    weights.push_back(Matching(Whole(g.tree[static_cast<size_t>(g.root) + 4 + 3 * p]), aircraftType, category, 0));
  const int32_t chosen = DrawPlace(weights);
  return chosen < 0 ? nullptr : g.places[static_cast<size_t>(chosen)].ground;
}

int32_t DensityPickPlaceFor(AtcController* ground, int32_t aircraftType, int32_t category) {
  std::vector<double> weights;
  // Another controller's place gets 0 rather than being left out, so the chosen index still fits
  // g.places.
  for (size_t p = 0; p < g.places.size(); ++p)
    weights.push_back(g.places[p].ground == ground
                          ? Matching(Whole(g.tree[static_cast<size_t>(g.root) + 4 + 3 * p]), aircraftType, category, 0)
                          : 0.0);
  const int32_t chosen = DrawPlace(weights);
  return chosen < 0 ? -1 : g.places[static_cast<size_t>(chosen)].place;
}

void DensityCreateOne() {
  if (g.root < 0) return;
  int32_t node = g.root, place = -1;
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    const size_t k = static_cast<size_t>(node);
    // With root children of 3, 4 and 1 and a draw of 0.5, t runs 4, 1, -3: the second child is
    // taken and place becomes 1.
    double t = Draw() * g.tree[k + 1];
    int32_t passed = 0;
    bool descended = false;
    for (size_t i = k + 2; i < g.tree.size();) {
      const int32_t form = Whole(g.tree[i]);
      if (form == 1 && i + 2 < g.tree.size()) {
        t -= g.tree[i + 1];
        if (t < 0.0) {
          // Only the root's children stand for places, so the place is fixed here and kept while
          // the walk goes deeper.
          if (node == g.root) place = passed;
          node = Whole(g.tree[i + 2]);
          descended = true;
          break;
        }
        i += 3;
        ++passed;
      } else if (form == 2 && i + 6 < g.tree.size()) {
        t -= g.tree[i + 1];
        if (t < 0.0) {
          const float* leaf = &g.tree[i];
          if (Whole(leaf[6]) == 3 || place < 0 || static_cast<size_t>(place) >= g.places.size()) return;
          const DensityPlace& at = g.places[static_cast<size_t>(place)];
          if (g.world.createAiPlane)
            g.world.createAiPlane(Whole(leaf[2]), Whole(leaf[4]), Whole(leaf[3]), at.ground, at.place,
                                  Whole(leaf[6]), Whole(leaf[5]) & 0xFFFF);
          return;
        }
        i += 7;
      } else {
        return;  // the walk ran out: nothing chosen
      }
    }
    if (!descended) return;
  }
}

const std::vector<float>& DensityTreeValues() { return g.tree; }
const std::vector<DensityPlace>& DensityPlaces() { return g.places; }
double DensityRootWeight() { return g.root >= 0 ? g.tree[static_cast<size_t>(g.root) + 1] : 0.0; }
float DensityMultiplier() { return g.multiplier; }
double DensityMatchingWeight(int32_t node, int32_t aircraftType, int32_t category) {
  return Matching(node, aircraftType, category, 0);
}
