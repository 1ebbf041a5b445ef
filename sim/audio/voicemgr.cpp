/*
 * Loads the recordings, pauses and names of the radio voices, turns spoken messages into lists of
 * samples and queues the resulting voices by frequency. The state is kept per sound manager and
 * made on first use. VoiceSetUp opens the packs and fills the slots; VoiceTransmit then translates
 * a message, picks its samples and hands a RadioVoice to the queue of its frequency. A voice alone
 * on the tuned or guard frequency is heard, while several at once are muted under a squelch until
 * one is left. A queue owns one reference to a voice and leaves the map when it runs empty.
 */
#include "audio/voicemgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "aircraft/marquee.h"
#include "atc/random.h"
#include "audio/flsndmgr.h"
#include "audio/radiovoice.h"
#include "audio/stdsound.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/trace.h"
#include "qm/dbglog.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/simhooks.h"
#include "sound/sndhdr.h"
#include "world/objfact.h"
#include "world/regions.h"

namespace {

// What the sound groups gave one voice. Loads add to it, so a second group can extend the phrases
// of a voice; a voice found bad goes back to an empty slot. With redirect set, lookups use the
// slot named by target.
struct VoiceSlot {
  std::unordered_map<int32_t, std::vector<int16_t>> phrases;
  std::vector<std::pair<int32_t, int32_t>> pauses;  // {code, pause}
  float value = 1.0f;
  char name[64] = {};
  uint8_t selectable = 0;
  uint8_t redirect = 0;
  int32_t target = 0;
  int16_t redirectValue = 0;
};

// The voices on one frequency, oldest first. current is the latest voice added with role 0, or
// null. It stands in voices as well, so removing it has to clear both.
struct VoiceQueue {
  int32_t key = 0;
  RadioVoice* current = nullptr;
  std::vector<RadioVoice*> voices;
};

// Carries the owner behind the interface given to the voice library, so that a callback finds its
// sound manager again.
struct HostManager : VoiceManager {
  FlightSoundManager* owner = nullptr;
};

}  // namespace

// packs and packNames run in step by index. messageText and tokenText back the pointers that
// VoiceMessageText and VoiceTokenText hand out, so such a text holds until the next call of the
// same function.
struct VoiceState {
  VoiceSlot slots[kVoiceSlots];
  std::vector<int> packs;  // resource-file slots, -1 for a pack that did not open
  std::vector<std::string> packNames;
  std::string names[8];
  bool hasName[8] = {};
  RadioTextCallback text = nullptr;
  RadioCompletionCallback completion = nullptr;
  VoiceTranslatorCallback translator = nullptr;
  std::map<int32_t, VoiceQueue*> queues;  // by kHz
  int32_t tuned = 0;
  int32_t guard = 0;
  uint8_t radioOff = 0;
  SoundObject* squelch = nullptr;
  // Nonzero while ClearVoiceQueues runs: voices that end during it must not touch the queues.
  int32_t clearing = 0;
  HostManager abi;
  char messageText[2048] = {};
  char tokenText[2048] = {};
};

namespace {

std::unordered_map<FlightSoundManager*, VoiceState*> g_states;
// The file whose sound group is being read, for the messages.
const char* g_loading = "the open resource files";

VoiceState& S(FlightSoundManager* m) {
  // The reference points into the map, so the assignment below also stores the new state there.
  VoiceState*& s = g_states[m];
  if (!s) s = new VoiceState;
  return *s;
}

// Rounds to whole kHz, so that float error does not split one frequency into two queues: a product
// of 118299.99 becomes 118300 instead of 118299.
int32_t Key(float mhz) { return static_cast<int32_t>(mhz * 1000.0f + 0.5f); }

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The draw of the clicks and fallbacks: 0 the first, 1 the second, 2 or 3 the third.
int Draw3() {
  // A draw of 2147483520 gives exactly 3, one past the last of three entries; the clamp brings it
  // back to 2.
  const auto i = static_cast<int>(static_cast<float>(RandomNext()) / 2147483520.0f * 3.0f);
  return std::clamp(i, 0, 2);
}

// The guard frequency is heard next to the tuned one, but a radio switched off silences both.
bool Heard(const VoiceState& s, int32_t key) { return !s.radioOff && (key == s.tuned || key == s.guard); }

void StopSquelch(VoiceState& s) {
  if (SoundObject* q = s.squelch) {
    // Cleared before Cancel, so that an end callback run from inside it finds no squelch to match.
    s.squelch = nullptr;
    q->Cancel();
  }
}

void SquelchEnded(SoundObject* sound, void* user) {
  auto* s = static_cast<VoiceState*>(user);
  // The comparison keeps the late end of an older squelch from dropping the pointer to a newer
  // one.
  if (s->squelch == sound) s->squelch = nullptr;
}

void StartSquelch(FlightSoundManager* m, VoiceState& s) {
  // One squelch serves all collisions, so a call while it sounds does nothing, and neither does a
  // call without a mixer.
  if (s.squelch || !m->GetMixer()) return;
  SoundDesc d;
  d.priority = 200;
  d.soundId = d.alternateId = kVoiceSquelchId;
  d.volume = -1500;
  d.looping = 1;
  d.keepAcrossModes = 1;
  d.end = SquelchEnded;
  // The sound keeps a bare pointer to the state, which therefore has to outlive the squelch.
  d.endUser = &s;
  d.name = "Squelch";
  auto* q = new StandardSound(m, &d);
  // Stored before Play, so that an end reported from within Play can still clear it.
  s.squelch = q;
  q->Play();
}

// "Paused" voices go on in silence, so that an exchange nobody listens to
// still takes its time; a voice not yet begun begins now.
void Pause(RadioVoice* v) {
  if (!v->Begun()) v->Play();
  v->SetMuted(1);
}

void Resume(RadioVoice* v) {
  v->SetMuted(0);
  if (!v->Begun()) v->Play();
}

// Takes the voice out without releasing it: the queue's reference passes to the caller. A voice
// that is not in the queue changes nothing.
void QueueRemove(VoiceQueue* q, RadioVoice* v) {
  auto it = std::find(q->voices.begin(), q->voices.end(), v);
  if (it == q->voices.end()) return;
  if (q->current == v) q->current = nullptr;
  q->voices.erase(it);
}

// Hands over the role 0 voice together with the queue's reference, so the caller has to finish,
// cancel and release it. Returns null when there is none; the queue may be empty afterwards and is
// not freed here.
RadioVoice* QueueTakeCurrent(VoiceQueue* q) {
  RadioVoice* v = q->current;
  if (v) QueueRemove(q, v);
  q->current = nullptr;
  return v;
}

// Ends every voice of a queue and frees it.
void QueueClear(VoiceQueue* q) {
  std::vector<RadioVoice*> voices;
  // The list is emptied before the voices end, so that a call back into the queue cannot change
  // the vector under the loop.
  voices.swap(q->voices);
  q->current = nullptr;
  for (RadioVoice* v : voices) {
    v->Finish(1);
    v->Cancel();
    v->Release();
  }
  delete q;
}

// Takes over the caller's reference to the voice. Because empty queues are removed from the map,
// finding one means that somebody is already speaking there: the newcomer and the others are then
// all muted. The first voice on a frequency plays aloud if that frequency is heard, otherwise it
// runs muted.
void QueueAdd(FlightSoundManager* m, VoiceState& s, RadioVoice* v, uint8_t role) {
  auto it = s.queues.find(v->frequencyKey);
  const bool existed = it != s.queues.end();
  VoiceQueue* q;
  if (existed) {
    q = it->second;
  } else {
    q = new VoiceQueue;
    q->key = v->frequencyKey;
    s.queues[q->key] = q;
  }
  q->voices.push_back(v);
  if (role == 0) q->current = v;
  if (existed) {
    // Two stations at once: the listener hears the squelch.
    if (Heard(s, q->key)) StartSquelch(m, s);
    // Loops over a copy, since Advance or Play may end a voice and change the queue's own list.
    for (RadioVoice* w : std::vector<RadioVoice*>(q->voices)) {
      w->Advance(0);
      Pause(w);
    }
    return;
  }
  if (Heard(s, q->key)) {
    Resume(v);
    v->Advance(1);
  } else if (role == 0 && !s.radioOff) {
    v->Cancel();  // the player speaks on a frequency nobody hears here
  } else {
    Pause(v);
  }
}

// Appends without replacing, and VoiceGetPause takes the first match: if one group gives code -1 a
// pause of 200 and a later one 300, the answer stays 200.
void SetPauses(VoiceSlot& slot, int32_t code, int32_t pause) { slot.pauses.emplace_back(code, pause); }

// ---- the voice library's view of the manager ----

FlightSoundManager* Owner(VoiceManager* self) { return static_cast<HostManager*>(self)->owner; }

// The entries are matched by position, so their order has to follow the members of
// VoiceManagerOps. The lambdas capture nothing, which lets them convert to plain function
// pointers.
const VoiceManagerOps kOps = {
    [](VoiceManager* self, RadioTextCallback cb) { VoiceSetTextCallback(Owner(self), cb); },
    [](VoiceManager* self) { return VoiceGetTextCallback(Owner(self)); },
    [](VoiceManager* self, RadioCompletionCallback cb) { VoiceSetCompletionCallback(Owner(self), cb); },
    [](VoiceManager* self) { return VoiceGetCompletionCallback(Owner(self)); },
    [](VoiceManager* self, VoiceTranslatorCallback cb) { VoiceSetTranslatorCallback(Owner(self), cb); },
    [](VoiceManager* self) { return VoiceGetTranslatorCallback(Owner(self)); },
    [](VoiceManager* self, int32_t id) { VoiceLoadSoundGroup(Owner(self), id); },
    [](VoiceManager* self, int32_t id) { Owner(self)->LoadSampleDictionary(id); },
    [](VoiceManager* self, int32_t id) { return Owner(self)->GetSampleText(id); },
    [](VoiceManager* self, int32_t voice, int32_t id) { return static_cast<int32_t>(VoiceHasSample(Owner(self), voice, id)); },
    [](VoiceManager* self, float mhz) { VoiceSetRadioFrequency(Owner(self), mhz); },
    [](VoiceManager* self) { return VoiceGetRadioFrequency(Owner(self)); },
    [](VoiceManager* self, const SpokenMessage* message) { VoiceTransmit(Owner(self), message); },
};

}  // namespace

// The pointer leads into the manager's state and holds until VoiceStateFree. The fields are filled
// in again on each call, which changes nothing after the first.
VoiceManager* VoiceManagerOf(FlightSoundManager* m) {
  VoiceState& s = S(m);
  s.abi.ops = &kOps;
  s.abi.owner = m;
  return &s.abi;
}

// Closes the packs that did open and frees the state. The queues are bare pointers that the delete
// does not follow, so ClearVoiceQueues has to come first.
void VoiceStateFree(FlightSoundManager* m) {
  auto it = g_states.find(m);
  if (it == g_states.end()) return;
  VoiceState* s = it->second;
  g_states.erase(it);
  for (int slot : s->packs)
    if (slot >= 0) ResCloseFile(slot);
  delete s;
}

// ---- callbacks ----

void VoiceSetTextCallback(FlightSoundManager* m, RadioTextCallback cb) { S(m).text = cb; }
RadioTextCallback VoiceGetTextCallback(FlightSoundManager* m) { return S(m).text; }
void VoiceSetCompletionCallback(FlightSoundManager* m, RadioCompletionCallback cb) { S(m).completion = cb; }
RadioCompletionCallback VoiceGetCompletionCallback(FlightSoundManager* m) { return S(m).completion; }
void VoiceSetTranslatorCallback(FlightSoundManager* m, VoiceTranslatorCallback cb) { S(m).translator = cb; }
VoiceTranslatorCallback VoiceGetTranslatorCallback(FlightSoundManager* m) { return S(m).translator; }

// ---- sound groups ----

namespace {

// The recordings a group load listed, by voice.
using Brought = std::map<int32_t, std::vector<int16_t>>;

// The open pack that holds a resource, for messages.
std::string FileOf(const VoiceState& s, uint32_t rid) {
  // Sized by the whole id table, so that the ids of one pack fit.
  std::vector<uint32_t> ids(ResIdTableSize());
  for (size_t i = 0; i < s.packs.size(); ++i) {
    if (s.packs[i] < 0) continue;
    const int n = ResSlotIds(s.packs[i], ids.data(), static_cast<int>(ids.size()));
    // Gives the first pack in opening order that lists the id. Without a match the name falls back
    // to whatever is being loaded.
    if (std::find(ids.begin(), ids.begin() + n, rid) != ids.begin() + n) return s.packNames[i];
  }
  return g_loading;
}

// A voice with a recording that is no sound is left out; the others play.
// Only the voices this load brought are looked at, each with the recordings
// it listed, so a later load never blames a voice an earlier one brought.
void LeaveOutVoicesWithoutSound(VoiceState& s, const Brought& brought) {
  for (const auto& [voice, samples] : brought) {
    for (int16_t id : samples) {
      // Sample ids are stored signed but count as unsigned: 40000 is kept as -25536, and without
      // the step through uint16_t it would widen to 4294941760.
      const auto rid = static_cast<uint32_t>(static_cast<uint16_t>(id));
      auto* image = static_cast<const uint8_t*>(ResLock(rid));
      if (!image) continue;  // a missing recording falls back at play
      const uint8_t* data = nullptr;
      uint32_t bytes = 0, frames = 0;
      SoundFormat f;
      const bool sound = SndCrackHeader(image, ResSize(rid), &data, &bytes, &frames, &f) == kSndHeaderOk;
      ResUnlockById(rid);
      if (sound) continue;
      std::fprintf(stderr, "%s: resource %u of voice %d is not a WAVE sound: voice %d is left out\n",
                   FileOf(s, rid).c_str(), rid, voice, voice);
      // Clears the whole slot, including what earlier loads put there, so the voice's other
      // recordings need no look.
      s.slots[voice] = VoiceSlot{};
      break;
    }
  }
}

// Merges one group into the slots and notes in brought which samples it listed for which voice.
// Returns 0 when the resource is not found and 1 otherwise, even if damage cut the group short.
// Data that simply stops between two voices, without the -3, is accepted here, while
// VoiceSoundGroupRead refuses it.
int LoadSoundGroup(VoiceState& s, int32_t id, Brought* brought) {
  const auto rid = static_cast<uint32_t>(id);
  auto* d = static_cast<const uint8_t*>(ResLock(rid));
  if (!d) {
    std::fprintf(stderr, "sound group %d is in none of the open resource files: its voices are left out\n", id);
    return 0;
  }
  const uint32_t size = ResSize(rid);
  uint32_t at = 0;  // bytes: the sample lists are 16-bit values in the stream
  auto more = [&](uint32_t bytes) { return at + bytes <= size; };
  auto next = [&]() {
    const int32_t v = Le32(d + at);
    at += 4;
    return v;
  };
  // Every count and voice number is checked: a damaged group stops where its
  // damage starts, keeping what came before, and says so.
  const char* damage = nullptr;
  int32_t reading = -1;  // the voice whose items are being read
  while (!damage && more(4)) {
    // Reset before the voice number is read, so that a bad number is not blamed on the voice
    // before it, which is complete and stays.
    reading = -1;
    const int32_t voice = next();
    if (voice == -3) break;
    if (voice < 0 || voice >= kVoiceSlots) {
      damage = "a voice number out of range";
      break;
    }
    reading = voice;
    VoiceSlot& slot = s.slots[voice];
    if (!more(4)) {
      damage = "the end of the data after a voice number";
      break;
    }
    int32_t v = next();
    if (v == -6) {
      if (!more(8)) {
        damage = "a redirect cut short";
        break;
      }
      slot.redirect = 1;
      // The target is stored unchecked; the functions that follow a redirect test its range
      // themselves.
      slot.target = next();
      slot.redirectValue = static_cast<int16_t>(next());
      continue;
    }
    // Pause pairs up to -5, then the optional selectable mark.
    if (v >= -4 && v <= -1) {  // pause codes: comma, period, question, exclamation
      while (v != -5) {
        // Eight bytes hold the pause and the next mark, so both reads below are covered.
        if (!more(8)) {
          damage = "a pause table cut short";
          break;
        }
        const int32_t pause = next();
        SetPauses(slot, v, pause);
        v = next();
      }
      // The break above leaves just the inner loop. Without this one a code such as -1 would reach
      // the mark loop below and turn the message into "an unknown mark".
      if (damage) break;
    }
    if (v == -5) {
      if (!more(4)) {
        damage = "the end of the data after a pause table";
        break;
      }
      v = next();
      if (v == -9) {
        slot.selectable = 1;
        if (!more(4)) {
          damage = "the end of the data after a voice";
          break;
        }
        v = next();
      }
    }
    // Value and name marks, then the phrase lists up to -2.
    while (v != -2) {
      if (v == -7) {
        if (!more(4)) {
          damage = "a value cut short";
          break;
        }
        const int32_t bits = next();
        // The float travels as its bit pattern in a 32-bit integer, so it is copied and not
        // converted.
        std::memcpy(&slot.value, &bits, 4);
      } else if (v == -8) {
        if (!more(4)) {
          damage = "a name reference cut short";
          break;
        }
        const auto ref = static_cast<Ref>(next());
        if (auto* text = static_cast<const char*>(RefLock(ref))) {
          // The text may come without a terminator, so its length is bounded by the size of the
          // item and by 63, which leaves room for the closing zero in name.
          std::snprintf(slot.name, sizeof slot.name, "%.*s",
                        static_cast<int>(strnlen(text, std::min<uint32_t>(RefSize(ref), 63))), text);
        }
        // The upper 16 bits of a reference are the resource id: 0x3A990002 belongs to resource
        // 15001.
        ResUnlockById(ref >> 16);
      } else if (v < 0) {
        damage = "an unknown mark";
        break;
      } else {
        // Phrase id, then 16-bit sample ids up to a 16-bit -1.
        std::vector<int16_t>& list = slot.phrases[v];
        std::vector<int16_t>& listed = (*brought)[voice];
        bool ended = false;
        while (!ended && more(2)) {
          // Lists have no padding, so the cursor may stand at an odd multiple of two here. Reading
          // byte by byte avoids a misaligned access.
          const auto sid = static_cast<int16_t>(d[at] | d[at + 1] << 8);
          at += 2;
          if (sid == -1) {
            ended = true;
          } else {
            list.push_back(sid);
            listed.push_back(sid);
          }
        }
        // Running out of data before the -1 is damage, even if the samples read so far look
        // complete.
        if (!ended) {
          damage = "a phrase list cut short";
          break;
        }
      }
      if (!more(4)) {
        damage = "the end of the data inside a voice";
        break;
      }
      v = next();
    }
  }
  if (damage && reading >= 0) {
    // The voice the damage cut is left out whole rather than half spoken.
    std::fprintf(stderr, "%s: sound group %d: %s at byte %u: voice %d and the rest are left out\n",
                 FileOf(s, rid).c_str(), id, damage, at, reading);
    s.slots[reading] = VoiceSlot{};
    // The slot is empty now, so its samples need no check for sound any more.
    brought->erase(reading);
  } else if (damage) {
    std::fprintf(stderr, "%s: sound group %d: %s at byte %u: the rest is left out\n", FileOf(s, rid).c_str(), id,
                 damage, at);
  }
  ResUnlockById(rid);
  return 1;
}

}  // namespace

// Reading comes first and the check of the recordings second, because a voice can appear more than
// once in a group and is judged on everything the load listed for it.
int VoiceLoadSoundGroup(FlightSoundManager* m, int32_t id) {
  VoiceState& s = S(m);
  Brought brought;
  const int loaded = LoadSoundGroup(s, id, &brought);
  LeaveOutVoicesWithoutSound(s, brought);
  return loaded;
}

// Follows one redirect and searches that slot. 0 stands for a bad voice as well as for a code
// without an entry; VoiceTransmit then uses the pause the translator gave.
int32_t VoiceGetPause(FlightSoundManager* m, int32_t voice, int32_t code) {
  VoiceState& s = S(m);
  if (voice < 0 || voice >= kVoiceSlots) return 0;
  if (s.slots[voice].redirect) {
    voice = s.slots[voice].target;
    if (voice < 0 || voice >= kVoiceSlots) return 0;
  }
  for (auto& [c, p] : s.slots[voice].pauses)
    if (c == code) return p;
  return 0;
}

void VoiceLoadNames(FlightSoundManager* m, int32_t id) {
  VoiceState& s = S(m);
  const auto rid = static_cast<uint32_t>(id);
  auto* d = static_cast<const uint8_t*>(ResLock(rid));
  if (!d) return;
  const uint32_t size = ResSize(rid);
  // Reads up to eight 32-bit references and stops early in a shorter resource. An entry whose text
  // cannot be locked leaves the earlier name in place.
  for (int i = 0; i < 8 && 4u * i + 4 <= size; ++i) {
    const auto ref = static_cast<Ref>(Le32(d + 4 * i));
    if (auto* text = static_cast<const char*>(RefLock(ref))) {
      s.names[i].assign(text, strnlen(text, RefSize(ref)));
      s.hasName[i] = true;
    }
    ResUnlockById(ref >> 16);
  }
  ResUnlockById(rid);
}

const char* VoiceGetName(FlightSoundManager* m, int index) {
  VoiceState& s = S(m);
  // A null result means that no name was loaded, which differs from a loaded name that is empty.
  return index >= 0 && index < 8 && s.hasName[index] ? s.names[index].c_str() : nullptr;
}

const char* VoiceGetVoiceName(FlightSoundManager* m, int32_t voice) {
  // A valid voice without a name gives an empty string; null is kept for a number out of range.
  return voice >= 0 && voice < kVoiceSlots ? S(m).slots[voice].name : nullptr;
}

std::vector<VoiceListEntry> VoiceListVoices(FlightSoundManager* m) {
  std::vector<VoiceListEntry> out;
  VoiceState& s = S(m);
  // Selectable voices are looked for in slots 0 to 9; the mark has no effect here on a higher
  // slot.
  for (int v = 0; v < 10; ++v)
    if (s.slots[v].selectable) out.push_back({v, s.slots[v].value});
  return out;
}

int VoiceHasSample(FlightSoundManager* m, int32_t voice, int32_t id) {
  VoiceState& s = S(m);
  if (voice < 0 || voice >= kVoiceSlots) return 0;
  if (s.slots[voice].redirect) {
    voice = s.slots[voice].target;
    if (voice < 0 || voice >= kVoiceSlots) return 0;
  }
  // Tells whether the phrase is listed, even with an empty list, for which VoicePickSample draws a
  // fallback.
  return s.slots[voice].phrases.count(id) ? 1 : 0;
}

int VoiceHoldsPhrases(FlightSoundManager* m, int32_t voice) {
  return voice >= 0 && voice < kVoiceSlots && !S(m).slots[voice].phrases.empty() ? 1 : 0;
}

int VoiceRadioBusy(FlightSoundManager* m) {
  VoiceState& s = S(m);
  auto it = s.queues.find(s.tuned);
  // current is set for role 0 alone, so other stations talking on the tuned frequency do not count
  // as busy.
  return it != s.queues.end() && it->second->current ? 1 : 0;
}

// Picks the recording for a phrase, following one redirect. A bad voice or target gives 0, a
// target that redirects again gives the first fallback, and a phrase without recordings gives a
// drawn one.
int16_t VoicePickSample(FlightSoundManager* m, int32_t voice, int32_t id, int32_t alternative) {
  VoiceState& s = S(m);
  if (voice < 0 || voice >= kVoiceSlots) return 0;
  if (s.slots[voice].redirect) {
    voice = s.slots[voice].target;
    if (voice < 0 || voice >= kVoiceSlots) return 0;
    if (s.slots[voice].redirect) return kVoiceFallbackIds[0];
  }
  auto it = s.slots[voice].phrases.find(id);
  if (it == s.slots[voice].phrases.end() || it->second.empty()) return kVoiceFallbackIds[Draw3()];
  const auto& list = it->second;
  // An alternative outside the list means the first recording: with two recordings, 1 picks the
  // second, while 2 and -1 pick the first.
  return list[alternative >= 0 && static_cast<size_t>(alternative) < list.size() ? static_cast<size_t>(alternative) : 0];
}

// ---- set-up ----

void VoiceTearDown(FlightSoundManager* m) {
  // The state object itself stays, so the pointer from VoiceManagerOf remains valid across a
  // tear-down and a new set-up.
  VoiceState& s = S(m);
  for (int i = 0; i < 8; ++i) {
    s.names[i].clear();
    s.hasName[i] = false;
  }
  VoiceDllCleanup();
  m->ClearSampleDictionary();
  for (VoiceSlot& slot : s.slots) slot = VoiceSlot{};
  for (int slot : s.packs)
    if (slot >= 0) ResCloseFile(slot);
  s.packs.clear();
  s.packNames.clear();
}

void VoiceSetUp(FlightSoundManager* m) {
  // Starting from an empty state lets set-up run again without opening packs twice or doubling the
  // phrase lists.
  VoiceTearDown(m);
  VoiceState& s = S(m);
  // The packs open before the translator registers, so that the vocabulary
  // it loads may come from a pack.
  for (const platform::FindEntry& e : platform::FindFiles("vp*.res", platform::FindFilter::Files)) {
    if (static_cast<int>(s.packs.size()) >= kVoicePacksMax) break;
    int slot = -1;
    if (ResFileIsValid(e.name.c_str())) {
      slot = ResOpenResFile(e.name.c_str(), 0, false);
    } else {
      std::fprintf(stderr, "%s: not a resource file: its voices are left out\n", e.name.c_str());
    }
    // A file that did not open is recorded as -1 too. That keeps the names in step with the slots,
    // and such files count towards the limit and in VoicePackCount.
    s.packs.push_back(slot);
    s.packNames.push_back(e.name);
    if (slot < 0) continue;
    // Borrows the name from the loop's entry, so it has to be set back before that entry goes
    // away.
    g_loading = e.name.c_str();
    VoiceLoadSoundGroup(m, 15001);
    g_loading = "the open resource files";
  }
  VoiceDllRegister(VoiceManagerOf(m));
}

int VoicePackCount(FlightSoundManager* m) { return static_cast<int>(S(m).packs.size()); }

// ---- frequencies ----

void VoiceManagerStopCurrent(FlightSoundManager* m) { StopSquelch(S(m)); }

SoundObject* VoiceSquelchSound(FlightSoundManager* m) { return S(m).squelch; }

void VoiceFlushFrequency(FlightSoundManager* m, float mhz, VoiceFlushFn function, void* argument) {
  VoiceState& s = S(m);
  const int32_t key = Key(mhz);
  auto it = s.queues.find(key);
  if (it == s.queues.end()) return;
  VoiceQueue* q = it->second;
  // The queue leaves the map before its voices end, so a VoiceQueueVoiceEnded for one of them
  // finds no queue and does not release the reference dropped below.
  s.queues.erase(it);
  std::vector<RadioVoice*> voices;
  voices.swap(q->voices);
  q->current = nullptr;
  delete q;
  for (RadioVoice* v : voices) {
    // The tag is handed over while the voice still exists; Release may free it.
    if (function) function(v->Tag(), argument);
    v->Finish(0);
    v->Cancel();
    v->Release();
  }
  if (key == s.tuned) StopSquelch(s);
}

void VoiceSetGuardFrequency(FlightSoundManager* m, float mhz) { S(m).guard = Key(mhz); }
float VoiceGetGuardFrequency(FlightSoundManager* m) { return static_cast<float>(S(m).guard) / 1000.0f; }
float VoiceGetRadioFrequency(FlightSoundManager* m) { return static_cast<float>(S(m).tuned) / 1000.0f; }

namespace {
// Radio off for one queue: its current voice ends, the rest wait in silence.
void SilenceQueue(VoiceState& s, int32_t key) {
  auto it = s.queues.find(key);
  if (it == s.queues.end()) return;
  VoiceQueue* q = it->second;
  RadioVoice* taken = QueueTakeCurrent(q);
  // With at most one voice left the collision is over and the squelch has no reason to go on. With
  // more left, they were already muted when they met in QueueAdd.
  if (q->voices.size() <= 1) {
    StopSquelch(s);
    for (RadioVoice* v : q->voices) Pause(v);
  }
  if (taken) {
    taken->Finish(0);
    taken->Cancel();
    taken->Release();
  }
  if (q->voices.empty()) {
    // Keeps the rule that a queue in the map has a voice, on which QueueAdd relies to detect a
    // collision.
    s.queues.erase(key);
    delete q;
  }
}
}  // namespace

// Retunes the radio; a negative frequency switches it off. The queue being left loses its role 0
// voice and the rest go on muted or, on the guard frequency, aloud. The queue being joined is then
// heard, or covered by the squelch if several voices share it.
void VoiceSetRadioFrequency(FlightSoundManager* m, float mhz) {
  VoiceState& s = S(m);
  if (mhz < 0) {
    s.radioOff = 1;
    // A radio switched off is silent, whatever its queues hold.
    StopSquelch(s);
    SilenceQueue(s, s.tuned);
    // Makes the next tuning count as a change: after 118.3, off and 118.3 again, key 118300 is
    // compared with 0, so the early return below is not taken and the waiting voice is resumed.
    s.tuned = 0;
    SilenceQueue(s, s.guard);
    return;
  }
  s.radioOff = 0;
  const int32_t key = Key(mhz);
  if (key == s.tuned) return;
  auto old = s.queues.find(s.tuned);
  if (old != s.queues.end()) {
    VoiceQueue* q = old->second;
    if (RadioVoice* taken = QueueTakeCurrent(q)) {
      taken->Finish(0);
      taken->Cancel();
      taken->Release();
    }
    if (q->voices.size() == 1) {
      StopSquelch(s);
      // The guard frequency stays audible after tuning away, so a voice left alone there is
      // unmuted.
      if (s.tuned == s.guard) {
        Resume(q->voices.front());
      } else {
        for (RadioVoice* v : q->voices) Pause(v);
      }
    }
    if (q->voices.empty()) {
      s.queues.erase(old);
      delete q;
    }
  }
  s.tuned = key;
  auto now = s.queues.find(key);
  if (now == s.queues.end()) return;
  VoiceQueue* q = now->second;
  // Stations that met while nobody listened are covered by the squelch as soon as the radio joins
  // them.
  if (q->voices.size() > 1) {
    StartSquelch(m, s);
    for (RadioVoice* v : q->voices) Pause(v);
  } else if (q->voices.size() == 1) {
    Resume(q->voices.front());
    q->voices.front()->Advance(1);
  }
}

// Takes an ended voice out of its queue. If one voice remains on a heard frequency, the squelch
// stops and that voice becomes audible: of two colliding stations, the second is heard for the
// rest of its message. If none remains, the queue is freed.
void VoiceQueueVoiceEnded(FlightSoundManager* m, int32_t key, RadioVoice* voice) {
  VoiceState& s = S(m);
  if (!voice || s.clearing) return;
  // Keeps the voice alive through this function, since releasing the queue's reference could
  // otherwise free it while it is still in use.
  voice->AddRef();
  auto it = s.queues.find(key);
  if (it != s.queues.end()) {
    VoiceQueue* q = it->second;
    const size_t before = q->voices.size();
    QueueRemove(q, voice);
    // A flush or retune may have taken the voice out already and releases it itself; a second
    // release here would drop a reference that is not the queue's.
    const bool wasQueued = q->voices.size() != before;
    if (!q->voices.empty()) {
      if (q->voices.size() == 1 && Heard(s, key)) {
        StopSquelch(s);
        q->voices.front()->Advance(1);
        Resume(q->voices.front());
      }
    } else {
      if (key == s.tuned) voice->Advance(0);
      s.queues.erase(it);
      QueueClear(q);
    }
    // The queue's hold on the voice.
    if (wasQueued) voice->Release();
  }
  voice->Release();
}

void ClearVoiceQueues(FlightSoundManager* m) {
  VoiceState& s = S(m);
  s.clearing = 1;
  // The map is emptied first, so that nothing reached from an ending voice can find a queue that
  // is about to be deleted.
  std::map<int32_t, VoiceQueue*> queues;
  queues.swap(s.queues);
  for (auto& [key, q] : queues) QueueClear(q);
  s.clearing = 0;
}

void VoiceUpdate(FlightSoundManager* m) {
  VoiceState& s = S(m);
  for (int32_t key : {s.tuned, s.guard}) {
    if (!Heard(s, key)) continue;
    auto it = s.queues.find(key);
    // With two or more voices in a queue none is advanced here; they wait for VoiceQueueVoiceEnded
    // to leave one over.
    if (it != s.queues.end() && it->second->voices.size() == 1) it->second->voices.front()->Advance(1);
    // With both radios on one frequency the second pass would advance the same voice twice.
    if (s.guard == s.tuned) break;
  }
}

int VoiceQueueLength(FlightSoundManager* m, float mhz) {
  VoiceState& s = S(m);
  auto it = s.queues.find(Key(mhz));
  return it == s.queues.end() ? 0 : static_cast<int>(it->second->voices.size());
}

RadioVoice* VoiceTunedVoice(FlightSoundManager* m) {
  VoiceState& s = S(m);
  auto it = s.queues.find(s.tuned);
  // The front is the voice that has been in the queue longest, whether it is audible or muted.
  return it == s.queues.end() || it->second->voices.empty() ? nullptr : it->second->voices.front();
}

// ---- transmitting ----

void VoiceTransmit(FlightSoundManager* m, const SpokenMessage* msg) {
  VoiceState& s = S(m);
  if (!msg) return;
  const SpeakerAgent* agent = msg->speaker ? msg->speaker->agent : nullptr;
  // An agent with an incomplete table counts as none: the message's own voice number and role 3
  // are used.
  if (agent && (!agent->ops || !agent->ops->GetVoiceNumber || !agent->ops->GetSpeakerRole)) agent = nullptr;
  const int32_t voice = agent ? agent->ops->GetVoiceNumber(agent) : msg->voice;
  const uint8_t role = agent ? static_cast<uint8_t>(agent->ops->GetSpeakerRole(agent)) : 3;
  auto unheard = [&]() {
    if (RadioFreeHook hook = RadioVoiceGetFreeHook()) hook(msg->tag);
  };
  if (msg->count <= 0 || !msg->tokens || voice < 0 || voice >= kVoiceSlots || s.slots[voice].phrases.empty() ||
      !s.translator) {
    unheard();
    return;
  }
  int32_t pitch = 0;
  if (s.slots[voice].redirect) {
    if (s.slots[voice].target < 0 || s.slots[voice].target >= kVoiceSlots) {
      unheard();
      return;
    }
    pitch = s.slots[voice].redirectValue;
  }
  if (config_get_raw("vlog", nullptr, 0) && agent) VoiceDllLogTokens(role, voice, msg->tokens, msg->count);

  std::vector<SoundItem> items;
  std::vector<VoiceEntry> entries;
  int32_t length = 0;
  int32_t noCaption = 0;
  if (msg->tokens[0].id == 1023) {
    // Microphone clicks: no words, no caption.
    const auto n = static_cast<int32_t>(std::clamp<intptr_t>(msg->tokens[0].value, 0, 100));
    if (n == 0) {
      unheard();
      return;
    }
    for (int32_t i = 0; i < n; ++i) items.push_back({static_cast<uint16_t>(kVoiceClickIds[Draw3()]), i + 1 < n ? 300 : 0});
    length = n * 100;
    noCaption = 1;
  } else {
    VoiceEntry out[kVoiceEntryMax] = {};
    // Goes in as the room in out and comes back as the number of entries filled. The clamp below
    // keeps the copy inside the array whatever comes back.
    int32_t count = kVoiceEntryMax;
    s.translator(msg->speaker, msg->tokens, msg->count, out, &count);
    count = std::clamp(count, 0, kVoiceEntryMax);
    if (count == 0) {
      // Nothing to say: the message goes back at once rather than being lost.
      unheard();
      return;
    }
    entries.assign(out, out + count);
    if (platform::TraceEnabled()) {
      // The fragments the voice is asked to say: "mkvoice check" finds the
      // ones a pack lacks from these lines.
      std::string ids;
      for (const VoiceEntry& e : entries)
        if (e.id >= 0) ids += (ids.empty() ? "" : ",") + std::to_string(e.id);
      platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "voice", "say voice=%d fragments=%s", voice,
                          ids.empty() ? "-" : ids.c_str());
    }
    items.push_back({static_cast<uint16_t>(kVoiceClickIds[Draw3()]), 0});
    bool pauseSet = false;
    for (const VoiceEntry& e : entries) {
      if (e.id >= 0) {
        int32_t pause = 10;
        if (VoiceHasSample(m, voice, e.id)) {
          items.push_back({static_cast<uint16_t>(VoicePickSample(m, voice, e.id, e.variant)), pause});
          int32_t ms = 0;
          // Milliseconds from the dictionary, or one second for a fragment it does not know.
          // Fragments of 1500 and 800 with a pause of 200 between them run 1510, 1700, 2510 and,
          // once the last pause is dropped, 2500.
          length += m->GetSampleTextAndLength(e.id, &ms) ? ms : 1000;
          length += pause;
        } else {
          if (!pauseSet && items.size() > 1) {
            length += 10 - static_cast<int32_t>(items.back().parameter);
            items.back().parameter = 10;
          }
          items.push_back({static_cast<uint16_t>(kVoiceFallbackIds[1]), pause});
          length += pause;
        }
        pauseSet = false;
      } else if (items.size() > 1) {
        int32_t pause = VoiceGetPause(m, voice, e.id);
        // The voice's own pause goes first; the translator's is used when the voice has none or
        // has 0.
        if (pause == 0) pause = e.pause;
        // Replaces the pause already counted for the last sample, so the old one is subtracted and
        // not added to.
        length += pause - static_cast<int32_t>(items.back().parameter);
        items.back().parameter = pause;
        pauseSet = true;
      }
    }
    // The last pause is taken back, so that the closing click follows the speech at once.
    if (items.size() > 1) {
      length -= static_cast<int32_t>(items.back().parameter);
      items.back().parameter = 0;
    }
    items.push_back({static_cast<uint16_t>(kVoiceClickIds[Draw3()]), 0});
  }
  auto* v = new RadioVoice(m, voice, pitch, msg, std::move(items), length, std::move(entries), noCaption);
  v->Start();
  // Has to be set before QueueAdd, which finds the queue by it. The reference from new passes to
  // that queue.
  v->frequencyKey = Key(msg->frequency);
  QueueAdd(m, s, v, role);
}

// ---- texts ----

int32_t VoiceMessageText(FlightSoundManager* m, const SpokenMessage* msg, const char** text) {
  VoiceState& s = S(m);
  s.messageText[0] = 0;
  if (text) *text = s.messageText;
  if (!msg || !s.translator) return 0;
  VoiceEntry out[kVoiceEntryMax] = {};
  int32_t count = kVoiceEntryMax;
  const int32_t result = s.translator(msg->speaker, msg->tokens, msg->count, out, &count);
  std::string t;
  for (int32_t i = 0; i < std::clamp(count, 0, kVoiceEntryMax); ++i) {
    if (out[i].id < 0) {
      if (out[i].text) t += out[i].text;
    } else if (const char* w = m->GetSampleText(out[i].id)) {
      // Words get a space in front and marks do not, so "cleared", "," and "runway" become "
      // cleared, runway", with a leading space.
      t += ' ';
      t += w;
    }
  }
  std::snprintf(s.messageText, sizeof s.messageText, "%s", t.c_str());
  return result;
}

const char* VoiceTokenText(FlightSoundManager* m, int32_t token, intptr_t value) {
  VoiceState& s = S(m);
  VoiceEntry out[kVoiceEntryMax] = {};
  int32_t count = kVoiceEntryMax;
  VoiceDllConvertToken(token, value, out, &count);
  // Without the library's converter (a translator registered by a test, no
  // library loaded) the registered translator reads the one token.
  if (count == 0 && s.translator) {
    const RadioToken one{static_cast<int16_t>(token), value, 0};
    // The converter has left 0 here, so the room in out has to be given again.
    count = kVoiceEntryMax;
    s.translator(nullptr, &one, 1, out, &count);
  }
  std::string t;
  for (int32_t i = 0; i < std::clamp(count, 0, kVoiceEntryMax); ++i) {
    if (out[i].id < 0) {
      if (out[i].text) t += out[i].text;
    } else if (const char* w = m->GetSampleText(out[i].id)) {
      t += ' ';
      t += w;
    }
  }
  std::snprintf(s.tokenText, sizeof s.tokenText, "%s", t.c_str());
  return s.tokenText;
}

void VoicePlayLog(FlightSoundManager*) { VoiceDllPlayLog(); }
void VoiceResetLog(FlightSoundManager*) { VoiceDllResetLog(); }
void VoiceReplayLog(FlightSoundManager*) { VoiceDllReplayLog(); }

// ---- what the world and the caption band call ----

void VoiceLoadSoundGroup(int32_t id) {
  // Without a current sound manager the request is dropped; the result of the load is not passed
  // on.
  if (FlightSoundManager* m = SoundManagerCurrent()) VoiceLoadSoundGroup(m, id);
}
void SndVoiceSetup() {
  if (FlightSoundManager* m = SoundManagerCurrent()) VoiceSetUp(m);
}
void SndVoiceTeardown() {
  if (FlightSoundManager* m = SoundManagerCurrent()) VoiceTearDown(m);
}

namespace {
VoiceTextCallback g_bandCallback = nullptr;

// The caption band takes the message by a number and the timings as its own records.
void BandText(void* tag, const char*, int32_t position, const char* caption, const RadioWordTiming* timings,
              int32_t count) {
  // The band may have unregistered while a voice still holds this function.
  if (!g_bandCallback) return;
  std::vector<MarqueeTiming> t;
  for (int32_t i = 0; i < count; ++i) t.push_back({timings[i].charIndex, timings[i].milliseconds});
  // Keeps the low 31 bits of the tag, so the number is not negative: 0x80000010 becomes 16. The
  // timings live in the local vector, so the pointer holds just for this call.
  g_bandCallback(static_cast<int32_t>(reinterpret_cast<uintptr_t>(tag) & 0x7FFFFFFF), position, caption, t.data(),
                 count);
}
}  // namespace

void VoiceSetTextCallback(VoiceTextCallback callback) {
  g_bandCallback = callback;
  // A null callback also takes BandText off the manager, which spares the conversion of the
  // timings. Without a current manager the callback is merely stored.
  if (FlightSoundManager* m = SoundManagerCurrent()) VoiceSetTextCallback(m, callback ? BandText : nullptr);
}
