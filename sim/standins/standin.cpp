#include "standins/standin.h"

#include <cstdio>
#include <set>
#include <string>

void StandinLog(const char* name, const char* area) {
  std::fprintf(stderr, "stand-in: %s (%s)\n", name, area);
}

void StandinLogOnce(const char* name, const char* area) {
  static std::set<std::string> logged;
  if (logged.insert(name).second) StandinLog(name, area);
}
