/*
 * Holds the installed recorder finder and asks it afresh on every lookup.
 */
#include "qm/reclink.h"

namespace {
RecorderFinder g_finder = nullptr;
}

RecorderFinder RecorderSetFinder(RecorderFinder finder) {
  RecorderFinder previous = g_finder;
  g_finder = finder;
  return previous;
}

IRecorderLink* RecorderFind() { return g_finder ? g_finder() : nullptr; }
