/*
 * Takes controllers' request bits to the air and composes the aircraft's read-backs.
 * AiRadioRequest marks bits pending and starts an arbitration step, which walks phases 2 to 14
 * over the controller's clients and table. A row whose handler agrees is passed to AiRadioExchange
 * through the client's current index; the exchange speaks, marks the bits held, waits for a reply
 * and marks them answered if one came. After an exchange the bits stay pending and held until
 * AiRadioClearRequest removes them, and only then can the same request be made again.
 */
#include "atc/radioreq.h"

#include <cmath>

#include "atc/radio.h"
#include "atc/radioagent.h"
#include "atc/random.h"
#include "atc/step.h"

namespace {

constexpr int32_t kFirstPhase = 2;
constexpr int32_t kLastPhase = 14;

bool PhaseTaken(const ControllerHead* h, int32_t phase) { return (h->phaseMask >> phase) & 1; }

}  // namespace

// One bit already pending refuses the whole call: with 2 pending, asking for 3 returns false and
// bit 1 is not added either.
bool AiRadioRequest(RadioRequestState* client, uint16_t bits) {
  if (!client || !client->enabled || (client->pending & bits)) return false;
  client->pending |= bits;
  StepStart(AiRadioArbitrate, client->controller);
  return true;
}

RadioRequestState* AiRadioClearRequest(RadioRequestState* client, uint16_t bits) {
  if (!client) return client;
  client->pending &= static_cast<uint16_t>(~bits);
  client->held &= static_cast<uint16_t>(~bits);
  client->answered &= static_cast<uint16_t>(~bits);
  return client;
}

int32_t AiRadioArbitrate(ScheduledStep* step) {
  auto* h = static_cast<ControllerHead*>(step->data);
  // A new step must claim its first phase here. A resumed one has a counter of at least 2 and
  // still owns its bit in phaseMask, so it goes straight to the loop.
  if (step->counter < kFirstPhase) {
    step->counter = kFirstPhase;
    // One arbitration serves a phase at a time; a second one started for the
    // same phase leaves it to the first.
    if (!h || PhaseTaken(h, kFirstPhase)) {
      StepEnd(step);
      return 0;
    }
    h->phaseMask |= 1 << kFirstPhase;
  }
  RadioChannel* c = h->channel;
  for (;;) {
    const int32_t phase = step->counter;
    if (!c) {
      h->phaseMask &= ~(1 << phase);
      StepEnd(step);
      return 0;
    }
    // The phase bit stays set across this wait, so no other arbitration can enter the phase
    // meanwhile.
    if (!RadioChannelCanSpeak(c, phase)) {
      RadioRequestTurnSimple(c, step, phase);
      return 0;
    }
    for (RadioRequestState* n = h->clients; n; n = n->next) {
      for (int32_t r = 0; h->table && h->table[r].handler; ++r) {
        const RadioRequestEntry& e = h->table[r];
        const uint16_t bits = n->pending & static_cast<uint16_t>(~n->held);
        if (!bits || e.phase != phase || !(e.mask & bits)) continue;
        if (n->current != 255 || !n->enabled || RadioAwaitsReplyFrom(c, n->aircraft)) continue;
        if (e.handler(n, 1)) {
          // current must be set before the exchange starts, because the exchange ends at once on
          // 255. This step keeps its phase and scans it again from the first client on its next
          // turn.
          n->current = static_cast<uint8_t>(r);
          StepStart(AiRadioExchange, n);
          RadioRequestTurnSimple(c, step, phase);
          return 0;
        }
        // A check that answers zero drops the request rather than retrying it. The row's whole
        // mask is cleared, so later rows sharing those bits no longer match for this client.
        n->pending &= static_cast<uint16_t>(~e.mask);
      }
    }
    h->phaseMask &= ~(1 << phase);
    const int32_t next = phase + 1;
    if (next > kLastPhase || PhaseTaken(h, next)) {
      StepEnd(step);
      return 0;
    }
    h->phaseMask |= 1 << next;
    step->counter = next;
  }
}

int32_t AiRadioExchange(ScheduledStep* step) {
  auto* n = static_cast<RadioRequestState*>(step->data);
  ControllerHead* h = n->controller;
  RadioChannel* c = h->channel;
  const RadioRequestEntry* e = n->current != 255 ? &h->table[n->current] : nullptr;
  if (!c || !e) {
    n->current = 255;
    StepEnd(step);
    return 0;
  }
  // Each run of the step does one stage; the counter moves on first, so the next resume enters the
  // following case.
  switch (step->counter++) {
    case 0:
      RadioTransmitStart(c, h->agent, n->aircraft, -1);
      e->handler(n, 2);
      RadioSetResume(c, step);
      RadioTransmitEnd(c);
      break;
    case 1:
      n->held |= static_cast<uint16_t>(e->mask);
      e->handler(n, 3);
      RadioAwaitReply(c, step);
      break;
    default:
      // An aircraft that cannot speak (voice 15) takes the instruction as given.
      if (RadioAnswered(c) || n->aircraft->AgentGetVoice() == 15) {
        n->answered |= static_cast<uint16_t>(e->mask);
        e->handler(n, 4);
      }
      // Without an answer step 4 is skipped, but the client is freed either way for its next row.
      n->current = 255;
      StepEnd(step);
      break;
  }
  return 0;
}

int32_t CompassQuadrant(double degrees) {
  // Adding 360 makes the angle positive before truncation, and the half rounds to the nearest
  // quarter: 350 gives 710 / 90 + 0.5 = 8.4, so 0 (north); -90 gives 3 (west).
  double a = std::fmod(degrees, 360.0) + 360.0;
  return static_cast<int32_t>(a / 90.0 + 0.5) % 4;
}

void RadioReadBack(RadioChannel* c, RadioAgent* aircraft, RadioAgent* controller, int32_t mode) {
  if (!c || !c->exchange) return;
  RadioTransmission* e = c->exchange;
  if (e->listener != aircraft && e->listener != RadioEveryone()) return;
  // The reference keeps the controller's message alive while its tokens are read, since the reply
  // now becomes the channel's business.
  RadioTransmissionRef(e);
  RadioTransmitStart(c, aircraft, controller, 1);
  RadioBuilding(c)->answer = true;
  bool content = false;
  if (e->stage == 1 || e->stage == 2) {
    if (mode == 0)
      RadioAddToken(c, 129, 0);
    else if (mode == 1)
      RadioAddToken(c, 57, 0);
    else
      RadioAddToken(c, 1021, 1);
    content = true;
  } else {
    const bool tower = RadioIsAgent(e->speaker) && e->speaker->AgentGetKind() == kAgentKindTower;
    bool altitudeFollows = false;
    for (const RadioTok& k : e->tokens) {
      const int32_t id = k.id;
      switch (id) {
        case 15: case 16: case 17:
          if (RandomLagged() % 5 == 0) {
            static const int16_t kAck[4] = {226, 93, 227, 108};
            RadioAddToken(c, kAck[RandomLagged() % (tower ? 4 : 3)], 0);
            content = true;
          }
          break;
        // These count as content without adding a token, which keeps the fallback at the end from
        // being used.
        case 53: case 173: content = true; break;
        case 31: case 119: case 171: altitudeFollows = true; break;
        case 36: RadioAddToken(c, 40, 0); content = true; break;
        case 37: case 41: case 42: case 43: case 45: case 179: case 1019: case 1006:
          RadioAddToken(c, id, k.value);
          content = true;
          break;
        case 78: RadioAddToken(c, 57, 0); RadioAddToken(c, 170, 0); content = true; break;
        case 91: RadioAddToken(c, 142, 0); content = true; break;
        case 104: RadioAddToken(c, 39, 0); content = true; break;
        case 121: RadioAddToken(c, 58, 0); content = true; break;
        case 122: RadioAddToken(c, 59, 0); content = true; break;
        case 194: RadioAddToken(c, 107, 0); content = true; break;
        case 1000:
          if (altitudeFollows) {
            // The assigned level in feet, as the altitude token carries it,
            // so that equal levels compare equal.
            const double metres = RadioIsAgent(controller) ? controller->AgentGetAssignedAltitude(aircraft) : 0.0;
            const intptr_t feet = static_cast<intptr_t>(std::lround(metres / 0.3048));
            // With 1524 m assigned (5000 feet) and 6000 in the message, the reply carries both
            // levels; with equal levels, or none assigned, only the message's own.
            if (feet > 0 && feet != k.value) {
              RadioAddToken(c, 62, 0);
              RadioAddToken(c, 1000, feet);
              RadioAddToken(c, 79, 0);
            } else {
              RadioAddToken(c, 119, 0);
            }
            RadioAddToken(c, 1000, k.value);
            content = true;
            altitudeFollows = false;
          }
          break;
        default: break;
      }
    }
  }
  if (!content) RadioAddToken(c, RandomLagged() % 2 == 0 ? 169 : 230, 0);
  RadioTransmissionDrop(e);
  RadioTransmitEnd(c);
}
