// For tests: the demo plane types ("MISC\PTYPE.FLP" from its source text in
// the demo data), loaded once per test process.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "0script/0script.h"
#include "5planetype/5planetype.h"
#include "5tasktype/5tasktype.h"

inline void LoadPlaneTypes() {
  if (PlaneTypeCount() > 0) return;
  const std::string path =
      std::string(std::getenv("QM_SOURCE_DIR")) + "/data/demo/zfk-world/MISC/PTYPE.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  Script* s = ScriptOpenText("MISC\\PTYPE.FLP", 75, text.data(), text.size());
  PlaneTypesRun(s);
  ScriptClose(s);
}

// The definitions of the demo fighter's stores (without models), which its
// set-up shows on the wings; added unless they are there.
inline void DefineDemoWeapons() {
  for (int32_t i = 0; i < TaskDefCount(); ++i)
    if (std::string(TaskDefGet(i)->name) == "ARCHER") return;
  static const char kText[] =
      "DefineTaskDef(\"ARCHER\", \"TASKTYPE_ARCHER\", \"\", \"\", 0, \"Archer\");\n"
      "DefineTaskDef(\"ADDER\", \"TASKTYPE_ADDER\", \"\", \"\", 0, \"Adder\");\n"
      "DefineTaskDef(\"FAB500\", \"TASKTYPE_FAB500\", \"\", \"\", 0, \"FAB-500\");\n"
      "DefineTaskDef(\"ROCKETPOD\", \"TASKTYPE_ROCKETPOD\", \"\", \"\", 0, \"Rockets\");\n"
      // The X-35's scenario loadout of arming-list weapons.
      "DefineTaskDef(\"AIM9X\", \"TASKTYPE_AIM9X\", \"ARCHER\", \"\", 0, \"AIM-9X\");\n"
      "DefineTaskDef(\"AGM154A\", \"TASKTYPE_AGM154A\", \"FAB500\", \"\", 0, \"AGM-154A\");\n";
  TaskDefsReadText("MISC\\OBJECT.FLP", kText, sizeof kText - 1);
}
