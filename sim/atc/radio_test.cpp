/*
 * Tests the radio's channels, exchanges, phrases and step pool against a clock moved by hand and a
 * fake voice that records what it is told to say. The fixture installs the clock, the voice sink
 * and a fixed random seed before it starts the radio, and shuts the radio down once the test
 * body's agents are gone. A test builds a call between a controller and an aircraft, then advances
 * time with RunUntil, which fires pending callbacks in due order. Results are read from the
 * globals the fakes write. The last test runs outside the fixture and does its own start and
 * shutdown.
 */
#include "atc/radio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "atc/airport.h"
#include "atc/phrases.h"
#include "atc/place.h"
#include "atc/radioagent.h"
#include "atc/radioreq.h"
#include "atc/random.h"
#include "atc/step.h"

namespace {

// A game clock the tests move by hand.
struct Timed {
  double due;
  // Breaks ties between timers with the same due time: the one queued first runs first, which
  // keeps runs repeatable.
  int seq;
  void (*fn)(void*);
  void* data;
};
std::vector<Timed> g_timed;
double g_now = 0.0;
int g_seq = 0;

// The due time counts from the current g_now, so a callback that queues another timer measures
// from its own moment, not from the target of RunUntil. The data pointer is stored as it is and
// has to stay valid until the timer runs or is cancelled.
int After(void (*fn)(void*), void* data, double delay) {
  g_timed.push_back({g_now + delay, g_seq++, fn, data});
  return 1;
}
// A timer is identified by function and data together, and one call removes one timer, so two
// identical entries need two cancels. The result is false when nothing matched.
bool Cancel(void (*fn)(void*), void* data) {
  auto it = std::find_if(g_timed.begin(), g_timed.end(), [&](const Timed& t) { return t.fn == fn && t.data == data; });
  if (it == g_timed.end()) return false;
  g_timed.erase(it);
  return true;
}
double Now() { return g_now; }

// Runs the timers due up to and including t, earliest first. The list is searched again after each
// callback because a callback may add or cancel timers; one it adds with a due time within t still
// runs in this call.
void RunUntil(double t) {
  for (;;) {
    auto it = std::min_element(g_timed.begin(), g_timed.end(), [](const Timed& a, const Timed& b) {
      return a.due < b.due || (a.due == b.due && a.seq < b.seq);
    });
    if (it == g_timed.end() || it->due > t) break;
    // The entry is copied and erased before its function runs, since that function may push to
    // g_timed and so invalidate the iterator.
    Timed item = *it;
    g_timed.erase(it);
    // Callbacks see the time at which they were due, so a call finishing at 2.0 is followed from
    // 2.0 even under RunUntil(60.0).
    g_now = item.due;
    item.fn(item.data);
  }
  // The clock ends exactly on t even if no timer was due. It is set without comparing, so t must
  // not lie before the current time.
  g_now = t;
}

// What the voice was asked to say, when, and whether it ends by itself.
struct Said {
  double at;
  int voice;
  float mhz;
  std::vector<RadioToken> tokens;
  // Identifies the call to the radio when the voice reports it finished or released.
  void* tag;
};
std::vector<Said> g_said;
std::vector<std::string> g_trace;
double g_speechSeconds = 2.0;  // each call takes this long; < 0: the test ends it
// While set, Transmit turns calls down and records nothing, as if no voice could say them.
bool g_refuse = false;
// What the sink's pilot function returns; null means there is no player.
RadioAgent* g_pilot = nullptr;
std::vector<std::pair<RadioAgent*, int>> g_clicks;

void FinishLater(void* tag) { RadioVoiceFinished(tag); }

bool Transmit(const SpokenMessage* m) {
  if (g_refuse) return false;
  g_said.push_back({g_now, m->voice, m->frequency, std::vector<RadioToken>(m->tokens, m->tokens + m->count), m->tag});
  if (g_speechSeconds >= 0.0) After(FinishLater, m->tag, g_speechSeconds);
  return true;
}

std::vector<int> Ids(const std::vector<RadioToken>& tokens) {
  std::vector<int> ids;
  for (const RadioToken& t : tokens) ids.push_back(t.id);
  return ids;
}

// A controller with no airport that records who failed to reply. A tower gets role 2 and voice 11,
// other kinds role 1 and voice 12, so a recorded call shows which sort of controller spoke.
class Controller : public RadioAgent {
 public:
  Controller(int32_t kind, double mhz) : kind_(kind), mhz_(mhz) {}
  double AgentGetFrequency() const override { return mhz_; }
  RadioChannel* AgentGetChannel() override { return RadioChannelForFrequency(mhz_); }
  Airport* AgentGetAirport() override { return nullptr; }
  int32_t AgentGetKind() const override { return kind_; }
  int32_t AgentGetSpeakerRole() const override { return kind_ == kAgentKindTower ? 2 : 1; }
  int32_t AgentGetVoice() const override { return kind_ == kAgentKindTower ? 11 : 12; }
  void AgentForget(RadioAgent*) override {}
  void AgentNoReply(RadioAgent* listener) override { noReply.push_back(listener); }
  double AgentGetAssignedAltitude(RadioAgent*) override { return assigned; }
  // Joins the channel before taking control of it. The frequency must lie inside the band, because
  // the channel is null for one outside it.
  void AgentActivate() override {
    RadioChannel* c = AgentGetChannel();
    RadioChannelJoin(c, this);
    RadioChannelSetController(c, this);
  }
  std::vector<RadioAgent*> noReply;
  // In metres; 0 stands for no assigned altitude in the read-back cases.
  double assigned = 0.0;

 private:
  int32_t kind_;
  double mhz_;
};

class Aircraft : public AircraftAgent {
 public:
  explicit Aircraft(int32_t voice = 1) : voice_(voice) {}
  int32_t AgentGetSpeakerRole() const override { return 3; }
  int32_t AgentGetVoice() const override { return voice_; }
  // Counts each hearing, so repeats and calls again show up in the number. Reading back from in
  // here answers the instruction at the moment it is heard.
  void AgentHearInstruction() override {
    ++instructions;
    if (readsBack) AircraftReadBack(this, 1);
  }
  void AgentHearSquawk(RadioAgent*, int32_t code) override {
    squawk = static_cast<int16_t>(code);
    if (readsBack) AircraftReadBack(this, 1);
  }
  void AgentHearTaxiReady(RadioAgent*, int32_t code) override { taxiReady.push_back(code); }
  // Both halves are needed: the controller is the one the aircraft addresses, and joining puts the
  // aircraft on that controller's channel. It must come before Speak.
  void Contact(Controller* c) {
    controller = c;
    RadioChannelJoin(c->AgentGetChannel(), this);
  }
  int instructions = 0;
  bool readsBack = false;
  std::vector<int> taxiReady;

 private:
  int32_t voice_;
};

class Radio : public ::testing::Test {
 protected:
  // The globals outlive a single test, so they are reset here. g_seq may run on, since only the
  // order of its values matters. The scheduler and sink go in before RadioStart, and the seed
  // makes random choices of wording repeatable.
  void SetUp() override {
    g_timed.clear();
    g_now = 0.0;
    g_said.clear();
    g_trace.clear();
    g_speechSeconds = 2.0;
    g_refuse = false;
    g_pilot = nullptr;
    g_clicks.clear();
    AtcSchedulerSet({After, Cancel, Now});
    RadioVoiceSink sink;
    sink.transmit = Transmit;
    sink.pilot = [] { return g_pilot; };
    sink.trace = [](const char* kind, const char* line) { g_trace.push_back(std::string(kind) + " " + line); };
    sink.clicks = [](RadioAgent* l, int32_t n) { g_clicks.push_back({l, n}); };
    RadioSinkSet(sink);
    // Seconds an instruction waits for its answer before the controller calls again; the times in
    // the unanswered-call test build on it.
    RadioSetExpectTime(7.0f);
    RadioStart();
    RandomSetSeed(1);
  }
  // Agents local to a test body are destroyed before this runs. The count is checked after the
  // shutdown, so a transmission still alive at that point is a leak.
  void TearDown() override {
    RadioShutdown();
    StepPoolFree();
    EXPECT_EQ(RadioLiveTransmissions(), 0);
    RadioSinkSet({});
    AtcSchedulerSet({});
  }
  // The controller says one instruction token to an aircraft.
  void Instruct(Controller* c, RadioAgent* to, int token, int priority = -1) {
    RadioChannel* ch = c->AgentGetChannel();
    // The default priority of -1 starts the call at once, even over one that is playing.
    RadioTransmitStart(ch, c, to, priority);
    RadioAddToken(ch, token, 0);
    RadioTransmitEnd(ch);
  }
  // The aircraft calls its controller once, so it counts as having spoken.
  void Speak(Aircraft* a, int token, int priority = 12) {
    RadioChannel* ch = a->AgentGetChannel();
    RadioTransmitStart(ch, a, a->controller, priority);
    RadioAddToken(ch, token, 0);
    RadioTransmitEnd(ch);
  }
  // Start times of the recorded calls that contain the token, in spoken order. A call counts once
  // even if the token occurs in it twice.
  std::vector<double> TimesOf(int token) {
    std::vector<double> at;
    for (const Said& s : g_said) {
      std::vector<int> ids = Ids(s.tokens);
      if (std::find(ids.begin(), ids.end(), token) != ids.end()) at.push_back(s.at);
    }
    return at;
  }
};

// The band runs from 118.0 up to but not including 136.0 in steps of 0.025, giving slots 0 to 719.
// For 121.5 that is 3.5 / 0.025 = 140. Frequencies outside have slot -1 and no channel.
TEST_F(Radio, FrequenciesMapToSlotsOfTheBand) {
  struct Case {
    double mhz;
    int slot;
  } cases[] = {{118.0, 0}, {118.025, 1}, {121.5, 140}, {135.975, 719}, {136.0, -1}, {117.975, -1}, {0.0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(RadioSlotOf(c.mhz), c.slot) << c.mhz;
    EXPECT_EQ(RadioChannelForFrequency(c.mhz) != nullptr, c.slot >= 0) << c.mhz;
  }
  // Asking twice must give the same channel object, or agents on one frequency would not hear each
  // other.
  EXPECT_EQ(RadioChannelForFrequency(121.5), RadioChannelForFrequency(121.5));
  // Frequencies are spoken in units of 0.025 MHz counted from zero, not from the band's start:
  // 121.5 x 40 = 4860.
  EXPECT_EQ(PhraseFrequencyValue(121.5), 4860);
  EXPECT_EQ(PhraseFrequencyValue(118.0), 4720);
  // Headings are rounded to whole degrees and then wrapped, so 359.6 becomes 360 and then 0.
  EXPECT_EQ(PhraseHeadingValue(-0.4), 0);
  EXPECT_EQ(PhraseHeadingValue(359.6), 0);
  EXPECT_EQ(PhraseHeadingValue(-90.0), 270);
  // Quadrants are centred on 0, 90, 180 and 270 degrees, so the border between 0 and 1 lies at 45,
  // and 350 still belongs to quadrant 0.
  EXPECT_EQ(CompassQuadrant(0.0), 0);
  EXPECT_EQ(CompassQuadrant(44.0), 0);
  EXPECT_EQ(CompassQuadrant(46.0), 1);
  EXPECT_EQ(CompassQuadrant(-90.0), 3);
  EXPECT_EQ(CompassQuadrant(350.0), 0);
}

// How the radio opens a call depends on who has spoken before, so the same two agents are heard at
// several stages. The clock is moved well past each call to leave the channel idle for the next.
TEST_F(Radio, AddressingNamesListenerAndSpeaker) {
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a;
  a.Contact(&tower);
  RadioChannel* ch = tower.AgentGetChannel();
  // First call: the controller's call-sign, then the aircraft's.
  Speak(&a, 123);
  ASSERT_EQ(g_said.size(), 1u);
  EXPECT_EQ(Ids(g_said[0].tokens), (std::vector<int>{1008, 1008, 123}));
  EXPECT_EQ(g_said[0].tokens[0].value, reinterpret_cast<intptr_t>(tower.Object()));
  EXPECT_EQ(g_said[0].tokens[1].value, reinterpret_cast<intptr_t>(a.Object()));
  EXPECT_EQ(g_said[0].voice, 1);
  EXPECT_FLOAT_EQ(g_said[0].mhz, 118.3f);
  RunUntil(10.0);
  // Once the aircraft has spoken it gives only its own.
  Speak(&a, 93);
  EXPECT_EQ(Ids(g_said.back().tokens), (std::vector<int>{1008, 93}));
  RunUntil(20.0);
  // The controller names a stranger in full, a known one by call-sign.
  Aircraft b;
  // Joined without Contact, so b is on the channel but has no controller and has never spoken.
  RadioChannelJoin(ch, &b);
  Instruct(&tower, &b, 57, 3);
  EXPECT_EQ(Ids(g_said.back().tokens), (std::vector<int>{1013, 57}));
  RunUntil(30.0);
  Instruct(&tower, &a, 57, 3);
  EXPECT_EQ(Ids(g_said.back().tokens), (std::vector<int>{1008, 57}));
  RunUntil(40.0);
  // Nobody controls 122.0: silent, never spoken, still heard.
  RadioChannel* empty = RadioChannelForFrequency(122.0);
  RadioChannelJoin(empty, &a);
  RadioChannelJoin(empty, &b);
  size_t before = g_said.size();
  RadioTransmitStart(empty, &a, &b, 12);
  RadioTransmitEnd(empty);
  EXPECT_EQ(g_said.size(), before);
  // Checked without moving the clock: a silent call reaches its listener inside RadioTransmitEnd.
  // With no tokens in it, the listener gets the code -1.
  EXPECT_EQ(b.taxiReady, (std::vector<int>{-1}));
}

// Follows one instruction that is never answered. Said at 5 and heard at 7, it is followed by
// calls again at 14 (7 + 7) and 19 (14 + 5), the repeat at 27 (19 + 8) and the giving up at 37 (27
// + 10).
TEST_F(Radio, UnansweredCallIsCalledAgainRepeatedThenGivenUp) {
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a;
  a.Contact(&tower);
  // The aircraft has to speak first, because a listener that never spoke is given up without being
  // called again.
  Speak(&a, 123);
  RunUntil(5.0);
  g_said.clear();
  Instruct(&tower, &a, 36);  // heard at 7
  RunUntil(60.0);
  // Heard at 2 s: called again after the expect time and 5 s (each call
  // takes 2 s to say), repeated 8 s later with 145, given up 10 s after that.
  EXPECT_EQ(TimesOf(68), (std::vector<double>{14.0, 19.0}));
  ASSERT_EQ(TimesOf(145).size(), 1u);
  EXPECT_EQ(TimesOf(145)[0], 27.0);
  std::vector<int> repeat = Ids(g_said.back().tokens);
  EXPECT_EQ(repeat, (std::vector<int>{1008, 36, 145}));
  EXPECT_EQ(tower.noReply, (std::vector<RadioAgent*>{&a}));
  EXPECT_EQ(a.instructions, 4);  // the call, two calls again, the repeat
  // Giving up must also close the exchange, since an open one keeps ordinary calls off the
  // channel.
  EXPECT_EQ(tower.AgentGetChannel()->exchange, nullptr);
}

// Same as the unanswered call, but without the aircraft speaking beforehand: no 68 is said, and
// the controller is told once that there was no reply.
TEST_F(Radio, ListenerThatNeverSpokeIsGivenUpAtTheFirstCheck) {
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a;
  a.Contact(&tower);
  Instruct(&tower, &a, 36);
  RunUntil(60.0);
  EXPECT_TRUE(TimesOf(68).empty());
  EXPECT_EQ(tower.noReply, (std::vector<RadioAgent*>{&a}));
}

// Timeline: a plays from 0, b starts over it at 1 and ends at 3, the controller's 252 follows at
// 3.5 after the half-second gap and ends at 5.5, and a's copy is said at 6. The fake voice still
// reports a's first try finished at 2, which must not count as a hearing.
TEST_F(Radio, NegativePriorityBlocksThePlayingCallWhichIsSaidAgain) {
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a, b;
  a.Contact(&tower);
  b.Contact(&tower);
  RadioChannel* ch = tower.AgentGetChannel();
  Speak(&a, 93);  // playing
  RunUntil(1.0);
  Speak(&b, 93, -1);  // starts at once over it
  ASSERT_EQ(g_said.size(), 2u);
  EXPECT_EQ(g_said[1].at, 1.0);
  // The controller's 252 to the blocked speaker (priority 0) goes before the
  // blocked call's copy at priority 1.
  ASSERT_EQ(ch->waiting.size(), 2u);
  EXPECT_EQ(ch->waiting[0]->speaker, &tower);
  EXPECT_EQ(ch->waiting[0]->tokens.back().id, 252);
  EXPECT_EQ(ch->waiting[1]->speaker, &a);
  EXPECT_EQ(ch->waiting[1]->priority, 1);
  RunUntil(10.0);
  // a's call is said again after b's; its blocked first try is never heard.
  int heardA = 0;
  // The space after the id matters: without it, speaker 1 would also match speaker 12.
  for (const std::string& line : g_trace)
    if (line.find("radio heard") == 0 && line.find("speaker=" + std::to_string(a.Id()) + " ") != std::string::npos) ++heardA;
  EXPECT_EQ(heardA, 1);
  EXPECT_EQ(TimesOf(252), (std::vector<double>{3.5}));
  ASSERT_EQ(g_said.size(), 4u);
  EXPECT_EQ(g_said[3].at, 6.0);
  EXPECT_EQ(Ids(g_said[3].tokens), Ids(g_said[0].tokens));
}

// The instruction is said at 5 and heard at 7, and the first call again would come at 14. Looking
// at 8 falls between, with the channel idle and the exchange still waiting for its answer.
TEST_F(Radio, WithAnExchangeOpenOnlyUrgentCallsStart) {
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a;
  a.Contact(&tower);
  Speak(&a, 93);
  RunUntil(5.0);
  Instruct(&tower, &a, 36);
  RunUntil(3.0 + 5.0);  // heard, the channel idle again, the exchange open
  RadioChannel* ch = tower.AgentGetChannel();
  ASSERT_NE(ch->exchange, nullptr);
  ASSERT_EQ(ch->state, 0);
  struct Case {
    int priority;
    bool can;
  } cases[] = {{-1, true}, {0, true}, {1, true}, {7, true}, {8, false}, {12, false}};
  // The limit lies between 7 and 8, so aircraft requests at 12 wait until the exchange is closed.
  for (const Case& c : cases) EXPECT_EQ(RadioChannelCanSpeak(ch, c.priority), c.can) << c.priority;
  // Once stopped, the radio holds back even priority 1, while -1 still passes.
  RadioStop();
  EXPECT_FALSE(RadioChannelCanSpeak(ch, 1));
  EXPECT_TRUE(RadioChannelCanSpeak(ch, -1));
}

// Each case gives an instruction and the tokens expected back, as pairs of id and value. The
// controller's assigned altitude changes the answer to an altitude instruction.
TEST_F(Radio, ReadBackEchoesTheInstruction) {
  struct Case {
    std::vector<std::pair<int, intptr_t>> instruction;
    // Compared with the altitude instructed, which is in feet: 914.4 m is 3000 feet, so the answer
    // names 3000 and then 5000. 1524 m is already 5000 feet and 0 means none assigned; both get
    // the plain echo.
    double assignedMetres;
    std::vector<std::pair<int, intptr_t>> readBack;  // after the aircraft's call-sign
  } cases[] = {
      {{{119, 0}, {1000, 5000}}, 914.4, {{62, 0}, {1000, 3000}, {79, 0}, {1000, 5000}}},
      {{{119, 0}, {1000, 5000}}, 1524.0, {{119, 0}, {1000, 5000}}},
      {{{119, 0}, {1000, 5000}}, 0.0, {{119, 0}, {1000, 5000}}},
      {{{36, 0}}, 0.0, {{40, 0}}},
      {{{78, 0}, {179, 4521}}, 0.0, {{57, 0}, {170, 0}, {179, 4521}}},
      {{{194, 0}, {1006, 4860}}, 0.0, {{107, 0}, {1006, 4860}}},
  };
  for (const Case& c : cases) {
    // A radar in spite of its name. Controller and aircraft are made afresh for each case, so
    // nothing said earlier carries over.
    Controller tower(kAgentKindRadar, 124.0);
    tower.AgentActivate();
    tower.assigned = c.assignedMetres;
    Aircraft a;
    a.Contact(&tower);
    a.readsBack = true;
    Speak(&a, 93);
    // Relative to g_now because the clock is not reset between cases.
    RunUntil(g_now + 5.0);
    RadioChannel* ch = tower.AgentGetChannel();
    RadioTransmitStart(ch, &tower, &a, -1);
    for (auto [id, v] : c.instruction) RadioAddToken(ch, id, v);
    RadioTransmitEnd(ch);
    // Five seconds cover the whole exchange: the instruction takes 2, the gap 0.5 and the
    // read-back 2, ending at 4.5.
    RunUntil(g_now + 5.0);
    ASSERT_EQ(ch->exchange, nullptr) << "the read-back closes the exchange";
    const Said& rb = g_said.back();
    ASSERT_GE(rb.tokens.size(), 1u);
    EXPECT_EQ(rb.tokens[0].id, 1008);
    std::vector<std::pair<int, intptr_t>> got;
    // Index 0 is the call-sign, which was checked on its own.
    for (size_t i = 1; i < rb.tokens.size(); ++i) got.push_back({rb.tokens[i].id, rb.tokens[i].value});
    EXPECT_EQ(got, c.readBack) << c.instruction[0].first << " at " << c.assignedMetres;
  }
  // Nothing to echo: an acknowledgement, 169 or 230.
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a;
  a.Contact(&tower);
  a.readsBack = true;
  Speak(&a, 93);
  RunUntil(g_now + 5.0);
  Instruct(&tower, &a, 252);
  RunUntil(g_now + 10.0);
  // The last token is examined because the call-sign comes first. Either acknowledgement will do,
  // as the test does not depend on which one is picked.
  int last = g_said.back().tokens.back().id;
  EXPECT_TRUE(last == 169 || last == 230) << last;
}

int g_checks = 0, g_heard = 0, g_done = 0;
// Serves both table entries. Step 1 is asked before a request is spoken and answers 1, step 2 adds
// the words to the call being built on the controller's channel, step 3 counts hearings, and any
// other step counts as done.
int32_t Handler(RadioRequestState* client, int32_t step) {
  switch (step) {
    case 1: ++g_checks; return 1;
    case 2: RadioAddToken(client->controller->channel, 36, 0); return 0;
    case 3: ++g_heard; return 0;
    default: ++g_done; return 0;
  }
}

TEST_F(Radio, ArbitrationSpeaksPendingRequestsAsExchanges) {
  g_checks = g_heard = g_done = 0;
  Controller ground(kAgentKindGround, 121.9);
  ground.AgentActivate();
  // Only a pointer to the table is handed over, with no length, so the empty entry marks its end.
  static const RadioRequestEntry table[] = {{1, 4, Handler}, {2, 9, Handler}, {}};
  ControllerHead head;
  head.agent = &ground;
  head.table = table;
  head.channel = ground.AgentGetChannel();
  // One aircraft that speaks and one whose voice number, 15, leaves it without a voice, to take
  // both ways by which an exchange can end.
  Aircraft a, quiet(15);
  a.Contact(&ground);
  a.readsBack = true;
  quiet.Contact(&ground);
  RadioRequestState na, nq;
  na.controller = nq.controller = &head;
  na.aircraft = &a;
  nq.aircraft = &quiet;
  na.enabled = nq.enabled = 1;
  // The clients form a linked list starting at head.clients; a client left out of it would not be
  // found from the head.
  na.next = &nq;
  head.clients = &na;
  Speak(&a, 93);
  RunUntil(5.0);
  EXPECT_TRUE(AiRadioRequest(&na, 1));
  EXPECT_FALSE(AiRadioRequest(&na, 1)) << "already pending";
  EXPECT_TRUE(AiRadioRequest(&nq, 2));
  RunUntil(60.0);
  // One check per request: the refused duplicate adds nothing.
  EXPECT_EQ(g_checks, 2);
  EXPECT_EQ(g_heard, 2);
  // a read back; the aircraft without a voice had its instruction applied.
  EXPECT_EQ(g_done, 2);
  // Requests are bits in a mask: na's request 1 and nq's request 2 each end up in their own
  // client's answered bits.
  EXPECT_EQ(na.answered, 1);
  EXPECT_EQ(nq.answered, 2);
  // 255 means that no request is current.
  EXPECT_EQ(na.current, 255);
  EXPECT_EQ(head.phaseMask, 0);
  AiRadioClearRequest(&na, 1);
  // Or-ing the three masks shows in one comparison that the request is gone from all of them.
  EXPECT_EQ(na.pending | na.held | na.answered, 0);
  na.enabled = 0;
  EXPECT_FALSE(AiRadioRequest(&na, 1));
  EXPECT_EQ(StepInUse(), 0);
}

// Covers calls that end some other way than being spoken to the end: one the voice turns down and
// one released partway.
TEST_F(Radio, UnvoicedAndCutCallsStillReachTheirListeners) {
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a;
  a.Contact(&tower);
  a.readsBack = true;
  Speak(&a, 93);
  RunUntil(5.0);
  // No voice for it (not in the packs, nothing to say): heard at once, the
  // read-back closes the exchange, the next call gets the channel 0.5 s later.
  g_refuse = true;
  g_said.clear();
  Instruct(&tower, &a, 36);
  // No time has passed since Instruct, so the hearing happened inside the call itself.
  EXPECT_EQ(a.instructions, 1);
  g_refuse = false;
  const double heard = g_now;
  RunUntil(g_now + 3.0);
  ASSERT_EQ(g_said.size(), 1u);
  // The call recorded here is the read-back: it was queued while the voice still refused, and
  // starts after the half-second gap, when the voice works again.
  EXPECT_EQ(g_said[0].at, heard + 0.5);
  EXPECT_EQ(Ids(g_said[0].tokens), (std::vector<int>{1008, 40}));
  EXPECT_EQ(tower.AgentGetChannel()->exchange, nullptr);
  // A call cut by tuning away is said again.
  g_speechSeconds = -1.0;
  g_said.clear();
  Instruct(&tower, &a, 91);
  ASSERT_EQ(g_said.size(), 1u);
  RadioVoiceReleased(g_said[0].tag);
  // Still 1: a released call does not count as heard.
  EXPECT_EQ(a.instructions, 1);
  RunUntil(g_now + 1.0);
  ASSERT_EQ(g_said.size(), 2u);
  EXPECT_EQ(Ids(g_said[1].tokens), Ids(g_said[0].tokens));
  RadioVoiceFinished(g_said[1].tag);
  EXPECT_EQ(a.instructions, 2);
  RadioVoiceFinished(g_said[1].tag);  // a second call-back for the same tag does nothing
  EXPECT_EQ(a.instructions, 2);
  RunUntil(g_now + 1.0);
  ASSERT_EQ(g_said.size(), 3u);  // the read-back
  // Needed because nothing else would end the read-back while g_speechSeconds is negative.
  RadioVoiceFinished(g_said[2].tag);
}

// The report has to be waiting when the aircraft it names is destroyed. So a's call holds the
// channel from 0 to 2, b is destroyed at 0, and the report is spoken only afterwards.
TEST_F(Radio, ReportNamingAGoneAircraftNamesNobody) {
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a;
  a.Contact(&tower);
  Speak(&a, 93);  // keeps the channel busy
  RadioChannel* ch = tower.AgentGetChannel();
  auto b = std::make_unique<Aircraft>();
  RadioTransmitStart(ch, &tower, &a, 3);
  RadioAddToken(ch, 207, 2);
  RadioAddAgentToken(ch, 1008, b.get());
  RadioTransmitEnd(ch);
  b.reset();
  RunUntil(10.0);
  ASSERT_EQ(g_said.size(), 2u);
  ASSERT_EQ(g_said[1].tokens.back().id, 1008);
  // The token stays in the sentence, but with the value 0 in place of a pointer to the destroyed
  // aircraft.
  EXPECT_EQ(g_said[1].tokens.back().value, 0);
}

TEST_F(Radio, AgentLeavingTakesItsCallsAndSayAgainWithNothingHeardRepeatsNothing) {
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  RadioChannel* ch = tower.AgentGetChannel();
  {
    Aircraft a;
    a.Contact(&tower);
    // The first call plays and the other two wait, so a's destruction has to clear both lists.
    Speak(&a, 93);
    Speak(&a, 94);
    Speak(&a, 95);
    EXPECT_EQ(ch->waiting.size(), 2u);
  }
  EXPECT_TRUE(ch->waiting.empty());
  EXPECT_TRUE(ch->playing.empty());
  // The fake voice still reports the end of a's call at 2, after both the aircraft and its call
  // are gone; that late call-back must find nothing to act on.
  RunUntil(5.0);
  Aircraft b;
  b.Contact(&tower);
  g_said.clear();
  Speak(&b, 154);  // say again, having heard nothing
  RunUntil(20.0);
  EXPECT_EQ(g_said.size(), 1u);
  EXPECT_TRUE(ch->waiting.empty());
}

// Every handle a place token holds is given back once nothing holds its
// call (a listener's last heard, the waiting list) and at the radio's shutdown.
TEST_F(Radio, PlaceTokensGiveTheirHandlesBack) {
  // Static because the owner's callback is a plain function without captures. It is set to 0 on
  // each run, as a static keeps its value if the test is repeated.
  static int refs;
  refs = 0;
  PlaceOwner owner;
  owner.ref = [](PlaceOwner*, uint32_t, int32_t delta) { refs += delta; };
  // The new handle counts as one reference, released by PlaceFree at the end.
  PlaceHandle* place = PlaceNew(&owner, 7);
  Controller tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a;
  a.Contact(&tower);
  RadioChannel* ch = tower.AgentGetChannel();
  for (int i = 0; i < 3; ++i) {
    RadioTransmitStart(ch, &a, &tower, 12);
    RadioAddPlaceToken(ch, place);
    RadioTransmitEnd(ch);
  }
  EXPECT_EQ(refs, 4);  // ours and one per call
  RunUntil(3.0);      // the first heard (the tower keeps it as its last heard), the others waiting
  EXPECT_EQ(refs, 4);
  RunUntil(30.0);  // all heard: the tower keeps only the last
  // One for the test's own handle and one for the tower's last heard call.
  EXPECT_EQ(refs, 2);
  // TearDown shuts the radio down a second time, so shutting down twice has to work.
  RadioShutdown();
  EXPECT_EQ(refs, 1);
  PlaceFree(place);
  EXPECT_EQ(refs, 0);
}

// The player's call reaches a controller only while it works the player (or
// when it is a unicom).
TEST_F(Radio, PlayersCallReachesOnlyAControllerWorkingIt) {
  class Player : public Aircraft {
   public:
    bool AgentIsPlayer() const override { return true; }
  };
  class Working : public Controller {
   public:
    using Controller::Controller;
    // Returns a non-null pointer merely to say that the player is being worked. It does not point
    // to a real FlightPath and must not be dereferenced.
    FlightPath* AgentGetTrafficPath(RadioAgent*) override { return works ? reinterpret_cast<FlightPath*>(this) : nullptr; }
    void AgentHearRequest(RadioAgent*, int32_t, int32_t) override { ++heard; }
    bool works = false;
    int heard = 0;
  };
  Working tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Player p;
  p.Contact(&tower);
  g_pilot = &p;
  for (bool works : {false, true}) {
    tower.works = works;
    RadioTransmitStart(tower.AgentGetChannel(), &p, &tower, 12);
    // The call was started at 12; the radio replaces that with -1 because the speaker is the
    // player.
    EXPECT_EQ(RadioBuilding(tower.AgentGetChannel())->priority, -1) << "the player's calls go first";
    RadioAddToken(tower.AgentGetChannel(), 30, 0);
    RadioTransmitEnd(tower.AgentGetChannel());
    RunUntil(g_now + 5.0);
    EXPECT_EQ(tower.heard, works ? 1 : 0) << works;
  }
  // Cleared while p still exists, since p is destroyed before TearDown and the sink would
  // otherwise return a dangling pointer.
  g_pilot = nullptr;
}

// The tower hears what an aircraft says it will do: an arrival's position
// then its intention, a departure's direction after the runway it names.
TEST_F(Radio, TheTowerHearsTheIntentionsOfEntryAndTakeoffRequests) {
  class Hearing : public Controller {
   public:
    using Controller::Controller;
    void AgentHearRequest(RadioAgent*, int32_t code, int32_t) override { codes.push_back(code); }
    void AgentHearTakeoffRequest(RadioAgent*, int32_t, int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
  };
  Hearing tower(kAgentKindTower, 118.3);
  tower.AgentActivate();
  Aircraft a;
  a.reportBearing = 1;  // east of the field
  a.Contact(&tower);
  struct Case {
    bool takeoff;
    // Both 0x81 and 0x52 are spoken with the same direction token, so the tower has to tell them
    // apart by what precedes it, a position or a runway. 0x93 is heard as 0x90 because its phrase
    // carries no quadrant.
    int32_t intention, heard;
  } cases[] = {{false, 0x60, 0x60}, {false, 0x70, 0x70}, {false, 0x81, 0x81}, {false, 0x93, 0x90},
               {true, 0x52, 0x52}, {true, 0x40, 0x40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intention);
    tower.codes.clear();
    if (c.takeoff) AircraftTakeoffRequest(&a, c.intention, nullptr);
    else AircraftEntryRequest(&a, c.intention);
    RunUntil(g_now + 10.0);
    ASSERT_EQ(tower.codes.size(), 1u);
    EXPECT_EQ(tower.codes[0], c.heard);
  }
}

// The aircraft's requests: the phrases each appends after the addressing.
TEST_F(Radio, AircraftRequestsAppendTheirPhrases) {
  // One controller of each kind, on separate frequencies, because several requests are worded
  // differently depending on who is called.
  Controller tower(kAgentKindTower, 118.3), ground(kAgentKindGround, 121.9), radar(kAgentKindRadar, 124.0),
      unicom(kAgentKindUnicom, 122.7);
  for (Controller* c : {&tower, &ground, &radar, &unicom}) c->AgentActivate();
  struct Case {
    const char* name;
    Controller* to;
    void (*request)(AircraftAgent* a);
    std::vector<int> tokens;  // after the addressing
  } cases[] = {
      {"takeoff at a tower", &tower, [](AircraftAgent* a) { AircraftTakeoffRequest(a, 16, nullptr); }, {150, 1021}},
      {"takeoff at a unicom without a runway", &unicom, [](AircraftAgent* a) { AircraftTakeoffRequest(a, 100, nullptr); },
       {1021, 87}},
      {"ready to taxi at a ground", &ground, [](AircraftAgent* a) { AircraftTaxiReady(a, nullptr, nullptr); }, {193}},
      {"taxi request", &ground, [](AircraftAgent* a) { AircraftTaxiRequest(a); }, {49, 195}},
      {"taxi recall", &ground, [](AircraftAgent* a) { AircraftTaxiRecall(a); }, {160}},
      {"radar service 0", &radar, [](AircraftAgent* a) { AircraftRadarRequest(a, 0, nullptr); }, {30}},
      {"radar service 512 without an airport", &radar, [](AircraftAgent* a) { AircraftRadarRequest(a, 512, nullptr); },
       {163, 1021}},
      {"radar service 1280", &radar, [](AircraftAgent* a) { AircraftRadarRequest(a, 1280, nullptr); }, {1021}},
      {"entry after a handoff", &tower, [](AircraftAgent* a) { AircraftEntryRequest(a, 192); }, {101}},
      {"entry with intention 0x84", &tower, [](AircraftAgent* a) { AircraftEntryRequest(a, 0x84); }, {1021, 205, 1021}},
      {"traffic answer 1", &tower, [](AircraftAgent* a) { AircraftTrafficAnswer(a, 1); }, {208}},
      {"traffic answer 5", &tower, [](AircraftAgent* a) { AircraftTrafficAnswer(a, 5); }, {1021}},
  };
  for (const Case& c : cases) {
    Aircraft a;
    a.Contact(c.to);
    // Selects the stock position phrase, so an entry request needs neither an airport nor
    // coordinates.
    a.reportBearing = -2;
    Speak(&a, 93);  // spoken before: only its own call-sign leads
    RunUntil(g_now + 5.0);
    g_said.clear();
    c.request(&a);
    RunUntil(g_now + 5.0);
    ASSERT_EQ(g_said.size(), 1u) << c.name;
    // Only ids are compared, so 1021 in the expected list stands for any of the stock sentences.
    std::vector<int> ids = Ids(g_said[0].tokens);
    ASSERT_FALSE(ids.empty()) << c.name;
    ids.erase(ids.begin());  // the call-sign (or facility for a unicom)
    EXPECT_EQ(ids, c.tokens) << c.name;
  }
}

// A request for radar services names its airport, and the radar hears that
// airport's place in the region's table: a fourth airport no longer turns
// every request into one for itself.
TEST_F(Radio, ARadarRequestCarriesItsAirportsPlaceInTheTable) {
  // Static so that the captureless byIndex function can reach it.
  static std::vector<Airport*> fields;
  fields = {AirportCreate("rqa"), AirportCreate("rqb"), AirportCreate("rqc"), AirportCreate("rqd")};
  // The environment is global to the program, so it is kept here and put back before the airports
  // are freed.
  const AirportEnv saved = AirportEnvGet();
  AirportEnv env = saved;
  env.byIndex = [](int32_t i) { return i >= 0 && i < int32_t(fields.size()) ? fields[size_t(i)] : nullptr; };
  AirportEnvSet(env);
  class Radar : public Controller {
   public:
    using Controller::Controller;
    Airport* AgentGetAirport() override { return airport; }
    void AgentHearRequest(RadioAgent*, int32_t code, int32_t) override { codes.push_back(code); }
    Airport* airport = nullptr;
    std::vector<int32_t> codes;
  };
  struct Case {
    int32_t field;  // the radar's airport, -1 none
    // What is heard is the service plus the airport's index: 512 with airport 1 gives 513, and 768
    // with airport 3 gives 771. A radar without an airport leaves the service as it is.
    int32_t service, heard;
  } cases[] = {{0, 256, 256}, {1, 512, 513}, {3, 768, 771}, {-1, 512, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Frequencies lie 0.1 MHz apart, so the cases use channels of their own: 124.0 for field -1 up
    // to 124.4 for field 3.
    Radar radar(kAgentKindRadar, 124.0 + 0.1 * (c.field + 1));
    radar.airport = c.field >= 0 ? fields[size_t(c.field)] : nullptr;
    radar.AgentActivate();
    Aircraft a;
    a.Contact(&radar);
    // The airport has no tower here: it is named by the radar called.
    AircraftRadarRequest(&a, c.service, c.field >= 0 ? fields[size_t(c.field)] : fields[0]);
    RunUntil(g_now + 10.0);
    ASSERT_EQ(radar.codes.size(), 1u);
    EXPECT_EQ(radar.codes[0], c.heard);
  }
  AirportEnvSet(saved);
  for (Airport* f : fields) AirportFree(f);
}

// The ground hears the letter of a ready-to-taxi call whether or not the
// aircraft says where it stands (the place comes between the call and it).
TEST_F(Radio, TaxiReadyCallGivesTheGroundItsLetter) {
  class Ground : public Controller {
   public:
    using Controller::Controller;
    void AgentHearTaxiReady(RadioAgent*, int32_t code) override { codes.push_back(code); }
    std::vector<int> codes;
  };
  Ground ground(kAgentKindGround, 121.9);
  ground.AgentActivate();
  PlaceOwner owner;
  PlaceHandle* place = PlaceNew(&owner, 7);
  struct Case {
    // With 0 no letter is spoken, and the ground hears 0.
    int32_t letter;
    const PlaceHandle* at;
  } cases[] = {{'k', nullptr}, {'k', place}, {0, place}, {0, nullptr}};
  for (const Case& c : cases) {
    Aircraft a;
    a.Contact(&ground);
    a.atisLetter = c.letter;
    AircraftTaxiReady(&a, c.at, nullptr);
    RunUntil(g_now + 5.0);
  }
  EXPECT_EQ(ground.codes, (std::vector<int>{'k', 'k', 0, 0}));
  PlaceFree(place);
}

TEST_F(Radio, ClicksAreSentAloneAndAudible) {
  Controller unicom(kAgentKindUnicom, 122.8);
  unicom.AgentActivate();
  Aircraft a;
  a.Contact(&unicom);
  RadioClicks(unicom.AgentGetChannel(), &a, &unicom, -1, 5);
  ASSERT_EQ(g_said.size(), 1u);
  // No call-signs are put in front, unlike a spoken first call; the number of clicks is the
  // token's value.
  EXPECT_EQ(Ids(g_said[0].tokens), (std::vector<int>{1023}));
  EXPECT_EQ(g_said[0].tokens[0].value, 5);
}

TEST_F(Radio, StepPoolGrowsInBlocksAndCancelsByData) {
  int data = 0;
  std::vector<ScheduledStep*> steps;
  for (int i = 0; i < 95; ++i) steps.push_back(StepAcquire());
  // The capacity is greater than the number in use because the pool grows by whole blocks; ending
  // the steps frees them for reuse.
  EXPECT_EQ(StepCapacity(), 200);
  EXPECT_EQ(StepInUse(), 95);
  for (ScheduledStep* s : steps) StepEnd(s);
  EXPECT_EQ(StepInUse(), 0);
  static int runs;
  runs = 0;
  // The first run asks to be resumed a second later and the second run ends the step, so a step
  // left alone would run twice.
  auto fn = [](ScheduledStep* s) -> int32_t {
    ++runs;
    if (s->counter++ == 0) StepResumeAfter(s, 1.0);
    else StepEnd(s);
    return 0;
  };
  StepStart(fn, &data);
  StepStart(fn, &data);
  EXPECT_EQ(StepInUse(), 2);
  StepCancelData(&data);
  EXPECT_EQ(StepInUse(), 0);
  RunUntil(5.0);
  // Each step ran once, inside StepStart. Had the cancel missed their resumptions at 1 second, the
  // count would be 4.
  EXPECT_EQ(runs, 2);
}

}  // namespace

// The phrase table's tokens, in order, with their values in the translator's
// units; the optional airport, runway and place say their stock sentence
// when missing.
TEST(Phrases, BuildersAppendTheirTokensInTheTranslatorsUnits) {
  // Without the fixture, the scheduler has to be set here before RadioStart, and the clock carries
  // on from wherever earlier tests left it.
  AtcSchedulerSet({After, Cancel, Now});
  RadioStart();
  Controller radar(kAgentKindRadar, 124.35);
  radar.AgentActivate();
  RadioChannel* ch = radar.AgentGetChannel();
  PlaceOwner owner;
  PlaceHandle* place = PlaceNew(&owner, 7);
  using Tok = std::pair<int, intptr_t>;
  // While a call is being built, an agent token holds the agent's id; the spoken message carries
  // the Object() pointer instead. This is what allows a waiting call to name an agent that has
  // since gone.
  const intptr_t me = radar.Id();
  // Bearings become clock hours of 30 degrees, with halves rounded up: 14 gives 0, 15 gives 1, -15
  // gives 0 and -16 gives 11. Distances are in metres and spoken in tenths of a mile, so 80.4672
  // m, half a tenth, rounds to 1.
  auto bearing = [](double deg, double m = 0.0) {
    PhraseArgs a;
    a.number = deg;
    a.number2 = m;
    return a;
  };
  auto num = [](double n, int32_t selector = 0) {
    PhraseArgs a;
    a.number = n;
    a.selector = selector;
    return a;
  };
  PhraseArgs agent;
  agent.agent = &radar;
  struct Case {
    const char* name;
    Phrase phrase;
    PhraseArgs args;
    // Altitudes go in as metres and come out as feet: 304.7 m is 999.7 feet, which the tower
    // phrase rounds to 1000 and the sky condition cuts to 999. The radar's own 124.35 MHz gives
    // 4974.
    std::vector<Tok> tokens;
  } cases[] = {
      {"121.5 MHz", Phrase::kRadarGroundFrequency, num(121.5), {{55, 0}, {1006, 4860}}},
      {"118.0 MHz", Phrase::kTowerFrequency, num(118.0), {{54, 0}, {1006, 4720}}},
      {"0 degrees at half a tenth of a mile", Phrase::kRadarTrafficAt, bearing(0.0, 80.4672), {{198, 0}, {1001, 0}, {1005, 1}}},
      {"14 degrees", Phrase::kTowerTrafficAt, bearing(14.0), {{207, 0}, {1001, 0}, {1005, 0}}},
      {"15 degrees", Phrase::kTowerTrafficAt, bearing(15.0), {{207, 0}, {1001, 1}, {1005, 0}}},
      {"-15 degrees", Phrase::kTowerTrafficAt, bearing(-15.0), {{207, 0}, {1001, 0}, {1005, 0}}},
      {"-16 degrees", Phrase::kTowerTrafficAt, bearing(-16.0), {{207, 0}, {1001, 11}, {1005, 0}}},
      {"heading 359.6", Phrase::kRadarHeading, num(359.6), {{95, 0}, {1007, 0}}},
      {"heading -0.2", Phrase::kRadarHeading, num(-0.2), {{95, 0}, {1007, 0}}},
      {"heading -0.6", Phrase::kRadarHeading, num(-0.6), {{95, 0}, {1007, 359}}},
      {"altitude rounded", Phrase::kTowerAltitude46, num(304.7), {{46, 0}, {1000, 1000}}},
      {"sky condition truncated", Phrase::kAtisSky, bearing(304.7, 3.0), {{1000, 999}, {1004, 3}}},
      {"maintain a number", Phrase::kRadarMaintain, num(5000.9), {{119, 0}, {1000, 5000}}},
      {"visibility x 10", Phrase::kAtisVisibility, num(2.5), {{222, 0}, {1005, 25}}},
      {"minutes", Phrase::kAtisMinutes, num(125.0), {{203, 0}, {1017, 2}}},
      {"low byte", Phrase::kRadarValue, num(0x1ff), {{148, 0xff}}},
      {"count at most 9", Phrase::kTowerCount, num(12.0), {{133, 0}, {1011, 9}}},
      {"no count", Phrase::kAtisCount, num(0.0), {{21, 0}}},
      {"a count", Phrase::kAtisCount, num(3.0), {{22, 0}, {1011, 3}, {4, 0}}},
      {"selector 1", Phrase::kTowerSelectQuadrant, num(90.0, 1), {{168, 0}, {1002, 1}}},
      {"selector 0", Phrase::kTowerSelectQuadrant, num(180.0, 0), {{115, 0}, {1002, 2}}},
      {"selector -1", Phrase::kTowerSelect122, num(0.0, -1), {{121, 0}}},
      {"letter", Phrase::kAircraftInformation, num(0.0, 'C'), {{234, 0}, {1010, 'C'}}},
      {"no airport", Phrase::kAircraftAirport163, {}, {{163, 0}, {1021, 12}}},
      {"no runway", Phrase::kAircraftRunway150, {}, {{150, 1}, {1021, 10}}},
      {"no place", Phrase::kAircraftPlace, {}, {{1021, 9}}},
      {"stock 7", Phrase::kAircraft62Stock, {}, {{62, 0}, {1021, 7}}},
      {"agent and frequency", Phrase::kRadarAgentFrequency, agent, {{53, 0}, {1008, me}, {1006, 4974}}},
      {"contact: the last token becomes 140", Phrase::kRadarContact, agent, {{140, 5}, {1006, 4974}}},
  };
  for (const Case& c : cases) {
    RadioTransmitStart(ch, &radar, nullptr, 12);
    // Put in ahead of the phrase because the contact phrase changes the token before it: 93
    // becomes 140 and keeps its value 5.
    RadioAddToken(ch, 93, 5);
    PhraseSay(ch, c.phrase, c.args);
    std::vector<Tok> got;
    for (const RadioTok& k : RadioBuilding(ch)->tokens) got.emplace_back(k.id, k.value);
    got.erase(got.begin());  // the token before the phrase
    // For the contact phrase the token just removed is part of the result, so its id is put back
    // in front.
    if (c.phrase == Phrase::kRadarContact) got.insert(got.begin(), {RadioBuilding(ch)->tokens[0].id, 5});
    EXPECT_EQ(got, c.tokens) << c.name;
    RadioTransmitEnd(ch);
    RunUntil(g_now + 10.0);
  }
  // A place phrase copies the handle: the transmission owns its copy.
  RadioTransmitStart(ch, &radar, nullptr, 12);
  PhraseArgs at;
  at.place = place;
  PhraseSay(ch, Phrase::kAircraftPlace195, at);
  const RadioTok& k = RadioBuilding(ch)->tokens.back();
  EXPECT_EQ(k.id, 1012);
  EXPECT_NE(reinterpret_cast<PlaceHandle*>(k.value), place);
  EXPECT_EQ(PlaceGetId(reinterpret_cast<PlaceHandle*>(k.value)), 7u);
  RadioTransmitEnd(ch);
  RunUntil(g_now + 10.0);
  PlaceFree(place);
  // The radar is still alive here and is destroyed after the shutdown, so an agent must be able to
  // leave a radio that is no longer running.
  RadioShutdown();
  StepPoolFree();
  AtcSchedulerSet({});
}
