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
