/*
 * Carries calls between agents on radio channels, one channel per 25 kHz step. A call is built at
 * the head of a channel's waiting list by RadioTransmitStart, filled with tokens and closed by
 * RadioTransmitEnd, which delivers it at once if silent, plays it, or queues it by priority. The
 * voice manager's call-back leads through Finished to Deliver, which passes the call to each
 * hearer and then to its speaker. A controller's call stays open as the channel's exchange until
 * an answer, a newer call or the watchdog ends it. Channel state runs 0 idle, 1 speaking, 2 the
 * half-second gap before the next waiting call.
 */
#include "atc/radio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/place.h"
#include "atc/radioagent.h"
#include "atc/step.h"

namespace {

// Indexed by RadioSlotOf. An entry stays null until RadioChannelForFrequency first needs it, and
// goes back to null in RadioChannelFree.
RadioChannel* g_channels[kRadioSlots] = {};
// Records not yet freed, raised in NewTransmission and lowered in FreeTransmission, so a count
// left over once all channels are gone means a reference was not dropped.
int32_t g_live = 0;
bool g_paused = false;
// Seconds a called agent has to answer after the call was heard before the watchdog acts; a call
// to everyone gets 1 second instead.
float g_expectTime = 7.0f;
// Id of the aircraft last named in a played call near the player, 0 for none;
// RadioTransmissionPlay sets it.
int32_t g_viewTarget = 0;
// Its callbacks are optional: a null one is tested for before the call, so the radio runs without
// voice, menu or trace.
RadioVoiceSink g_sink;
uint32_t g_serial = 0;

// What the voice manager hands back once a transmission has been spoken. The
// radio keeps every tag it gave out, so a call-back after the channels are
// gone, or a second one for the same tag, does nothing.
struct PlayTag {
  // Set to -1 when the channel is freed while the voice manager still holds the tag, so that
  // Finished finds no channel.
  int32_t slot;
  // Finds the record again among those playing. A number is kept rather than a pointer because the
  // record may be gone when the voice ends.
  uint32_t serial;
};
std::set<PlayTag*>& Tags() {
  static std::set<PlayTag*> tags;
  return tags;
}

// The value of these tokens is an agent's id, which has to be looked up again when the call is
// played.
bool IsAgentToken(int32_t id) { return id == 1008 || id == 1013 || id == 1020; }
bool IsAddressing(int32_t id) { return id == 3 || id == 1008 || id == 1013 || id == 1020; }

int32_t AgentCode(const RadioAgent* a) {
  if (!a) return 0;
  if (!RadioIsAgent(a)) return static_cast<int32_t>(reinterpret_cast<intptr_t>(a));
  return a->Id();
}

void Trace(const char* kind, const std::string& line) {
  if (g_sink.trace) g_sink.trace(kind, line.c_str());
}

std::string Describe(const char* what, const RadioChannel* c, const RadioTransmission* t) {
  char head[160];
  // Rounded rather than cut off, since a frequency such as 118.3 has no exact binary form and
  // could otherwise print as 118299.
  std::snprintf(head, sizeof head, "%s kHz=%d speaker=%d listener=%d priority=%d tokens=", what,
                static_cast<int>(std::lround(c->frequency * 1000.0)), AgentCode(t->speaker), AgentCode(t->listener),
                t->priority);
  std::string s = head;
  for (size_t i = 0; i < t->tokens.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(t->tokens[i].id);
    // Ids 1012 and 1014 carry addresses, which would make the trace differ from run to run, so
    // only their ids are printed.
    if (t->tokens[i].id >= 1000 && t->tokens[i].id != 1012 && t->tokens[i].id != 1014)
      s += ':' + std::to_string(static_cast<long long>(t->tokens[i].value));
  }
  return s;
}

RadioTransmission* NewTransmission() {
  auto* t = new RadioTransmission;
  ++g_live;
  return t;
}

void FreeTransmission(RadioTransmission* t) {
  // A 1012 token owns its place handle: RadioAddPlaceToken and RadioTransmissionCopy each store a
  // copy of their own, released here.
  for (RadioTok& k : t->tokens)
    if (k.id == 1012) PlaceFree(reinterpret_cast<PlaceHandle*>(k.value));
  // A step still waiting on it is finished with it, never left hanging on a
  // record that is gone.
  if (t->waiter) StepEnd(t->waiter);
  delete t;
  --g_live;
}

int32_t SlotOfChannel(const RadioChannel* c) {
  for (int32_t i = 0; i < kRadioSlots; ++i)
    if (g_channels[i] == c) return i;
  return -1;
}

// A smaller number is more urgent, and equals keep their order of arrival: with 0, 5, 7 waiting, a
// new 5 goes between the 5 and the 7.
void InsertByPriority(RadioChannel* c, RadioTransmission* t) {
  auto it = c->waiting.begin();
  while (it != c->waiting.end() && (*it)->priority <= t->priority) ++it;
  c->waiting.insert(it, t);
}

void StartPlaying(RadioChannel* c, RadioTransmission* t);
void Deliver(RadioChannel* c, RadioTransmission* t);
void Watchdog(void* channel);

// Timer call-back at the end of the gap. It loops because StartPlaying may only hand a turn to a
// waiting step, which leaves the channel idle for the next in line; a call that really plays sets
// state 1 and ends the loop.
void ResumeWaiting(void* channel) {
  auto* c = static_cast<RadioChannel*>(channel);
  if (c->state == 2) c->state = 0;
  while (c->state == 0 && !c->waiting.empty() && RadioChannelCanSpeak(c, c->waiting.front()->priority)) {
    RadioTransmission* t = c->waiting.front();
    // Taken out before it starts, because StartPlaying may put this same record back further down
    // the list or add others.
    c->waiting.erase(c->waiting.begin());
    StartPlaying(c, t);
  }
}

void ResumeWaitingSoon(RadioChannel* c) {
  // Cancelling first keeps one resume pending per channel and restarts the half second from the
  // latest event.
  AtcCancel(ResumeWaiting, c);
  AtcAfter(ResumeWaiting, c, 0.5);
}

// One watchdog per channel: a delivery starts it unless it already runs its
// own timing (the calls again and the repeat).
void ScheduleWatchdog(RadioChannel* c, double delay) {
  // Leaves a running delay as it is. Watchdog and CancelWatchdog both clear the flag; if it stayed
  // set, no later delivery could start the timing again.
  if (c->watchdogPending) return;
  c->watchdogPending = true;
  AtcAfter(Watchdog, c, delay);
}
void CancelWatchdog(RadioChannel* c) {
  AtcCancel(Watchdog, c);
  c->watchdogPending = false;
}

// The exchange's waiter goes on, told whether the exchange was answered.
void ResumeExchangeWaiter(RadioChannel* c, RadioTransmission* exchange, bool answered) {
  ScheduledStep* s = exchange->resume;
  // Detached and the result stored before the step goes on, as the step may read RadioAnswered or
  // open another exchange.
  exchange->resume = nullptr;
  c->answered = answered;
  if (s) StepResume(s);
}

// The exchange is over. The radio's own watchdog ends it without a
// transmission being delivered, so nothing else would give the waiting calls
// the channel: they are resumed here.
void CloseExchange(RadioChannel* c) {
  RadioTransmission* e = c->exchange;
  if (!e) return;
  // Cleared before the drop, which may free the record. A caller that still needs the exchange
  // afterwards takes its own reference first, as Watchdog does.
  c->exchange = nullptr;
  CancelWatchdog(c);
  RadioTransmissionDrop(e);
  if (c->state == 0 && !c->waiting.empty()) ResumeWaitingSoon(c);
}

RadioTransmission* CopyForRepeat(const RadioTransmission* t) {
  RadioTransmission* copy = RadioTransmissionCopy(t);
  // Priority 1 is within the limit of 7 that holds during an open exchange, so a repeat is not
  // held up by it.
  copy->priority = 1;
  // Marked as ended so that RadioBuilding does not mistake the copy at the head of the list for a
  // call under construction.
  copy->state = kTxEnded;
  return copy;
}

// A transmission that was cut before it was heard is said again: its copy
// goes first in the waiting list and takes over whoever waits on it.
void RepeatCut(RadioChannel* c, RadioTransmission* t, const char* why) {
  t->state = kTxPlayed;
  // Makes Deliver stop before anyone hears the cut call; the cut record itself stays among those
  // playing until its voice call-back arrives.
  t->blocked = true;
  RadioTransmission* copy = CopyForRepeat(t);
  // The copy is made without steps, so they are moved by hand. Left on the cut record, a step
  // would be ended when that record is freed, or would lose its turn to go on.
  copy->resume = t->resume;
  t->resume = nullptr;
  copy->waiter = t->waiter;
  t->waiter = nullptr;
  c->waiting.insert(c->waiting.begin(), copy);
  Trace("radio", Describe(why, c, t));
}

void SayToken(RadioChannel* c, RadioAgent* speaker, RadioAgent* listener, int32_t priority, int32_t token,
              uint8_t stage) {
  RadioTransmitStart(c, speaker, listener, priority);
  RadioAddToken(c, token, 0);
  // Set before RadioTransmitEnd, which may play the call at once. A stage other than 0 keeps the
  // call from becoming the exchange or being remembered as last heard.
  RadioBuilding(c)->stage = stage;
  RadioTransmitEnd(c);
}

void StartPlaying(RadioChannel* c, RadioTransmission* t) {
  // A record with a waiter is not speech but a place in the queue, made by RadioRequestTurn.
  if (t->waiter) {
    // The turn is given if the record already stands at the priority asked for, or if that
    // priority may speak now. The waiter is cleared before the drop, since freeing the record
    // would otherwise end the step instead of resuming it.
    if (t->priority >= t->asked || RadioChannelCanSpeak(c, t->asked)) {
      ScheduledStep* w = t->waiter;
      t->waiter = nullptr;
      RadioTransmissionDrop(t);
      StepResume(w);
      return;
    }
    // A stand-by request reached the front on its borrowed priority only. With 9 asked and an
    // exchange open, it gets here at 1, 9 is refused, 181 is spoken for it, and it queues again at
    // 9.
    if (t->speaker) SayToken(c, t->speaker, t->listener, -1, 181, 0);
    t->priority = t->asked;
    InsertByPriority(c, t);
    return;
  }
  c->playing.push_back(t);
  RadioAgent* ctrl = c->controller;
  // A controller's fresh call opens an exchange. Stage 0 leaves out the watchdog's calls again,
  // and the test of the second token leaves out the 181 that follows the address, which expects no
  // answer.
  if (ctrl && t->speaker == ctrl && t->stage == 0 && ctrl->AgentGetKind() != kAgentKindAtis &&
      !(t->tokens.size() > 1 && t->tokens[1].id == 181)) {
    if (RadioTransmission* old = c->exchange) {
      // A new call replaces an exchange still open, whose waiter is told it went unanswered. The
      // field is cleared first so that the step sees no stale exchange.
      c->exchange = nullptr;
      CancelWatchdog(c);
      ResumeExchangeWaiter(c, old, false);
      RadioTransmissionDrop(old);
    }
    c->exchange = t;
    // The record is now held twice, by the playing list and as the exchange, and each side drops
    // its own reference.
    RadioTransmissionRef(t);
    RadioAgent* pilot = g_sink.pilot ? g_sink.pilot() : nullptr;
    if (pilot && t->listener == pilot && !t->silent && g_sink.refreshMenu) g_sink.refreshMenu(c);
  }
  // Set before the play, because a refused play runs Finished inside the call and moves the state
  // on to 2.
  c->state = 1;
  RadioTransmissionPlay(c, t);
  // The play may have been refused and delivered at once.
  if (std::find(c->playing.begin(), c->playing.end(), t) == c->playing.end()) return;
  // Two at once happen when a call of negative priority cuts in. The earlier one counts as cut and
  // is repeated, and the controller says 252 to its speaker unless the controller itself was cut.
  if (c->playing.size() > 1) {
    RadioTransmission* blocked = c->playing.front();
    RepeatCut(c, blocked, "blocked");
    if (ctrl && ctrl != blocked->speaker && RadioIsAgent(blocked->speaker))
      SayToken(c, ctrl, blocked->speaker, 0, 252, 0);
  }
  c->state = 1;
}

void Finished(void* tag, bool released) {
  auto* p = static_cast<PlayTag*>(tag);
  // Only a tag still in the set may be touched; erasing it here and deleting it below makes a
  // second call-back for it harmless.
  if (!Tags().erase(p)) return;
  int32_t slot = p->slot;
  uint32_t serial = p->serial;
  delete p;
  RadioChannel* c = slot >= 0 ? g_channels[slot] : nullptr;
  if (!c) return;
  auto it = std::find_if(c->playing.begin(), c->playing.end(),
                         [serial](const RadioTransmission* t) { return t->serial == serial; });
  if (it != c->playing.end()) {
    RadioTransmission* t = *it;
    // Removed before Deliver, which looks at the playing list to decide whether the channel has
    // fallen quiet.
    c->playing.erase(it);
    // A voice stopped before its end (the pilot tuned away) was not heard:
    // it is said again, as a blocked one is.
    if (released && !t->blocked) RepeatCut(c, t, "repeat");
    if (!t->blocked) t->state = kTxPlayed;
    Deliver(c, t);
    RadioTransmissionDrop(t);
    return;
  }
  // The call was taken away meanwhile, for instance because its speaker left the channel. Nothing
  // is delivered, but the waiting calls still get their gap and their turn.
  if (c->playing.empty()) {
    c->state = 2;
    ResumeWaitingSoon(c);
  }
}

void RadioHear(RadioChannel* c, RadioTransmission* t, RadioAgent* listener);
void RadioSent(RadioChannel* c, RadioTransmission* t, RadioAgent* speaker);

void Deliver(RadioChannel* c, RadioTransmission* t) {
  // A silent call takes no air time, so it starts neither the gap nor the watchdog.
  if (!t->silent) {
    if (c->playing.empty()) {
      c->state = 2;
      ResumeWaitingSoon(c);
    }
    // A cut call stops being the exchange; its copy keeps stage 0 and opens the exchange again
    // when it is played.
    if (t->blocked && c->exchange == t) {
      c->exchange = nullptr;
      RadioTransmissionDrop(t);
    }
    if (c->exchange)
      ScheduleWatchdog(c, c->exchange->listener == RadioEveryone() ? 1.0 : static_cast<double>(g_expectTime));
    if (t->blocked) return;
  }
  Trace("radio", Describe("heard", c, t));
  if (t->answer && c->exchange) {
    RadioTransmission* e = c->exchange;
    // An answer closes an exchange with one agent. One addressed to everyone stays open for
    // further answers until the watchdog closes it, though its waiter goes on at the first.
    bool single = RadioIsAgent(e->listener);
    if (single) {
      c->exchange = nullptr;
      CancelWatchdog(c);
    }
    ResumeExchangeWaiter(c, e, true);
    if (single) RadioTransmissionDrop(e);
  }
  // The step given by RadioSetResume goes on once the call has been heard, before the listeners
  // act on it.
  if (ScheduledStep* s = t->resume) {
    t->resume = nullptr;
    StepResume(s);
  }
  if (!t->speaker || !t->listener) return;
  RadioAgent* pilot = g_sink.pilot ? g_sink.pilot() : nullptr;
  if (t->speaker == pilot && pilot) {
    RadioAgent* l = t->listener;
    bool reaches = !RadioIsAgent(l) || l->AgentGetTrafficPath(pilot) || l->AgentGetKind() == kAgentKindUnicom;
    if (!reaches) {
      Trace("radio", Describe("unheard", c, t));
      return;
    }
  }
  // The listeners are copied first, because acting on a call can make agents join or leave and so
  // change the participant list under the loop.
  std::vector<RadioAgent*> agents;
  for (const RadioParticipant& p : c->participants)
    if (p.listening) agents.push_back(p.agent);
  // Keeps the record alive through the handlers, any of which may drop the references held
  // elsewhere.
  RadioTransmissionRef(t);
  for (RadioAgent* a : agents) {
    if (!RadioParticipantOf(c, a)) continue;  // left while others heard it
    if (a == t->speaker) continue;
    if (RadioIsAgent(t->listener) && a != t->listener) continue;
    RadioHear(c, t, a);
  }
  if (RadioIsAgent(t->speaker) && RadioParticipantOf(c, t->speaker)) RadioSent(c, t, t->speaker);
  RadioTransmissionDrop(t);
}

// Gives the index of the first token that says something, or the token count when the call is
// nothing but addresses.
size_t SkipAddressing(const RadioTransmission* t) {
  size_t i = 0;
  while (i < t->tokens.size() && IsAddressing(t->tokens[i].id)) ++i;
  return i;
}

bool OneOf(int32_t id, std::initializer_list<int32_t> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Turns the token that states what an aircraft wants into a request code. 0 means the token states
// nothing, so a caller scanning a list goes on to the next.
int32_t IntentionCode(int32_t nested, intptr_t value) {
  switch (nested) {
    case 87: return 96;
    case 157: return 176;
    case 161: return 144;
    case 204: return 112;
    case 205: return 0x80 | static_cast<int32_t>(value);
    // A direction alone after the position: a touch-and-go, then away that way.
    case 1003: return 0x80 | static_cast<int32_t>(value & 0xF);
    default: return 0;
  }
}

bool AgentPositionOf(RadioAgent* a, double out[3]) {
  if (!RadioIsAgent(a)) return false;
  return a->Position(out);
}

void RadioHear(RadioChannel* c, RadioTransmission* t, RadioAgent* l) {
  RadioParticipant* p = RadioParticipantOf(c, l);
  // Keeps what a say-again would repeat. Only stage 0 counts, so the watchdog's calls again do not
  // replace the real message; the participant holds its own reference.
  if (t->stage == 0 && p && p->lastHeard != t) {
    RadioTransmissionRef(t);
    if (p->lastHeard) RadioTransmissionDrop(p->lastHeard);
    p->lastHeard = t;
  }
  RadioAgent* s = t->speaker;
  size_t i = SkipAddressing(t);
  if (i >= t->tokens.size()) {
    // A call of addresses alone is passed on with code -1, which differs from the 0, 65 or letter
    // used further down.
    l->AgentHearTaxiReady(s, -1);
    return;
  }
  // The first token after the addresses decides how the call is taken; later ones only fill in
  // details.
  const int32_t id = t->tokens[i].id;
  const intptr_t value = t->tokens[i].value;
  auto next = [&](size_t k) -> const RadioTok* { return k < t->tokens.size() ? &t->tokens[k] : nullptr; };
  const RadioTok* n = next(i + 1);
  switch (id) {
    case 13:
      // The broadcast says its letter in the 1010 after the 13.
      l->AgentHearAtis(static_cast<int32_t>(value ? value : n && n->id == 1010 ? n->value : 0));
      return;
    case 1009: l->AgentHearAtis('a'); return;
    case 46: case 188: case 196: l->AgentHearInstruction(); return;
    case 49: l->AgentHearTaxiRequest(s); return;
    case 101: l->AgentHearRequest(s, 0xC0, 'a'); return;
    case 30: l->AgentHearRequest(s, 0, 0); return;
    case 162: case 163: case 164: {
      // 162, 163 and 164 give 256, 512 and 768, leaving the low byte free for the airport: 163
      // with airport index 5 gives 517.
      int32_t code = (id - 161) * 256;
      // The 1020 names the airport by one of its controllers; the listener
      // gets that airport's place in the region's table (its kind would
      // name whichever airport stood at that place).
      if (n && n->id == 1020) {
        if (RadioAgent* a = RadioAgentById(static_cast<int32_t>(n->value)))
          if (Airport* airport = a->AgentGetAirport()) code |= AirportIndexOf(airport) & 0xff;
      }
      l->AgentHearRequest(s, code, 0);
      return;
    }
    // The same words ask for different things depending on who hears them: a tower gets 352, any
    // other listener 1024.
    case 123: l->AgentHearRequest(s, l->AgentGetKind() == kAgentKindTower ? 352 : 1024, 0); return;
    case 1002:
      // An aircraft's position (its quadrant from the field) opens its entry
      // request; a controller's 1002 is a heading, heard below.
      if (RadioIsAgent(s) && s->AgentGetKind() == kAgentKindAircraft) goto request;
      break;
    case 1003: {
    request:
      // The first token with an intention sets the code, but the scan runs to the end because the
      // letter may come after it.
      int32_t code = 0, letter = 0;
      for (size_t k = i + 1; k < t->tokens.size(); ++k) {
        if (t->tokens[k].id == 1010) letter = static_cast<int32_t>(t->tokens[k].value);
        else if (!code) code = IntentionCode(t->tokens[k].id, t->tokens[k].value);
      }
      l->AgentHearRequest(s, code, letter);
      return;
    }
    case 133:
      // Only with 212 right behind it is this a traffic report; otherwise it drops to the tests
      // below the switch, where it may count as an instruction.
      if (n && n->id == 212) {
        l->AgentHearTrafficReport(static_cast<int32_t>(n->value));
        return;
      }
      break;
    case 207: case 209: l->AgentHearTrafficReport(static_cast<int32_t>(value)); return;
    case 150: {
      // 64 stands when no direction is named. A 62 directly behind, or failing that a later 1003,
      // gives 0x50 plus the direction, so direction 3 makes 0x53.
      int32_t code = 64;
      if (n && n->id == 62) code = 0x50 | static_cast<int32_t>(n->value);
      // A departure's direction follows the runway it names (1003): heard,
      // not taken for a circuit.
      for (size_t k = i + 1; k < t->tokens.size() && code == 64; ++k)
        if (t->tokens[k].id == 1003) code = 0x50 | static_cast<int32_t>(t->tokens[k].value & 0xF);
      // The runway goes by its slot at the listener's airport (-1: none): a
      // 32-bit argument cannot carry the record's address.
      int32_t slot = -1;
      for (size_t k = i + 1; k < t->tokens.size() && slot < 0; ++k)
        if (t->tokens[k].id == 1014 && t->tokens[k].value)
          slot = AirportRunwayIndex(l->AgentGetAirport(), reinterpret_cast<RunwayEnd*>(t->tokens[k].value));
      l->AgentHearTakeoffRequest(s, slot, code);
      return;
    }
    case 160: l->AgentHearTaxiRecall(s); return;
    case 192: l->AgentHearTaxiReady(s, 65); return;
    case 193: {
      // The letter's 234 follows the place the aircraft says it is at.
      const RadioTok* w = n && n->id == 1012 ? next(i + 2) : n;
      l->AgentHearTaxiReady(s, w && w->id == 234 ? static_cast<int32_t>(w->value) : 0);
      return;
    }
    case 1012: {
      int32_t code = 0;
      if (n) code = IntentionCode(n->id, n->value);
      l->AgentHearPositionReport(s, code);
      return;
    }
    default: break;
  }
  const int32_t kind = RadioIsAgent(s) ? s->AgentGetKind() : 0;
  // These tokens count as an instruction only from a tower, unicom or radar. From any other
  // speaker, unless the next list also holds them, they ask nothing of the listener.
  if ((kind == kAgentKindTower || kind == kAgentKindUnicom || kind == kAgentKindRadar) &&
      (OneOf(id, {36, 43, 45, 70, 77, 91, 104, 115, 119, 121, 122, 126, 130, 133, 148, 155, 168, 183, 184, 194,
                  210, 215, 216, 233, 243, 246, 1002}) ||
       (id == 129 && value != 1))) {
    l->AgentHearInstruction();
    return;
  }
  // Here the speaker does not matter. 130 and 148 stand in both lists and so count from anyone.
  if (OneOf(id, {15, 16, 17, 68, 74, 116, 117, 125, 127, 130, 148, 152, 154, 172, 181, 191, 213, 247, 252})) {
    l->AgentHearInstruction();
  } else if (OneOf(id, {44, 88, 97, 98, 99})) {
    l->AgentHearTaxiInstruction();
  } else if (OneOf(id, {53, 55, 198, 242, 260})) {
    l->AgentHearInstruction();
    l->AgentHearFrequencyChange();
  } else if (id == 78) {
    // The code may lie anywhere in a longer message. The number directly after 179 is preferred
    // and the value of 179 itself used when there is none; a message without 179 is an ordinary
    // instruction.
    const RadioTok* sq = nullptr;
    for (size_t k = i + 1; k < t->tokens.size() && !sq; ++k)
      if (t->tokens[k].id == 179) sq = &t->tokens[k];
    if (sq)
      l->AgentHearSquawk(s, static_cast<int32_t>(sq + 1 < t->tokens.data() + t->tokens.size() && sq[1].id == 1019
                                                      ? sq[1].value
                                                      : sq->value));
    else
      l->AgentHearInstruction();
  } else if (id == 179) {
    // The code is spoken as the number after it (1019).
    const bool number = n && n->id == 1019;
    l->AgentHearSquawk(s, static_cast<int32_t>(number ? n->value : value));
    // The number, if present, is stepped over, so that 179, 149 and 179, 1019, 149 both lead to
    // the frequency change.
    const RadioTok* after = number ? (i + 2 < t->tokens.size() ? &t->tokens[i + 2] : nullptr) : n;
    if (after && after->id == 149) l->AgentHearFrequencyChange();
  } else if (id == 1023) {
    Airport* airport = l->AgentGetAirport();
    double sp[3];
    double cp[3];
    if (airport && AgentPositionOf(s, sp) && l->Position(cp)) {
      double dx = sp[0] - cp[0], dy = sp[1] - cp[1], dz = sp[2] - cp[2];
      // Squared distance is compared with 16093.44 squared, which saves the root. Clicks from
      // further away, or heard by an agent without an airport, do nothing.
      if (dx * dx + dy * dy + dz * dz < 258998811.0336 && g_sink.clicks) g_sink.clicks(l, static_cast<int32_t>(value));
    }
  }
  // Every other token (acknowledgements, read-backs, say-agains, the
  // controller's own words from someone else) asks nothing of the listener.
}

void RadioSent(RadioChannel* c, RadioTransmission* t, RadioAgent* s) {
  size_t i = SkipAddressing(t);
  if (i >= t->tokens.size()) return;
  const int32_t id = t->tokens[i].id;
  RadioAgent* l = RadioIsAgent(t->listener) ? t->listener : nullptr;
  if (OneOf(id, {36, 37, 233})) {
    s->AgentTakeoffClearanceSent(l);
  } else if (id == 44) {
    s->AgentCrossClearanceSent(l);
  } else if (OneOf(id, {88, 97, 98})) {
    s->AgentTaxiInstructionSent(l);
  } else if (id == 194) {
    s->AgentLineUpClearanceSent(l);
  } else if (id == 154 || id == 172 || (id == 129 && t->tokens[i].value == 0)) {
    // A say-again repeats what the asker heard last; having heard nothing,
    // there is nothing to repeat.
    RadioParticipant* p = RadioParticipantOf(c, s);
    if (!p || !p->lastHeard) return;
    RadioTransmission* copy = CopyForRepeat(p->lastHeard);
    // Goes to the head of the list, ahead of more urgent calls, so that the repeat follows the
    // question directly.
    c->waiting.insert(c->waiting.begin(), copy);
    Trace("radio", Describe("repeat", c, copy));
  }
}

// Escalates an unanswered exchange. With the default time: after 7 seconds 68 is said, 5 later 68
// again, 8 later the whole call is repeated, and 10 later it is given up.
void Watchdog(void* channel) {
  auto* c = static_cast<RadioChannel*>(channel);
  c->watchdogPending = false;
  RadioTransmission* e = c->exchange;
  // If the channel is busy nothing happens now; the flag is already clear, so the next voiced
  // delivery starts the timing afresh.
  if (!e || c->state != 0) return;
  Trace("radio", Describe("watchdog", c, e));
  RadioAgent* pilot = g_sink.pilot ? g_sink.pilot() : nullptr;
  if (pilot && e->listener == pilot && !e->silent && g_sink.refreshMenu) g_sink.refreshMenu(c);
  if (e->listener == RadioEveryone()) {
    CloseExchange(c);
    return;
  }
  if (RadioIsAgent(e->listener)) {
    RadioParticipant* p = RadioParticipantOf(c, e->listener);
    // An agent that has not spoken on this channel is not called again: stage 3 leads straight to
    // giving up.
    if (!p || p->spoken == 0) e->stage = 3;
  }
  if (c->caller) {
    // CloseExchange drops the channel's reference, and the waiter is still to be read from the
    // record afterwards.
    RadioTransmissionRef(e);
    CloseExchange(c);
    // While a contact caller is set on the channel, silence ends the exchange at once and counts
    // as an answer.
    ResumeExchangeWaiter(c, e, true);
    RadioTransmissionDrop(e);
    return;
  }
  const uint8_t old = e->stage;
  if (old < 3) e->stage = old + 1;
  switch (old) {
    case 0:
    case 1:
      // Started before the token is said: its delivery would otherwise start the watchdog with the
      // ordinary reply time, and the pending flag prevents that.
      ScheduleWatchdog(c, old == 0 ? 5.0 : 8.0);
      SayToken(c, e->speaker, e->listener, 7, 68, 15);
      break;
    case 2: {
      ScheduleWatchdog(c, 10.0);
      RadioTransmission* copy = RadioTransmissionCopy(e);
      copy->priority = 7;
      copy->stage = 15;
      // Put back under construction at the head of the list, so that RadioAddToken and
      // RadioTransmitEnd work on the copy. Stage 15 keeps it from opening a second exchange.
      copy->state = kTxBuilding;
      c->waiting.insert(c->waiting.begin(), copy);
      RadioParticipant* p = RadioIsAgent(e->listener) ? RadioParticipantOf(c, e->listener) : nullptr;
      if (p && p->spoken > 0) RadioAddToken(c, 145, 0);
      RadioTransmitEnd(c);
      break;
    }
    default: {
      RadioTransmissionRef(e);
      CloseExchange(c);
      // The speaker learns of the missing reply before the waiting step goes on with the result
      // false.
      if (RadioIsAgent(e->speaker) && RadioIsAgent(e->listener)) e->speaker->AgentNoReply(e->listener);
      ResumeExchangeWaiter(c, e, false);
      RadioTransmissionDrop(e);
      break;
    }
  }
}

}  // namespace

// A listener value that is no object. It is not null, so null can still mean that a call has no
// listener, and RadioIsAgent must be asked before calling through it.
RadioAgent* RadioEveryone() { return reinterpret_cast<RadioAgent*>(intptr_t{-1}); }
RadioAgent* RadioGeneral() { return reinterpret_cast<RadioAgent*>(intptr_t{-3}); }
bool RadioIsAgent(const RadioAgent* a) {
  intptr_t v = reinterpret_cast<intptr_t>(a);
  return v > 0;
}

void RadioSinkSet(const RadioVoiceSink& sink) { g_sink = sink; }
const RadioVoiceSink& RadioSink() { return g_sink; }

// The slot is the 25 kHz step, taken to the nearest step: a frequency just
// below a step (117.975 MHz is a step below 118.000) must not round up into
// the band.
int32_t RadioSlotOf(double mhz) {
  // 118.0 gives 0.5 and so slot 0, 121.5 gives 140.5 and slot 140, while 117.975 gives -0.5,
  // floors to -1 and is refused.
  double v = std::floor(mhz * 40.0 + 0.5 - 4720.0);
  // Written as a negation so that a frequency that is not a number is refused too.
  if (!(v >= 0.0) || v > kRadioSlots - 1) return -1;
  return static_cast<int32_t>(v);
}

// Creates the channel on first use, with the frequency of that first caller, and gives null
// outside the band.
RadioChannel* RadioChannelForFrequency(double mhz) {
  int32_t slot = RadioSlotOf(mhz);
  if (slot < 0) return nullptr;
  if (!g_channels[slot]) {
    g_channels[slot] = new RadioChannel;
    g_channels[slot]->frequency = mhz;
  }
  return g_channels[slot];
}

// The result points into the participant list, so it must not be kept across a join or leave.
RadioParticipant* RadioParticipantOf(RadioChannel* c, const RadioAgent* agent) {
  if (!c) return nullptr;
  for (RadioParticipant& p : c->participants)
    if (p.agent == agent) return &p;
  return nullptr;
}

void RadioChannelJoin(RadioChannel* c, RadioAgent* agent) {
  if (!c || !agent) return;
  if (RadioParticipant* p = RadioParticipantOf(c, agent)) {
    // Joining again after a mute only turns listening back on; the count of calls spoken and the
    // last call heard are kept.
    p->listening = true;
    return;
  }
  RadioParticipant p;
  p.agent = agent;
  c->participants.insert(c->participants.begin(), p);
}

// Removes every trace of the agent from the channel, since the records hold plain pointers to it.
// That covers other participants' last-heard calls as well as the waiting, playing and open ones.
void RadioChannelLeave(RadioChannel* c, RadioAgent* agent) {
  if (!c || !agent) return;
  if (c->controller == agent) c->controller = nullptr;
  if (c->caller == agent) c->caller = nullptr;
  auto involves = [agent](const RadioTransmission* t) { return t->speaker == agent || t->listener == agent; };
  for (RadioParticipant& p : c->participants) {
    if (p.lastHeard && (involves(p.lastHeard) || p.agent == agent)) {
      RadioTransmission* t = p.lastHeard;
      p.lastHeard = nullptr;
      RadioTransmissionDrop(t);
    }
  }
  c->participants.erase(std::remove_if(c->participants.begin(), c->participants.end(),
                                       [agent](const RadioParticipant& p) { return p.agent == agent; }),
                        c->participants.end());
  // Records are collected and dropped only after the lists are in order, because freeing one may
  // end a step that waits on it.
  std::vector<RadioTransmission*> gone;
  auto take = [&](std::vector<RadioTransmission*>& list) {
    for (auto it = list.begin(); it != list.end();) {
      if (involves(*it)) {
        gone.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  };
  take(c->waiting);
  take(c->playing);
  if (c->exchange && involves(c->exchange)) {
    RadioTransmission* e = c->exchange;
    c->exchange = nullptr;
    CancelWatchdog(c);
    // Whoever waits on the exchange hears that it ended unanswered.
    ResumeExchangeWaiter(c, e, false);
    gone.push_back(e);
  }
  for (RadioTransmission* t : gone) RadioTransmissionDrop(t);
  // If the agent's call was the one being spoken, the channel would otherwise stay in state 1 and
  // hold back everyone waiting.
  if (c->playing.empty() && c->state == 1) {
    c->state = 2;
    ResumeWaitingSoon(c);
  }
}

// Must be called while the agent still exists, as its id is read after the channels have let go of
// it.
void RadioAgentGone(RadioAgent* agent) {
  for (RadioChannel* c : g_channels)
    if (c) RadioChannelLeave(c, agent);
  if (g_viewTarget == agent->Id()) g_viewTarget = 0;
}

RadioParticipant* RadioChannelMute(RadioChannel* c, RadioAgent* agent) {
  RadioParticipant* p = RadioParticipantOf(c, agent);
  if (p) p->listening = false;
  return p;
}

RadioAgent* RadioChannelGetController(const RadioChannel* c) { return c ? c->controller : nullptr; }
void RadioChannelSetController(RadioChannel* c, RadioAgent* agent) {
  if (c) c->controller = agent;
}
double RadioChannelGetFrequency(const RadioChannel* c) { return c ? c->frequency : 0.0; }

// The call under construction stands at the head of the waiting list. Null means there is none,
// and the functions that add to a call then do nothing.
RadioTransmission* RadioBuilding(RadioChannel* c) {
  if (!c || c->waiting.empty() || c->waiting.front()->state != kTxBuilding) return nullptr;
  return c->waiting.front();
}

// The pointer returned is good only until the next token is added, which may move the list.
RadioTok* RadioAddToken(RadioChannel* c, int32_t id, intptr_t value) {
  RadioTransmission* t = RadioBuilding(c);
  if (!t) return nullptr;
  t->tokens.push_back({static_cast<int16_t>(id), value});
  return &t->tokens.back();
}

RadioTok* RadioAddAgentToken(RadioChannel* c, int32_t id, const RadioAgent* agent) {
  return RadioAddToken(c, id, RadioIsAgent(agent) ? agent->Id() : 0);
}

RadioTok* RadioAddPlaceToken(RadioChannel* c, const PlaceHandle* place) {
  // Checked before copying, as a copy made with no call to hold it would have no owner.
  if (!RadioBuilding(c)) return nullptr;
  return RadioAddToken(c, 1012, reinterpret_cast<intptr_t>(PlaceCopy(place)));
}

RadioTok* RadioTransmitStart(RadioChannel* c, RadioAgent* speaker, RadioAgent* listener, int32_t priority) {
  if (!c) return nullptr;
  RadioTransmission* t = NewTransmission();
  t->speaker = speaker;
  t->listener = listener;
  // A negative priority may speak at any time, so the player's calls cut in instead of waiting.
  if (RadioIsAgent(speaker) && speaker->AgentIsPlayer() && priority >= 0) priority = -1;
  t->priority = static_cast<int8_t>(std::clamp(priority, -16, 15));
  // Remembers the priority wanted, which a queued turn may differ from while it stands by.
  t->asked = t->priority;
  t->state = kTxBuilding;
  t->serial = ++g_serial;
  c->waiting.insert(c->waiting.begin(), t);

  // While a contact caller is set, calls that neither come from nor go to it are made silent.
  if (c->caller && speaker != c->caller && listener != c->caller) t->silent = true;
  if (RadioIsAgent(speaker) && speaker->AgentGetVoice() > kAgentVoiceMax) t->silent = true;
  if (RadioIsAgent(listener) && listener->AgentGetVoice() > kAgentVoiceMax) t->silent = true;

  RadioParticipant* sp = RadioParticipantOf(c, speaker);
  if (!c->controller) {
    // Without a controller only this frequency is voiced; the others become silent below. The
    // return also leaves out the speaker's own token.
    if (std::fabs(c->frequency - 121.5) < 0.0001) {
      RadioAddAgentToken(c, 1013, listener);
      return &t->tokens.back();
    }
    t->silent = true;
    if (RadioIsAgent(speaker) && speaker->AgentGetKind() == kAgentKindUnicom) {
      RadioAddToken(c, 3, 0);
      RadioAddAgentToken(c, 1013, speaker);
    } else if (listener == RadioGeneral()) {
      RadioAddToken(c, 1021, 8);
    } else {
      RadioAddAgentToken(c, 1008, listener);
    }
  } else if (listener == c->controller) {
    // The controller is named only in a speaker's first call on the channel; after that the
    // speaker's own token is enough.
    if (!sp || sp->spoken == 0) RadioAddAgentToken(c, 1008, listener);
  } else if (RadioIsAgent(listener)) {
    RadioParticipant* lp = RadioParticipantOf(c, listener);
    // An agent is addressed with 1013 until it has spoken here, and with 1008 from then on.
    RadioAddAgentToken(c, lp && lp->spoken > 0 ? 1008 : 1013, listener);
  }
  if (speaker != c->controller && RadioIsAgent(speaker))
    RadioAddAgentToken(c, speaker->AgentGetKind() == kAgentKindUnicom ? 1020 : 1008, speaker);
  return t->tokens.empty() ? nullptr : &t->tokens.back();
}

void RadioTransmissionSetSilent(RadioChannel* c, bool silent) {
  if (RadioTransmission* t = RadioBuilding(c)) t->silent = silent;
}

void RadioSetResume(RadioChannel* c, ScheduledStep* step) {
  if (RadioTransmission* t = RadioBuilding(c)) t->resume = step;
}

void RadioTransmitEnd(RadioChannel* c) {
  RadioTransmission* t = RadioBuilding(c);
  if (!t) return;
  if (!c->controller && RadioIsAgent(t->listener) && t->listener->AgentGetKind() == kAgentKindUnicom) {
    Airport* airport = t->listener->AgentGetAirport();
    // A unicom is named again at the end of a call to it, unless it is the agent that gives its
    // airport's recorded broadcast.
    if (!airport || ControllerAgent(AirportGetAtis(airport)) != t->listener) RadioAddAgentToken(c, 1020, t->listener);
  }
  c->waiting.erase(c->waiting.begin());
  t->state = kTxEnded;
  // A call composed as a possible reply is only shown to the sink and then dropped: it is neither
  // counted as spoken nor delivered.
  if (c->composing) {
    c->composing = false;
    if (g_sink.replyCandidate) g_sink.replyCandidate(c, t);
    RadioTransmissionDrop(t);
    return;
  }
  // Counted when the call ends, not when it is heard, so the next call already uses the shorter
  // address even if this one still waits.
  if (RadioParticipant* p = RadioParticipantOf(c, t->speaker)) ++p->spoken;
  Trace("radio", Describe("end", c, t));
  if (t->silent) {
    if (t->waiter) {
      ScheduledStep* w = t->waiter;
      t->waiter = nullptr;
      RadioTransmissionDrop(t);
      StepResume(w);
      return;
    }
    // Listeners of a silent call act before this function returns, so a caller must expect channel
    // state to have changed.
    Deliver(c, t);
    RadioTransmissionDrop(t);
    return;
  }
  if (RadioChannelCanSpeak(c, t->priority))
    StartPlaying(c, t);
  else
    InsertByPriority(c, t);
}

void RadioTransmissionPlay(RadioChannel* c, RadioTransmission* t) {
  auto* tag = new PlayTag{SlotOfChannel(c), t->serial};
  Tags().insert(tag);
  std::vector<RadioToken> flat;
  flat.reserve(t->tokens.size());
  RadioAgent* pilot = g_sink.pilot ? g_sink.pilot() : nullptr;
  for (const RadioTok& k : t->tokens) {
    RadioToken out{k.id, k.value, 0};
    if (IsAgentToken(k.id)) {
      // The agent named may have gone since the call was made: then it names nobody.
      RadioAgent* a = RadioAgentById(static_cast<int32_t>(k.value));
      // The sink gets the address of the agent's object in place of its id.
      out.value = a ? reinterpret_cast<intptr_t>(a->Object()) : 0;
      double pos[3];
      double me[3];
      // The view target moves only when the player is tuned to this very channel and the aircraft
      // named is less than 8046.72 away; the limit is that number squared.
      if (k.id == 1008 && a && pilot && std::fabs(pilot->AgentGetFrequency() - c->frequency) < 1e-9 &&
          a->Position(pos) && g_sink.playerPosition && g_sink.playerPosition(me)) {
        double dx = pos[0] - me[0], dy = pos[1] - me[1], dz = pos[2] - me[2];
        if (dx * dx + dy * dy + dz * dz < 64749702.7584) g_viewTarget = a->Id();
      }
    }
    flat.push_back(out);
  }
  Trace("radio", Describe("play", c, t));
  SpokenMessage m{};
  RadioAgent* s = RadioIsAgent(t->speaker) ? t->speaker : nullptr;
  m.speaker = s ? s->AsSpeaker() : nullptr;
  m.voice = s ? s->AgentGetVoice() : 0;
  m.role = static_cast<uint8_t>(s ? s->AgentGetSpeakerRole() : 0);
  m.frequency = static_cast<float>(c->frequency);
  // The token array belongs to this call and is gone when it returns, so the sink must take what
  // it needs during transmit.
  m.tokens = flat.data();
  m.count = static_cast<int32_t>(flat.size());
  m.tag = tag;
  bool spoken = g_sink.transmit && g_sink.transmit(&m);
  if (!spoken) {
    // Nothing will be said (no voice, nothing to say): the call is heard as
    // a silent one, so that the channel and any exchange go on.
    Trace("radio", Describe("unvoiced", c, t));
    Finished(tag, false);
  }
}

// The same conversion as for playing, but without touching the view target or making a tag.
std::vector<RadioToken> RadioFlatTokens(const RadioTransmission* t) {
  std::vector<RadioToken> flat;
  for (const RadioTok& k : t->tokens) {
    RadioToken out{k.id, k.value, 0};
    if (IsAgentToken(k.id)) {
      RadioAgent* a = RadioAgentById(static_cast<int32_t>(k.value));
      out.value = a ? reinterpret_cast<intptr_t>(a->Object()) : 0;
    }
    flat.push_back(out);
  }
  return flat;
}

void RadioVoiceFinished(void* tag) { Finished(tag, false); }
void RadioVoiceReleased(void* tag) { Finished(tag, true); }

void RadioTransmissionRef(RadioTransmission* t) {
  if (t) ++t->refs;
}
void RadioTransmissionDrop(RadioTransmission* t) {
  // Dropping the last reference may also end a waiting step, so the channel's lists should be
  // consistent beforehand.
  if (t && --t->refs == 0) FreeTransmission(t);
}

RadioTransmission* RadioTransmissionCopy(const RadioTransmission* t) {
  RadioTransmission* copy = NewTransmission();
  copy->tokens = t->tokens;
  // Each record frees the places in its own tokens, so sharing one handle between two records
  // would free it twice.
  for (RadioTok& k : copy->tokens)
    if (k.id == 1012) k.value = reinterpret_cast<intptr_t>(PlaceCopy(reinterpret_cast<PlaceHandle*>(k.value)));
  copy->speaker = t->speaker;
  copy->listener = t->listener;
  copy->priority = t->priority;
  copy->asked = t->asked;
  copy->stage = t->stage;
  copy->answer = t->answer;
  copy->state = t->state;
  copy->silent = t->silent;
  // A fresh serial keeps the end of the original's voice from being taken for the end of the
  // copy's. The steps and the blocked mark are not carried over.
  copy->serial = ++g_serial;
  return copy;
}

int32_t RadioLiveTransmissions() { return g_live; }

void RadioChannelFree(RadioChannel* c) {
  if (!c) return;
  CancelWatchdog(c);
  AtcCancel(ResumeWaiting, c);
  while (!c->participants.empty()) RadioChannelLeave(c, c->participants.front().agent);
  auto drain = [](std::vector<RadioTransmission*>& list) {
    // The list is emptied before the drops, so a step ended by one of them does not find records
    // that are about to go.
    std::vector<RadioTransmission*> all;
    all.swap(list);
    for (RadioTransmission* t : all) RadioTransmissionDrop(t);
  };
  drain(c->waiting);
  drain(c->playing);
  if (c->exchange) {
    RadioTransmission* e = c->exchange;
    c->exchange = nullptr;
    RadioTransmissionDrop(e);
  }
  int32_t slot = SlotOfChannel(c);
  if (slot >= 0) g_channels[slot] = nullptr;
  // The voice manager may still hand these tags back, so they are kept and only lose their slot. A
  // later channel in the same slot then gets none of their call-backs.
  for (PlayTag* tag : Tags())
    if (tag->slot == slot) tag->slot = -1;
  delete c;
}

void RadioStart() {
  // Clears the table without freeing anything, so channels of an earlier run must have gone
  // through RadioShutdown before.
  for (RadioChannel*& c : g_channels) c = nullptr;
  g_paused = false;
  g_viewTarget = 0;
}
// Holds back calls of priority 0 and above; those below 0 and silent ones still go through.
void RadioStop() { g_paused = true; }
void RadioShutdown() {
  for (RadioChannel* c : g_channels)
    if (c) RadioChannelFree(c);
  for (PlayTag* tag : Tags()) delete tag;
  Tags().clear();
}
bool RadioPaused() { return g_paused; }
float RadioExpectTime() { return g_expectTime; }
void RadioSetExpectTime(float seconds) { g_expectTime = seconds; }
int32_t RadioTrafficViewAgent() { return g_viewTarget; }

// Decides whether a call may start now. A negative priority passes every test, even over another
// voice or while paused.
bool RadioChannelCanSpeak(const RadioChannel* c, int32_t priority) {
  if (priority < 0) return true;
  if (!c || c->state == 1 || c->state == 2) return false;
  // During an open exchange only priorities up to 7 may speak, which includes the watchdog's own
  // calls again at exactly 7.
  if (c->exchange && priority > 7) return false;
  // Equal priority passes, otherwise ResumeWaiting would refuse the very call at the head of the
  // list. With a 3 in front, 5 is refused and 3 accepted.
  if (!c->waiting.empty() && c->waiting.front()->priority < priority) return false;
  return !g_paused;
}

// Gives a step its turn to speak: at once if the channel allows, otherwise through an empty record
// that queues like a call and resumes the step when it comes up.
void RadioRequestTurn(RadioChannel* c, ScheduledStep* waiter, int32_t priority, bool standBy, RadioAgent* speaker,
                      RadioAgent* listener) {
  if (!c || !waiter) return;
  if (RadioChannelCanSpeak(c, priority)) {
    StepResume(waiter);
    return;
  }
  RadioTransmission* t = NewTransmission();
  t->waiter = waiter;
  t->speaker = speaker;
  t->listener = listener;
  // A stand-by request enters at 1 so that it is looked at early, even during an exchange;
  // StartPlaying then has 181 said and queues it at the priority asked for.
  t->priority = static_cast<int8_t>(standBy ? 1 : std::clamp(priority, -16, 15));
  t->asked = static_cast<int8_t>(std::clamp(priority, -16, 15));
  t->state = kTxEnded;
  t->serial = ++g_serial;
  if (RadioChannelCanSpeak(c, t->priority))
    StartPlaying(c, t);
  else
    InsertByPriority(c, t);
}

void RadioRequestTurnSimple(RadioChannel* c, ScheduledStep* waiter, int32_t priority) {
  RadioRequestTurn(c, waiter, priority, false, nullptr, nullptr);
}

// A step is recognised by its function and data together, and only the first match is cancelled.
// Freeing the record ends the step without giving it the turn.
void RadioCancelTurn(RadioChannel* c, int32_t (*function)(ScheduledStep*), void* data) {
  if (!c) return;
  for (auto it = c->waiting.begin(); it != c->waiting.end(); ++it) {
    RadioTransmission* t = *it;
    if (t->waiter && t->waiter->function == function && t->waiter->data == data) {
      c->waiting.erase(it);
      RadioTransmissionDrop(t);  // finishes its waiter
      return;
    }
  }
}

void RadioAwaitReply(RadioChannel* c, ScheduledStep* step) {
  if (c && c->exchange) {
    // An exchange holds one step, so a later call replaces the step set before.
    c->exchange->resume = step;
    return;
  }
  // With no exchange open there is nothing to wait for: the step goes on at once and reads the
  // result as answered.
  if (c) c->answered = true;
  StepResume(step);
}

bool RadioAnswered(const RadioChannel* c) { return c && c->answered; }

bool RadioAwaitsReplyFrom(const RadioChannel* c, const RadioAgent* agent) {
  return c && c->exchange && c->exchange->listener == agent;
}

bool RadioIsCalledAgain(const RadioChannel* c, const RadioAgent* pilot) {
  // True between the first 68 and the full repeat, which moves the stage on to 3.
  return RadioAwaitsReplyFrom(c, pilot) && (c->exchange->stage == 1 || c->exchange->stage == 2);
}

bool RadioHasTrafficCall(const RadioChannel* c, const RadioAgent* pilot) {
  if (!RadioAwaitsReplyFrom(c, pilot)) return false;
  for (const RadioTok& k : c->exchange->tokens)
    if (k.id == 207 || k.id == 209 || k.id == 212) return true;
  return false;
}

void RadioContactCall(RadioChannel* c, RadioAgent* pilot, RadioAgent* controller) {
  if (!c) return;
  RadioTransmitStart(c, pilot, controller, -1);
  RadioAddToken(c, 123, 0);
  RadioAddAgentToken(c, 1008, pilot);
  RadioAddToken(c, 69, 0);
  // Set before the call ends, because a silent call is delivered inside RadioTransmitEnd and its
  // hearers may already answer. It stays until the pilot leaves the channel.
  c->caller = pilot;
  RadioTransmitEnd(c);
}

// Clicks are heard as clicks whoever keys the microphone, so nothing else
// goes with them and they are never silent.
void RadioClicks(RadioChannel* c, RadioAgent* speaker, RadioAgent* listener, int32_t priority, int32_t count) {
  if (!c) return;
  RadioTransmitStart(c, speaker, listener, priority);
  RadioTransmission* t = RadioBuilding(c);
  // Removes the addresses that RadioTransmitStart put in, so that 1023 is the first token
  // RadioHear sees.
  t->tokens.clear();
  t->tokens.push_back({1023, count});
  t->silent = false;
  RadioTransmitEnd(c);
}
