// Writers of the airport files the simulator reads: "taxigrph.fld" and
// "beacons.fld" images from their parts, and the text form of a beacons
// image (read back by the airport tool, it gives the same bytes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TaxiNodeSpec {
  std::string runway;     // a runway node: its designator
  float widthFeet = -1;   // written when not negative
  bool spot = false;      // a named parking spot
  std::string spotName;
  uint32_t soundGroup = 0;
  float x = 0, y = 0;
  int32_t link = -1;      // takes the runway of this node (one written before)
};
struct TaxiEdgeSpec {
  int32_t first = -1, second = -1;
  std::string designation;
};
std::vector<uint8_t> TaxiGraphWrite(const std::vector<TaxiNodeSpec>& nodes, const std::vector<TaxiEdgeSpec>& edges);

struct BeaconSpec {
  float position[3] = {};
  float frequency = 0, range = 0;
  uint16_t course = 0;  // band 3: a 16-bit angle
};
struct BeaconBlock {
  uint32_t band = 0;
  std::vector<BeaconSpec> records;
};
std::vector<uint8_t> BeaconsWrite(const std::vector<BeaconBlock>& blocks, uint32_t header = 0);
// "header <n>", then per block "block <band>" and one "beacon <x> <y> <z>
// <frequency> <range> [<course>]" line per record; false for an image that
// does not parse (why says where).
bool BeaconsDumpText(const uint8_t* bytes, size_t size, std::string* text, std::string* why);
