// Traffic density: the weight tree of "fltdnsty.dat" with its name index
// "fltdnsty.nam". The parking spots that the airports' taxi graphs name
// become the tree's places; a timer firing at exponentially distributed
// intervals makes one aircraft at a place drawn by weight, of a type and
// category drawn from that place's subtree. The same tree answers where a
// type may fly to and which spot an arrival or the player gets.
#pragma once
#include <cstdint>
#include <vector>

struct AtcController;  // a ground controller, which launches the aircraft

struct DensityPlace {
  AtcController* ground;
  int32_t place;  // the spot's place identifier
};

// Reads both files from the data path (before a region's airports are
// made); false, with the tree empty, when either is missing or damaged.
bool DensityLoad();
// From files given by name (the tests; DensityLoad finds them).
bool DensityLoadFrom(const char* datFile, const char* namFile);
bool DensityAddPlace(const char* name, AtcController* ground, int32_t place);
void DensityFinish();
void DensityFree();
void DensityStart(bool first);
void DensityStop();
// Aircraft type 0 stands for a query without a name component.
AtcController* DensityPickDestinationFor(int32_t aircraftType, int32_t category);
int32_t DensityPickPlaceFor(AtcController* ground, int32_t aircraftType, int32_t category);
void DensityCreateOne();

// For the tests and the traces.
const std::vector<float>& DensityTreeValues();
const std::vector<DensityPlace>& DensityPlaces();
double DensityRootWeight();
float DensityMultiplier();
double DensityMatchingWeight(int32_t node, int32_t aircraftType, int32_t category);

// What the density asks of the world, resolved where the library is linked
// (densityworld.cpp in the program): the timer, the aircraft factory, the
// live aircraft count.
struct DensityWorld {
  int (*after)(void (*fn)(void*), double seconds) = nullptr;
  void (*cancel)(void (*fn)(void*)) = nullptr;
  void (*createAiPlane)(int32_t kind, int32_t nameSoundGroup, int32_t number, AtcController* factory,
                        int32_t place, int32_t category, int32_t modelId) = nullptr;
};
void DensitySetWorld(const DensityWorld& world);
// Hands the density the program's scheduler and object factory.
void DensityUseWorld();
