// Phrases: every text shown during play is made of phrases named by keywords
// ("C_DESTROYED") from "MISC\PHRASE.FLP". A message is a "|"-separated list of
// keywords, turned once into phrase indices and joined into text when shown.
// Message lists keep the last 50 messages with the tick they arrived.
#pragma once
#include <cstddef>
#include <cstdint>

struct Phrase {
  char keyword[64];
  char text[64];
  char extra[32];
};

constexpr int kPhraseMax = 350;
constexpr int kMessageWords = 50;
constexpr int kMessageListSize = 50;
constexpr int32_t kMessageLifeTicks = 150;

struct MessageRecord {
  int32_t count;
  int32_t phrases[kMessageWords];
  int32_t value;
  int32_t tick;  // game tick of arrival
};

struct MessageList {
  MessageRecord messages[kMessageListSize];  // oldest first
  int32_t count;
};

void PhraseDefsLoad();
// The handler of DefinePhrase("keyword", "text", "extra").
int32_t DefinePhrase(struct Script* script, struct ScriptSymbol* symbol, const char*& cursor);
int PhraseCount();
const Phrase* PhraseGet(int index);  // null outside the table
// Forgets every phrase. For tests and a fresh start.
void PhraseReset();

// Fills the record's phrase indices from the keywords of `text`; an unknown
// keyword is fatal.
void PhraseParseKeywords(MessageRecord* record, const char* text);
// Appends the texts of the record's phrases to the terminated string in
// `output` (room for `size` bytes, terminator included), cutting what does not fit.
void PhraseJoinTexts(char* output, size_t size, const MessageRecord* record);

void MessageListClear(MessageList* list);
void MessageListPop(MessageList* list);
void MessageListPush(MessageList* list, const MessageRecord* record);
void MessageListExpire(MessageList* list);

// When a task controlled by the local machine's player exists, appends a
// message parsed from `text` with `value` to its aircraft's message list.
void MessageAddLocal(const char* text, int32_t value);
// Installed by the scenario object lists (the task a machine's player
// controls, or null) and by the aircraft (the message list of an aircraft
// task, or null). Without them no player task exists and nothing is added.
using MessageFindPlayerFn = struct Task* (*)(int32_t machine);
using MessageListOfFn = MessageList* (*)(struct Task* aircraft);
void MessageSetLocalHooks(MessageFindPlayerFn findPlayer, MessageListOfFn listOf);
