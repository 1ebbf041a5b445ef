// The translator: turns one radio message into fragments, pauses and marks for
// the voice packs. The frame checks the tokens, writes the entries and hands
// the message to the grammar of the speaker's role.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engspkr/ailog.h"
#include "engspkr/frame.h"
#include "engspkr/grammars.h"
#include "engspkr/timing.h"
#include "engspkr/values.h"

namespace engspkr {

const void* g_pObj = nullptr;
const RadioToken* g_pTokens = nullptr;
int32_t g_nNumTokens = 0;
int32_t g_nAITokenIx = 0;
VoiceEntry* g_pSoundGroups = nullptr;
int32_t g_nSoundGroupIx = 0;
int32_t g_nVoiceIx = 0;
bool bFail = false;
int32_t g_nTestVoicePart = 0;
VoiceManager* g_pManager = nullptr;
int32_t ReplayValuePool[kReplayPoolSize];
int32_t ReplayPoolUsed = 0;

const char* const g_pPunkComma = ", ";
const char* const g_pPunkPeriod = ". ";
const char* const g_pPunkQuestion = "? ";
const char* const g_pPunkExclamation = "! ";
const char* const g_pPunkEllipsis = " ...";

namespace {

constexpr const char* kSourceName = "engspkr";
CriticalMsgHook g_criticalHook = nullptr;

// Entries past the caller's array are only counted; the count stops far below
// overflow so that a huge message cannot wrap it.
constexpr int32_t kEntryIxLimit = std::numeric_limits<int32_t>::max() / 2;

// Token ids whose one grammar-free fragment the reply menu asks for.
struct FixedToken {
  int32_t token;
  int32_t fragment;
};
constexpr FixedToken kFixedTokens[] = {
    {2, 5409},   {26, 5462},  {30, 5463},  {57, 5407},  {62, 5286},  {82, 5445},
    {83, 5446},  {84, 5447},  {87, 5460},  {118, 5415}, {129, 5410}, {134, 5444},
    {153, 5438}, {158, 5458}, {161, 5449}, {162, 5454}, {163, 5453}, {164, 5452},
    {169, 5406}, {204, 5459}, {205, 5448}, {208, 5414}, {230, 5408},
};

// Sound groups of the English voice packs and the sample dictionary.
constexpr int32_t kSampleDictionary = 2902;
constexpr int32_t kSoundGroups[] = {3116, 3756, 4218, 4293, 4803};

// Grammar of each speaker role; roles 0 and 3 share one, so do 4 and 5
// (each pair differs in a detail, so each role has its own entry).
constexpr RoleGrammar kRoleGrammars[8] = {
    &PilotGrammar0,  // 0 player's pilot
    &GroundGrammar,  // 1 ground
    &TowerGrammar,   // 2 tower
    &PilotGrammar3,  // 3 computer pilot
    &RadarGrammar4,  // 4 radar
    &RadarGrammar5,  // 5 radar
    &AtisGrammar,    // 6 ATIS
    &UnicomGrammar,  // 7 unicom
};

// Marker speaker for XLaterConvertAIToken: live mode without a real speaker.
const int g_xlaterMarker = 0;

// Stores an entry field by field, the padding after the id cleared as a whole
// entry's copy would. An entry built on the stack and copied in whole was
// read back across its two halves' stores, which the processor cannot forward
// (a stall on every fragment, pause and mark: a third of a short message).
static_assert(offsetof(VoiceEntry, id) == 0 && offsetof(VoiceEntry, text) == 8 &&
              offsetof(VoiceEntry, pause) == 16 && offsetof(VoiceEntry, variant) == 20 &&
              sizeof(VoiceEntry) == 24);
void Store(VoiceEntry* slot, int32_t id, const char* text, int32_t pause) {
  std::memset(slot, 0, offsetof(VoiceEntry, text));
  slot->id = id;
  slot->text = text;
  slot->pause = pause;
  slot->variant = 0;
}

void Emit(int32_t id, const char* text, int32_t pause) {
  if (VoiceEntry* slot = EntryAt(g_nSoundGroupIx)) Store(slot, id, text, pause);
  if (g_nSoundGroupIx < kEntryIxLimit) ++g_nSoundGroupIx;
}

int32_t WrittenCount() {
  if (g_nSoundGroupIx < 0) return 0;
  return g_nSoundGroupIx < kVoiceEntryMax ? g_nSoundGroupIx : kVoiceEntryMax;
}

// Sets up the frame for one message.
void Begin(const void* speaker, const RadioToken* tokens, int32_t count, VoiceEntry* entries) {
  g_pObj = speaker;
  g_pTokens = tokens;
  g_nNumTokens = (tokens == nullptr || count < 0) ? 0 : count;
  g_pSoundGroups = entries;
  g_nAITokenIx = 0;
  g_nSoundGroupIx = 0;
  bFail = false;
}

}  // namespace

void ResetTranslatorState() {
  g_pObj = nullptr;
  g_pTokens = nullptr;
  g_nNumTokens = 0;
  g_nAITokenIx = 0;
  g_pSoundGroups = nullptr;
  g_nSoundGroupIx = 0;
  g_nVoiceIx = 0;
  bFail = false;
  g_nTestVoicePart = 0;
  g_pManager = nullptr;
  std::memset(ReplayValuePool, 0, sizeof ReplayValuePool);
  ReplayPoolUsed = 0;
  ResetAILogState();
}

void CriticalMsg(const char* message, const char* file, int line) {
  if (g_criticalHook != nullptr) g_criticalHook(message, file, line);
}

void SetCriticalMsgHook(CriticalMsgHook hook) { g_criticalHook = hook; }

// --- Tokens. ---------------------------------------------------------------

bool TokenLeft() { return g_nAITokenIx >= 0 && g_nAITokenIx < g_nNumTokens; }

int32_t CurId() { return TokenLeft() ? g_pTokens[g_nAITokenIx].id : -1; }

intptr_t CurRaw() { return TokenLeft() ? g_pTokens[g_nAITokenIx].value : 0; }

// Number tokens carry 32-bit values; the rest of a wider field is not theirs.
int32_t CurValue() { return static_cast<int32_t>(CurRaw()); }

void Consume() {
  if (TokenLeft()) ++g_nAITokenIx;
}

bool Is(int32_t id) { return TokenLeft() && CurId() == id; }

bool EXPECT(int32_t id) {
  if (!TokenLeft()) {
    bFail = true;
    CriticalMsg(nullptr, kSourceName, 164);
    return false;
  }
  if (CurId() != id) {
    bFail = true;
    CriticalMsg(nullptr, kSourceName, 172);
    return false;
  }
  return true;
}

bool EXPECT2(int32_t first, int32_t second) {
  if (!TokenLeft()) {
    bFail = true;
    CriticalMsg(nullptr, kSourceName, 191);
    return false;
  }
  if (CurId() != first && CurId() != second) {
    bFail = true;
    CriticalMsg(nullptr, kSourceName, 199);
    return false;
  }
  return true;
}

const int32_t* ReplayNumbers(intptr_t value, int n) {
  const auto p = static_cast<uintptr_t>(value);
  const auto base = reinterpret_cast<uintptr_t>(&ReplayValuePool[0]);
  const uintptr_t end = base + sizeof ReplayValuePool;
  if (n <= 0 || p < base || p >= end) return nullptr;
  if ((p - base) % sizeof(int32_t) != 0) return nullptr;
  if ((end - p) / sizeof(int32_t) < static_cast<uintptr_t>(n)) return nullptr;
  return &ReplayValuePool[(p - base) / sizeof(int32_t)];
}

// --- Output. ----------------------------------------------------------------

namespace {

int32_t FragmentId(int64_t id) {
  return (id >= 0 && id <= std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(id) : 0;
}

const char* MarkText(int32_t code) {
  switch (code) {
    case kVoiceComma: return g_pPunkComma;
    case kVoicePeriod: return g_pPunkPeriod;
    case kVoiceQuestion: return g_pPunkQuestion;
    case kVoiceExclamation: return g_pPunkExclamation;
    case kVoiceEllipsis: return g_pPunkEllipsis;
    default: return nullptr;
  }
}

void PutAt(int32_t ix, int32_t id, const char* text, int32_t pause) {
  if (ix >= g_nSoundGroupIx) return;
  if (VoiceEntry* slot = EntryAt(ix)) Store(slot, id, text, pause);
}

}  // namespace

void Fragment(int64_t id) { Emit(FragmentId(id), nullptr, 0); }

void Pause(int32_t pauseId) { Emit(kVoicePause, nullptr, get_timing_data(pauseId, g_nVoiceIx)); }

void Mark(int32_t code) { Emit(code, MarkText(code), 0); }

void PutFragmentAt(int32_t ix, int64_t id) { PutAt(ix, FragmentId(id), nullptr, 0); }

void PutPauseAt(int32_t ix, int32_t pauseId) {
  PutAt(ix, kVoicePause, nullptr, get_timing_data(pauseId, g_nVoiceIx));
}

void PutMarkAt(int32_t ix, int32_t code) { PutAt(ix, code, MarkText(code), 0); }

VoiceEntry* EntryAt(int32_t ix) {
  if (g_pSoundGroups == nullptr || ix < 0 || ix >= kVoiceEntryMax) return nullptr;
  return &g_pSoundGroups[ix];
}

VoiceEntry* LastEntry() { return EntryAt(g_nSoundGroupIx - 1); }

void SetVariant(int32_t ix, int32_t variant) {
  if (VoiceEntry* e = EntryAt(ix)) e->variant = variant;
}

bool VoiceHas(int32_t voice, int32_t fragment) {
  if (g_pManager == nullptr || g_pManager->ops == nullptr ||
      g_pManager->ops->VoiceHasSample == nullptr)
    return false;
  return g_pManager->ops->VoiceHasSample(g_pManager, voice, fragment) != 0;
}

const char* SampleText(int32_t fragment) {
  if (g_pManager == nullptr || g_pManager->ops == nullptr ||
      g_pManager->ops->GetSampleText == nullptr)
    return nullptr;
  return g_pManager->ops->GetSampleText(g_pManager, fragment);
}

// --- Shared grammar pieces. ----------------------------------------------------

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void DoCallSignPrefix() {
  while (Is(1008)) {
    if (!GetIdName()) return;
    if (!Is(1008)) Mark(kVoiceComma);
  }
}

void Close() {
  if (!TokenLeft()) return;
  // An object token's value is an address; a 32-bit program's addresses all
  // clamp to 2, so any object signs off "5364 !" and none "5362 .", wherever
  // the object lives (its low 32 bits here would vary from run to run).
  const int32_t id = CurId();
  const bool object = id == 1008 || id == 1012 || id == 1013 || id == 1014 || id == 1020;
  const int32_t v = object ? (CurRaw() != 0 ? 2 : 0) : Clamp(CurValue(), 0, 2);
  Fragment(5362 + v);
  Mark(v == 0 ? kVoicePeriod : kVoiceExclamation);
  Consume();
}

namespace {

// One number token: check, then the fragment base + value.
bool NumberStep(int32_t token, int32_t pauseBefore, int64_t base, bool clock) {
  if (!EXPECT(token)) return false;
  int32_t v = CurValue();
  if (clock && (v < 0 || v > 11)) v = 0;
  if (pauseBefore >= 0) Pause(pauseBefore);
  Fragment(base + v);
  Consume();
  return true;
}

bool CodeStep(int32_t pauseId) {
  if (!EXPECT(1019)) return false;
  char text[16];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(CurValue()));
  // A squawk code has four characters; a longer value is cut like a heading.
  for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
    Pause(pauseId);
    Fragment(static_cast<unsigned char>(text[i]) + kDigitBase);
  }
  Consume();
  return true;
}

bool Step(const seq::Op& op) {
  using seq::K;
  switch (op.k) {
    case K::Frag: Fragment(op.a); return true;
    case K::Pause: Pause(op.a); return true;
    case K::Comma: Mark(kVoiceComma); return true;
    case K::Period: Mark(kVoicePeriod); return true;
    case K::Question: Mark(kVoiceQuestion); return true;
    case K::Exclaim: Mark(kVoiceExclamation); return true;
    case K::Ellipsis: Mark(kVoiceEllipsis); return true;
    case K::Expect:
      if (!EXPECT(op.a)) return false;
      Consume();
      return true;
    case K::Altitude: return DoAltitude();
    case K::Heading3: return DOHEADING();
    case K::Heading10: return DOHEADING10();
    case K::HeadingAt: return DOHEADINGAT();
    case K::Frequency: return DoFrequency(g_nVoiceIx);
    case K::Place: return DoPlace();
    case K::Aircraft: return GetIdName();
    case K::Type: return GetTypeName();
    case K::Domain: return GetDomainName();
    case K::Runway:
      if (!EXPECT(1014)) return false;
      DoRunway(CurRaw(), true, false);
      return true;
    case K::Distance:
      if (!EXPECT(1005)) return false;
      DoDistance(op.b != 0);
      return true;
    case K::Digit: return NumberStep(1011, op.a, 5038, false);
    case K::Hour: return NumberStep(1001, -1, 5340, false);
    case K::Clock: return NumberStep(1001, -1, 5340, true);
    case K::Code: return CodeStep(op.a);
    case K::ArticleType: return DoArticleType(op.a, op.b);
    case K::Close: Close(); return true;
  }
  return true;
}

}  // namespace

bool Seq(std::initializer_list<seq::Op> ops) {
  for (const seq::Op& op : ops) {
    if (!Step(op) || bFail) return false;
  }
  return true;
}

// --- The translator. --------------------------------------------------------

int32_t GetTokenValsCallback(const Speaker* speaker, const RadioToken* tokens, int32_t count,
                             VoiceEntry* entries, int32_t* entryCount) {
  if (entries == nullptr || entryCount == nullptr) return 0;
  Begin(speaker, tokens, count, entries);
  int32_t role = g_nTestVoicePart;
  if (speaker != nullptr) {
    const SpeakerAgent* agent = speaker->agent;
    if (agent == nullptr || agent->ops == nullptr || agent->ops->GetSpeakerRole == nullptr ||
        agent->ops->GetVoiceNumber == nullptr) {
      // A speaker without an agent has no role: nothing to say.
      role = -1;
    } else {
      role = agent->ops->GetSpeakerRole(agent);
      g_nVoiceIx = agent->ops->GetVoiceNumber(agent);
    }
  }
  *entryCount = 0;
  if (role < 0 || role > 7) return 0;
  if (RoleGrammar grammar = kRoleGrammars[role]) grammar();
  *entryCount = WrittenCount();
  return 0;
}

int32_t XLaterConvertAIToken(int32_t id, intptr_t value, VoiceEntry* entries,
                             int32_t* entryCount) {
  if (entries == nullptr || entryCount == nullptr) return 0;
  for (const FixedToken& t : kFixedTokens) {
    if (t.token == id) {
      entries[0].id = t.fragment;
      *entryCount = 1;
      return 1;
    }
  }
  if (id == 1002 || id == 1003) {
    const int32_t v = Clamp(static_cast<int32_t>(value), 0, 3);
    entries[0].id = (id == 1002 ? 5336 : 5492) + v;
    *entryCount = 1;
    return 1;
  }
  if (id != 1008 && id != 1012 && id != 1014 && id != 1020) {
    *entryCount = 0;
    return 0;
  }
  // A one-token message in live mode; the voice stays that of the last message.
  static RadioToken token;
  token = RadioToken{static_cast<int16_t>(id), value, 0};
  Begin(&g_xlaterMarker, &token, 1, entries);
  switch (id) {
    case 1008: GetIdName(); break;
    case 1012: DoPlace(); break;
    case 1014: DoRunway(value, true, true); break;
    case 1020: GetDomainName(); break;
  }
  *entryCount = WrittenCount();
  return *entryCount;
}

void RegisterVoiceTranslator(VoiceManager* manager) {
  g_pManager = manager;
  if (manager == nullptr || manager->ops == nullptr) return;
  const VoiceManagerOps& ops = *manager->ops;
  if (ops.VoiceSetTranslatorCallback) ops.VoiceSetTranslatorCallback(manager, &GetTokenValsCallback);
  if (ops.LoadSampleDictionary) ops.LoadSampleDictionary(manager, kSampleDictionary);
  if (ops.VoiceLoadSoundGroup) {
    for (int32_t group : kSoundGroups) ops.VoiceLoadSoundGroup(manager, group);
  }
}

void CleanupVoiceTranslator() {}

void LoadTimings() { LoadTimingData(); }

}  // namespace engspkr
