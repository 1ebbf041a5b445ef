/*
 * Keeps the aircraft in a linked list and retires those that have stopped moving. AiStuckCheck
 * compares each position with the one stored at an earlier check, so how far apart the calls are
 * decides how slow counts as stuck. The list owns its entries but not the agents.
 */
#include "atc/aitraffic.h"

#include "atc/radioagent.h"

namespace {
AiListEntry* g_first = nullptr;

bool Sample(RadioAgent* a, float out[3]) {
  double p[3];
  if (!a->Position(p)) return false;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(p[i]);
  return true;
}
}  // namespace

AiListEntry* AiListAdd(RadioAgent* agent) {
  auto* e = new AiListEntry;
  e->agent = agent;
  e->flags = kAiListNew;
  e->next = g_first;
  g_first = e;
  return e;
}

void AiListRemove(RadioAgent* agent) {
  // Walks the links rather than the entries, so the head is unlinked like any other.
  for (AiListEntry** at = &g_first; *at; at = &(*at)->next) {
    if ((*at)->agent != agent) continue;
    AiListEntry* gone = *at;
    *at = gone->next;
    delete gone;
    return;
  }
}

AiListEntry* AiListFirst() { return g_first; }

int32_t AiListCount() {
  int32_t n = 0;
  for (AiListEntry* e = g_first; e; e = e->next) ++n;
  return n;
}

void AiListClear() {
  while (g_first) {
    AiListEntry* e = g_first;
    g_first = e->next;
    delete e;
  }
}

void AiStuckCheck() {
  for (AiListEntry* e = g_first; e;) {
    // Read now, since retiring the agent can delete e.
    AiListEntry* next = e->next;
    RadioAgent* a = e->agent;
    // A new entry has no earlier position to compare with, so its first check only records one.
    if (e->flags & kAiListNew) {
      e->flags &= static_cast<uint8_t>(~kAiListNew);
      Sample(a, e->lastPosition);
    } else if (!(e->flags & kAiListExempt) && !a->AgentIsPlayer()) {
      float now[3];
      if (Sample(a, now)) {
        double d2 = 0.0;
        for (int i = 0; i < 3; ++i) d2 += double(now[i] - e->lastPosition[i]) * double(now[i] - e->lastPosition[i]);
        // The distance is squared: 0.01 means less than 0.1 units moved.
        if (d2 < 0.01) {
          // Retiring removes the entry (the aircraft leaves the list).
          a->AgentForget(a);
        } else {
          for (int i = 0; i < 3; ++i) e->lastPosition[i] = now[i];
        }
      }
    }
    e = next;
  }
}
