// The translation frame shared by every speaker's grammar: the state of the one
// message being translated, the token checks, the output writers and the
// small sequence runner in which the grammars write their phrases.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engspkr/voiceabi.h"

namespace engspkr {

// --- Translation state (one translation at a time, host main thread). -------

extern const void* g_pObj;  // speaker; non-null = live mode, null = replay mode
extern const RadioToken* g_pTokens;
extern int32_t g_nNumTokens;
extern int32_t g_nAITokenIx;      // current token
extern VoiceEntry* g_pSoundGroups;  // output entries
extern int32_t g_nSoundGroupIx;   // entries written (may run past the array; see Emit)
extern int32_t g_nVoiceIx;        // voice of the speaker
extern bool bFail;
extern int32_t g_nTestVoicePart;  // role of a replayed message
extern VoiceManager* g_pManager;

// Numbers of replayed 1008, 1012 and 1014 tokens; a replayed token's value
// points into this pool.
inline constexpr int kReplayPoolSize = 400;
// A replayed aircraft takes three numbers: name or call-sign, type after a
// call-sign, and the aircraft's type.
inline constexpr int kReplayAircraftNumbers = 3;
extern int32_t ReplayValuePool[kReplayPoolSize];
extern int32_t ReplayPoolUsed;

// Captions of the marks.
extern const char* const g_pPunkComma;
extern const char* const g_pPunkPeriod;
extern const char* const g_pPunkQuestion;
extern const char* const g_pPunkExclamation;
extern const char* const g_pPunkEllipsis;

// Back to the state of a freshly loaded library.
void ResetTranslatorState();

// The assertion sink of the technology library; does nothing but tell the hook.
void CriticalMsg(const char* message, const char* file, int line);
using CriticalMsgHook = void (*)(const char* message, const char* file, int line);
void SetCriticalMsgHook(CriticalMsgHook hook);

// --- Tokens. ---------------------------------------------------------------

inline bool LiveMode() { return g_pObj != nullptr; }
bool TokenLeft();
int32_t CurId();      // -1 when no token is left
intptr_t CurRaw();    // the current token's value as handed over; 0 when none
int32_t CurValue();   // the same read as a number
void Consume();       // never moves past the end
bool Is(int32_t id);  // a token is left and it has this id

// Checks of the current token; false (and bFail set) on a mismatch. They do
// not consume.
bool EXPECT(int32_t id);
bool EXPECT2(int32_t first, int32_t second);

// The replayed numbers a value points to, or null when it does not point to n
// numbers inside the pool (a live or foreign value is never dereferenced).
const int32_t* ReplayNumbers(intptr_t value, int n);

// --- Output. ----------------------------------------------------------------

// Every writer counts the entry; entries past the caller's 100 are counted but
// dropped, so in-place edits and rewinds keep their meaning and nothing is
// written outside the array.
void Fragment(int64_t id);  // ids outside 32 bits become fragment 0
void Pause(int32_t pauseId);
void Mark(int32_t code);    // kVoiceComma ... kVoiceEllipsis
VoiceEntry* EntryAt(int32_t ix);  // null outside the caller's array
VoiceEntry* LastEntry();
void SetVariant(int32_t ix, int32_t variant);
// Overwrite an entry already written (the count is not changed); entries
// outside the caller's array, or not yet written, are left alone.
void PutFragmentAt(int32_t ix, int64_t id);
void PutPauseAt(int32_t ix, int32_t pauseId);
void PutMarkAt(int32_t ix, int32_t code);

// Manager questions; 0 / null without a manager.
bool VoiceHas(int32_t voice, int32_t fragment);
const char* SampleText(int32_t fragment);

// --- Grammar helpers shared by the controller roles. -------------------------

// The call-sign prefix: the leading aircraft spoken as one group and a comma.
void DoCallSignPrefix();
// The sign-off chosen by the current token's value.
void Close();
// Clamps a value into [lo, hi].
int32_t Clamp(int32_t v, int32_t lo, int32_t hi);

// Sequence steps, run left to right by Seq until one fails.
namespace seq {
enum class K : uint8_t {
  Frag, Pause, Comma, Period, Question, Exclaim, Ellipsis,
  Expect,       // check a and consume it
  Altitude, Heading3, Heading10, HeadingAt, Frequency, Place, Aircraft, Type, Domain,
  Runway,       // 1014 checked, DoRunway (placeholder on, say-runway off)
  Distance,     // 1005 checked, DoDistance (limit b)
  Digit,        // 1011 checked, pause a (when >= 0), 5038 + value
  Hour,         // 1001 checked, 5340 + value
  Clock,        // the same, values outside 0 to 11 read as 0
  Code,         // 1019 checked, "%04d", pause a before each digit
  ArticleType,  // a/an(a), pause b (when >= 0), then the type
  Close,
};
struct Op {
  K k;
  int32_t a = -1;
  int32_t b = -1;
};
constexpr Op F(int32_t id) { return {K::Frag, id}; }
constexpr Op P(int32_t pauseId) { return {K::Pause, pauseId}; }
constexpr Op X(int32_t token) { return {K::Expect, token}; }
constexpr Op Digit(int32_t pauseBefore = -1) { return {K::Digit, pauseBefore}; }
constexpr Op Code(int32_t pauseId) { return {K::Code, pauseId}; }
constexpr Op Distance(bool limit) { return {K::Distance, -1, limit ? 1 : 0}; }
constexpr Op ArticleType(int32_t article, int32_t pauseId) {
  return {K::ArticleType, article, pauseId};
}
inline constexpr Op COMMA{K::Comma}, PERIOD{K::Period}, QUESTION{K::Question},
    EXCLAIM{K::Exclaim}, ELLIPSIS{K::Ellipsis}, ALTITUDE{K::Altitude}, HEADING3{K::Heading3},
    HEADING10{K::Heading10}, HEADINGAT{K::HeadingAt}, FREQUENCY{K::Frequency},
    PLACE{K::Place}, AIRCRAFT{K::Aircraft}, TYPE{K::Type}, DOMAIN{K::Domain},
    RUNWAY{K::Runway}, HOUR{K::Hour}, CLOCK{K::Clock}, CLOSE{K::Close};
}  // namespace seq

// Runs the steps; false as soon as a check fails (bFail is then set).
bool Seq(std::initializer_list<seq::Op> ops);

// --- The translator. --------------------------------------------------------

using RoleGrammar = void (*)();

int32_t GetTokenValsCallback(const Speaker* speaker, const RadioToken* tokens, int32_t count,
                             VoiceEntry* entries, int32_t* entryCount);
int32_t XLaterConvertAIToken(int32_t id, intptr_t value, VoiceEntry* entries,
                             int32_t* entryCount);
void RegisterVoiceTranslator(VoiceManager* manager);
void CleanupVoiceTranslator();
void LoadTimings();

}  // namespace engspkr
