/*
 * Holds constant tables that say where each field of a part record lies and how many values it
 * has. There is one table per part type, gathered in type order so that a type number indexes its
 * layout directly; one lookup goes from number to layout, the other from name to number. The
 * offsets repeat those that PartCreate reads, so the two must change together.
 */
#include "aircraft/partlayout.h"

#include <cstring>

#include "aircraft/parts.h"

namespace {

// Byte 0 is the type, so the group sits at 1, the mass in bytes 2 to 5 and the position in 6 to
// 17.
#define HEAD {"group", 1, 0}, {"mass", 2, 1}, {"position", 6, 3}
// Size fills bytes 18 to 29 and angles 30 to 41, which is why type-specific fields start at 42.
#define BOX HEAD, {"size", 18, 3}, {"angles", 30, 3}

// Six drag floats fill bytes 42 to 65, so the kind byte follows at 66. Floats after single bytes
// are unaligned.
const PartField kSurface[] = {BOX,
                              {"drag", 42, 6},
                              {"kind", 66, 0},
                              {"chord_fraction", 67, 1},
                              {"max_deflection", 71, 1},
                              {"control_drag", 75, 1},
                              {"aspect_ratio", 79, 1},
                              {"negative_stall", 83, 1},
                              {"zero_lift", 87, 1},
                              {"positive_stall", 91, 1},
                              {"torque_deflection", 95, 1},
                              {"critical_mach", 99, 1},
                              {"stall_warning", 103, 0},
                              {"slipstream_slot", 104, 0},
                              {"slipstream_fraction", 105, 1}};
const PartField kBody[] = {BOX, {"drag", 42, 6}};
const PartField kEngine[] = {BOX,
                             {"slot", 42, 0},
                             {"icing_model", 43, 0},
                             {"power_hp", 44, 1},
                             {"boost", 48, 1},
                             {"propeller_mass", 52, 1},
                             {"propeller_radius", 56, 1},
                             {"min_blade", 60, 1},
                             {"max_blade", 64, 1},
                             {"max_rpm", 68, 1},
                             {"thrust_coefficient", 72, 1},
                             {"torque_coefficient", 76, 1},
                             {"friction_torque", 80, 1},
                             {"windage", 84, 1},
                             {"specific_fuel", 88, 1},
                             {"manifold_exponent", 92, 1}};
const PartField kTank[] = {BOX, {"slot", 42, 0}, {"capacity", 43, 1}};
const PartField kBallast[] = {BOX};
const PartField kGear[] = {BOX,
                           {"drag", 42, 6},
                           {"slot", 66, 0},
                           {"wheel", 67, 0},
                           {"steer_or_brake", 68, 1},
                           {"side_friction", 72, 1},
                           {"rolling_friction", 76, 1},
                           {"load_limit", 80, 1},
                           {"retract_time", 84, 1},
                           {"retract_vector", 88, 3},
                           {"weight_on_wheels_lock", 100, 0}};
// Stops after the position: this type has no size or angles.
const PartField kContact[] = {HEAD};
const PartField kFloat[] = {BOX, {"drag", 42, 6}, {"float_kind", 66, 0}, {"water_rudder", 67, 1}};

#undef BOX
#undef HEAD

// N is deduced from the array, so the count follows when a table gains a row.
template <size_t N>
constexpr PartLayout Layout(const char* name, const PartField (&fields)[N]) {
  return {name, fields, N};
}

// The order is the type number; moving an entry would give records the wrong layout.
const PartLayout kLayouts[8] = {Layout("surface", kSurface), Layout("body", kBody),
                                Layout("engine", kEngine),   Layout("tank", kTank),
                                Layout("ballast", kBallast), Layout("gear", kGear),
                                Layout("contact", kContact), Layout("float", kFloat)};

}  // namespace

const PartLayout* PartLayoutOf(uint8_t type) { return type < 8 ? &kLayouts[type] : nullptr; }

// Compares exactly, case included: "body" gives 1.
int PartTypeByName(const char* name) {
  for (int i = 0; i < 8; ++i)
    if (std::strcmp(kLayouts[i].typeName, name) == 0) return i;
  return -1;
}
