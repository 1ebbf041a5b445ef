// The clusters' information pages: the ".INF" files (a title, two notices,
// up to five pages of tab, text and reconnaissance picture), the popup that
// shows them, and the queue of clusters whose state changed since the last
// look.
#pragma once
#include <cstdint>
#include <string>

#include "5menu/5menu.h"

struct ClusterRecord;

struct InfoPage {
  char picture[32];
  char tab[32];
  char text[512];
};
struct InfoRecord {
  char title[64];
  char available[512];
  char change[512];
  int32_t pageCount;
  InfoPage pages[5];
  int32_t current;
};
const InfoRecord& InfoRecordGet();

// The file of a cluster's name: "\NAME" is "INFO\NAME", any other name the
// scenario's "S%1d\INFO\NAME"; false for an empty name.
bool InfoFileName(const char* name, std::string& directory, std::string& bare);

// Kind 0 the target pick, 1 availability changed, 2 quota state changed.
void InfoLoad(const ClusterRecord* cluster, int32_t kind);
void InfoShowPage(int32_t page);
int32_t InfoShowPicture(const char* name);
void InfoClose();
void InfoPagePick(int32_t* result, Task* menu);
void InfoPagesDone(int32_t* result, Task* menu);

void ClusterSnapshot();
void ClusterChangesCollect();
void InfoQueueNext();
struct InfoQueueEntry {
  int32_t cluster, kind;
};
// The queue as it stands: count (-1 after a snapshot) and the entries.
int32_t InfoQueueCount();
InfoQueueEntry InfoQueueAt(int32_t i);

MenuScreen* InfoPopup();
// Reads an ".INF" script's text into the record without opening the popup
// (tools, tests); `path` names it in messages.
void InfoReadText(const char* path, const char* text, size_t size);
