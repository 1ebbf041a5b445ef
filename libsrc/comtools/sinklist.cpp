#include <algorithm>

#include "comtools/comtools.h"

// Sink-list misuse is a caller's bug; it is refused, and the assertion sink of
// this configuration says nothing about it.
int SinkListAdvise(SinkList* list, IUnknown* sink, void** cookie) {
  auto& e = list->entries;
  if (std::any_of(e.begin(), e.end(), [&](auto& x) { return x.sink == sink; })) return 0;
  e.push_back({sink, 0});
  sink->AddRef();
  if (cookie) *cookie = sink;
  return 1;
}

int SinkListUnadvise(SinkList* list, IUnknown* sink) {
  auto& e = list->entries;
  auto it = std::find_if(e.begin(), e.end(), [&](auto& x) { return x.sink == sink; });
  if (it == e.end()) return 0;
  e.erase(it);
  sink->Release();
  return 1;
}

IUnknown* SinkListFirst(SinkList* list, int* cursor) {
  *cursor = 0;
  return list->entries.empty() ? nullptr : list->entries[0].sink;
}

IUnknown* SinkListNext(SinkList* list, int* cursor) {
  ++*cursor;
  if (*cursor < 0 || static_cast<size_t>(*cursor) >= list->entries.size()) return nullptr;
  return list->entries[*cursor].sink;
}
