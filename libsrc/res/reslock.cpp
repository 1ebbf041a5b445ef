#include "res/rescache.h"

std::recursive_mutex& ResGlobalLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;  // used until the process ends
  return *lock;
}
