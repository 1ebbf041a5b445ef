#include "radio/radioworld.h"

#include <cstdarg>
#include <cstdio>

#include "aircraft/avionics.h"
#include "aircraft/camclient.h"
#include "aircraft/plane.h"
#include "atc/aiaircraft.h"
#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/radio.h"
#include "atc/radioagent.h"
#include "atc/step.h"
#include "audio/flsndmgr.h"
#include "audio/radiovoice.h"
#include "audio/voicemgr.h"
#include "config/config.h"
#include "platform/trace.h"
#include "radio/pilot.h"
#include "shell/gametime.h"

namespace {

void* g_transmitting = nullptr;  // the tag being handed to the voice manager
bool g_unvoiced = false;

// The voice manager hands back at once what it will not say (no voice in the
// packs, nothing translated): the radio then hears it as a silent call.
void FreeHook(void* tag) {
  if (tag && tag == g_transmitting) {
    g_unvoiced = true;
    return;
  }
  RadioVoiceReleased(tag);
}

bool Transmit(const SpokenMessage* m) {
  FlightSoundManager* mgr = SoundManagerCurrent();
  if (!mgr) return false;
  RadioTrace("voice", "kHz=%d voice=%d role=%d tokens=%d", static_cast<int>(m->frequency * 1000.0f + 0.5f), m->voice,
             m->role, m->count);
  g_transmitting = m->tag;
  g_unvoiced = false;
  VoiceTransmit(mgr, m);
  g_transmitting = nullptr;
  return !g_unvoiced;
}

// Clicks heard by a controller light its airport's runways.
void Clicks(RadioAgent* listener, int32_t count) {
  Airport* a = listener->AgentGetAirport();
  if (!a) return;
  AirportSetLights(a, count);
  RadioTrace("radio", "lights airport=%s clicks=%d level=%.1f", a->ident, count, static_cast<double>(a->lightLevel));
}

void Trace(const char* kind, const char* line) { RadioTrace(kind, "%s", line); }

int After(void (*fn)(void*), void* data, double delay) { return SchedAfter(fn, data, delay); }
bool Cancel(void (*fn)(void*), void* data) { return SchedCancel(fn, data); }
double Now() { return SchedTime(); }

bool PlayerPosition(double out[3]) { return PilotPlayerPosition(out); }

}  // namespace

void RadioTrace(const char* kind, const char* fmt, ...) {
  if (!platform::TraceEnabled()) return;
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), kind, "%s", line);
}

void RadioWorldStart() {
  AtcSchedulerSet({After, Cancel, Now});
  RadioVoiceSink sink;
  sink.transmit = Transmit;
  sink.replyCandidate = PilotMenuBuild;
  sink.refreshMenu = PilotMenuRefresh;
  sink.clicks = Clicks;
  sink.pilot = PilotCurrent;
  sink.playerPosition = PlayerPosition;
  sink.trace = Trace;
  RadioSinkSet(sink);
  float expect = 7.0f;
  config_get_value("radio_expect_time", kConfigFloat, &expect);
  RadioSetExpectTime(expect);
  RadioStart();
  if (FlightSoundManager* m = SoundManagerCurrent()) {
    VoiceSetCompletionCallback(m, RadioVoiceFinished);
  }
  RadioVoiceSetFreeHook(FreeHook);
  AvionicsSetNextAtcSource(PilotNextAtcFrequency);
}

// The aircraft last named on the radio near the player: a computer-flown
// one while it flies, else the player's own.
WorldObject* RadioTrafficViewTarget() {
  if (auto* a = dynamic_cast<AiAircraft*>(RadioAgentById(RadioTrafficViewAgent())); a && a->owner && !a->forgotten)
    return a->owner;
  PlaneComponent* plane = PlanePlayer();
  return plane ? plane->base.owner : nullptr;
}

void RadioWorldStop() {
  RadioStop();
  RadioShutdown();
  RadioVoiceSetFreeHook(nullptr);
  if (FlightSoundManager* m = SoundManagerCurrent()) VoiceSetCompletionCallback(m, nullptr);
  StepPoolFree();
  AvionicsSetNextAtcSource(nullptr);
  RadioTrace("radio", "shutdown live=%d agents=%d", RadioLiveTransmissions(), RadioAgentCount());
}
