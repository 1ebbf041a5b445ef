/*
 * Keeps a fixed table of phrases read from a script, and the message lists built on it.
 * DefinePhrase fills the table, PhraseParseKeywords turns a keyword list into table indices, and
 * PhraseJoinTexts turns those back into text. Records hold indices, not texts, so the phrases must
 * be loaded before a message is parsed, and a record made before PhraseReset no longer means
 * anything reliable. MessageAddLocal joins the halves: it finds the local player's list through
 * two hooks, then parses and pushes.
 */
#include "5message/5message.h"

#include <cstring>
#include <string>

#include "0error/0error.h"
#include "0script/0script.h"
#include "0task/0task.h"

namespace {

constexpr const char* kSource = "../5/5message";
constexpr const char* kPhraseFile = "MISC\\PHRASE.FLP";

struct PhraseTable {
  Phrase phrases[kPhraseMax];
  int count = 0;
};

PhraseTable g_phrases;

// One byte stays reserved for the terminator. With size 8 and "abFoo" in place, have is 5, so only
// 2 bytes of "destroyed" fit and the result is "abFoode".
void Append(char* output, size_t size, const char* text) {
  if (!output || size == 0) return;
  size_t have = strnlen(output, size - 1);
  size_t add = std::strlen(text);
  if (add > size - 1 - have) add = size - 1 - have;
  std::memcpy(output + have, text, add);
  output[have + add] = '\0';
}

}  // namespace

// The reads follow the argument order, as they share one cursor. Limits of 63 and 31 leave room
// for the terminator, so the plain copies below fit. Keywords are stored as written but looked up
// in capitals, so the file must spell them in capitals.
int32_t DefinePhrase(Script* script, ScriptSymbol*, const char*& cursor) {
  char keyword[64], text[64], extra[32];
  ScriptReadString(keyword, cursor, 63, script);
  ScriptReadString(text, cursor, 63, script);
  ScriptReadString(extra, cursor, 31, script);
  for (int i = 0; i < g_phrases.count; ++i) {
    if (std::strcmp(g_phrases.phrases[i].keyword, keyword) == 0)
      FatalError(ErrorFormat("Phrase %s not unique", keyword).c_str(), kSource, __LINE__);
  }
  // The table is fixed; a longer phrase file is refused, not written past it.
  if (g_phrases.count >= kPhraseMax)
    FatalError(ErrorFormat("Too many phrases in %s (at most %d): %s", script->path.c_str(),
                           kPhraseMax, keyword)
                   .c_str(),
               kSource, __LINE__);
  Phrase& p = g_phrases.phrases[g_phrases.count++];
  std::strcpy(p.keyword, keyword);
  std::strcpy(p.text, text);
  std::strcpy(p.extra, extra);
  return 0;
}

void PhraseDefsLoad() {
  Script* s = ScriptOpen("MISC\\", 10, "PHRASE", ".FLP");
  ScriptAddCommand(s, "DefinePhrase", &DefinePhrase);
  ScriptRun(s);
  ScriptClose(s);
}

int PhraseCount() { return g_phrases.count; }

const Phrase* PhraseGet(int index) {
  if (index < 0 || index >= g_phrases.count) return nullptr;
  return &g_phrases.phrases[index];
}

void PhraseReset() { g_phrases.count = 0; }

void PhraseParseKeywords(MessageRecord* record, const char* text) {
  record->count = 0;
  const char* p = text ? text : "";
  while (*p) {
    while (*p == '|') ++p;
    // Only trailing bars were left, so no empty keyword is looked up.
    if (!*p) break;
    std::string keyword;
    for (; *p && *p != '|'; ++p) {
      char c = *p;
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      keyword.push_back(c);
    }
    while (*p == '|') ++p;
    int found = -1;
    for (int i = 0; i < g_phrases.count; ++i) {
      if (keyword == g_phrases.phrases[i].keyword) {
        found = i;
        break;
      }
    }
    if (found < 0)
      FatalError(ErrorFormat("Phrase keyword %s not recognized (not defined in %s)",
                             keyword.c_str(), kPhraseFile)
                     .c_str(),
                 kSource, __LINE__);
    // A record holds 50 phrases; further keywords are left out of the message.
    if (record->count < kMessageWords) record->phrases[record->count++] = found;
  }
}

// Nothing is put between the texts; a space appears only where the message names a phrase that
// contains one.
void PhraseJoinTexts(char* output, size_t size, const MessageRecord* record) {
  for (int i = 0; i < record->count && i < kMessageWords; ++i) {
    if (const Phrase* p = PhraseGet(record->phrases[i])) Append(output, size, p->text);
  }
}

void MessageListClear(MessageList* list) { list->count = 0; }

void MessageListPop(MessageList* list) {
  if (list->count <= 0) return;
  for (int i = 1; i < list->count; ++i) list->messages[i - 1] = list->messages[i];
  --list->count;
}

void MessageListPush(MessageList* list, const MessageRecord* record) {
  if (list->count >= kMessageListSize) MessageListPop(list);
  MessageRecord& m = list->messages[list->count++];
  m = *record;
  // Stamped after the copy, which would otherwise bring in the caller's tick.
  m.tick = SchedGameTicks;
}

// Stops at the first message young enough, which relies on the oldest coming first. A message of
// tick 100 is still kept at tick 250 and goes at 251.
void MessageListExpire(MessageList* list) {
  while (list->count > 0 && list->messages[0].tick < SchedGameTicks - kMessageLifeTicks)
    MessageListPop(list);
}

namespace {
MessageFindPlayerFn g_findPlayer = nullptr;
MessageListOfFn g_listOf = nullptr;
}  // namespace

void MessageSetLocalHooks(MessageFindPlayerFn findPlayer, MessageListOfFn listOf) {
  g_findPlayer = findPlayer;
  g_listOf = listOf;
}

void MessageAddLocal(const char* text, int32_t value) {
  Task* player = g_findPlayer ? g_findPlayer(TaskLocalMachine) : nullptr;
  MessageList* list = player && g_listOf ? g_listOf(player) : nullptr;
  // Leaving before the parse means an unknown keyword is not fatal when there is no list to add
  // to.
  if (!list) return;
  MessageRecord record{};
  PhraseParseKeywords(&record, text);
  record.value = value;
  MessageListPush(list, &record);
}
