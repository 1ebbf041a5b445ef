#include "standins/standin.h"

#include <cstdio>
#include <set>
#include <string>

void StandinLog(const char* name, const char* part) {
  std::fprintf(stderr, "stand-in: %s (Part %s)\n", name, part);
}

void StandinLogOnce(const char* name, const char* part) {
  static std::set<std::string> logged;
  // The name alone is the key, so a second call with another part stays silent.
  if (logged.insert(name).second) StandinLog(name, part);
}
