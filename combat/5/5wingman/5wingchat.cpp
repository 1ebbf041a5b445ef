// The wingmen's radio calls: templates of phrase keywords in each wingman's
// voice, held back by a minimum interval per call and dropped when they wait
// too long in the radio's queue.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "0trace/0trace.h"
#include "5plane/5plane.h"
#include "5radio/5radio.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5weapon/5weapon.h"
#include "5wingman/5wingman.h"

namespace {

// The two fields differ in unit: seconds is the least time between two calls of a code and is
// multiplied by 30 when used, while maxAge is in game ticks already.
struct ChatterRow {
  int32_t seconds, maxAge;
};
// Indexed by the call code. Code 3, for example, may come again after 10 s (300 ticks) and may
// wait 600 ticks in the radio's queue.
constexpr ChatterRow kChatter[kChatterCodes] = {
    {60, 1800}, {30, 450}, {30, 450}, {10, 600}, {120, 450}, {20, 450}, {30, 450},
    {30, 900},  {30, 900}, {60, 450}, {60, 450}, {30, 450},  {60, 7200}, {60, 900},
    {60, 450},  {180, 900}, {30, 450}, {30, 450}, {15, 450}, {7, 900}};

// Prefixes that turn a phrase word into a voice's keyword, indexed by wingman slot: slot 0 says
// "HIT" as "W1_HIT".
const char* const kVoices[kWingmen] = {"W1_", "W2_", "W3_", "W4_"};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut, which bounds a whole report passed through here.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

Task* Player() { return TaskFindPlayer(TaskLocalMachine); }

// Gives -1 for null, for a task without aircraft data and for a slot outside the current flight.
// Callers may hand that -1 to WingmanGet, but must test it or the record before indexing kVoices.
int32_t SlotOfTask(const Task* t) {
  const AircraftData* d = t ? PlaneData(t) : nullptr;
  return d && d->wingmanSlot >= 0 && d->wingmanSlot < WingmanCount() ? d->wingmanSlot : -1;
}

// Hands a finished text to the radio and restarts the call's timer. The tag carries the code to
// WingmanChatterCheck, which uses it as an index, so a code with another check gets tag 0.
void Queue(int32_t s, int32_t code, const std::string& text) {
  Task* t = WingmanGetTask(s);
  if (!t) return;
  int32_t key = 110 + s, delay = 15, tag = code;
  RadioCheckFn check = &WingmanChatterCheck;
  if (code == 16 || code == 17) key = 110;
  // This report passes the always-true check, so it is not dropped for its age as the other calls
  // are.
  if (code == 7) {
    key = 110;
    check = &RadioCheckAlways;
    tag = 0;
  }
  // The acknowledgement has a key range of its own, waits 30 to 89 ticks and goes without a check.
  if (code == 19) {
    key = 101 + s;
    delay = int32_t(RandomUnit() * 60 + 30);
    check = nullptr;
    tag = 0;
  }
  RadioQueue(1, text.c_str(), 0, key, delay, t, check, tag, 0);
  // The timer starts when the text is queued, and WingmanChatterCheck measures the waiting time
  // from this moment.
  WingmanChatterRestart(code, s);
}

// Runs from the wingman's event queue after the delay given to WingmanPushBuilder, with the code
// packed into the data pointer. Task, record and target are looked up afresh because they may have
// gone in the meantime; then the call is simply dropped.
void Build(void*, int32_t s, void* data) {
  const int32_t code = int32_t(reinterpret_cast<intptr_t>(data));
  Task* t = WingmanGetTask(s);
  WingmanRecord* w = WingmanGet(s);
  AircraftData* d = t ? PlaneData(t) : nullptr;
  if (!t || !w || !d) return;
  const char* v = kVoices[s];
  const char* e = "";
  // Codes 15 to 18 are pushed without restarting their timers, so several may be waiting and only
  // the first should speak. The codes from WingmanSay must not be tested here: it has just
  // restarted their timers, and they would all be refused.
  if (code >= 15 && code <= 18 && !WingmanChatterAllowed(code, s)) return;
  switch (code) {
    case 1: {
      Task* target = TaskHandleGet(&d->pilot.target);
      if (!target) return;
      Queue(s, 1, Format("%s%s| |%sENGAGEING| %s", v, "ID", v, RadioPositionCall(t, target, v).c_str()));
      break;
    }
    case 2: Queue(s, 2, Format("%s%s| %s|%sTARGET| |%sLOST|", v, "ID", e, v, v)); break;
    // The recorded shot class picks the call, not the code that was pushed: a 3 pushed for a shot
    // of class 3 is queued, and timed, as code 5.
    case 3: case 4: case 5: {
      if (!TaskHandleValid(&w->shotTarget)) return;
      if (w->shotClass == 2) Queue(s, 3, Format("%sFOX| |%sFROM| |%s%s", v, v, v, "ID"));
      else if (w->shotClass == 1) Queue(s, 4, Format("%s%s| |%sON| |%sTAIL|", v, "ID", v, v));
      else if (w->shotClass == 3) Queue(s, 5, Format("%s%s| |%sBOMB| |%sRELEASED|", v, "ID", v, v));
      break;
    }
    case 6: Queue(s, 6, Format("%s%s| |%sTARGET| |%sLOCK|", v, "ID", v, v)); break;
    case 7: case 8: {
      // Each flag suppresses one half of the stores report: 32 leaves the cannon and 16 leaves the
      // missiles.
      const std::string text = WingmanStatusReport(t, code == 7 ? 32 : 16);
      // The bare opening, such as "W1_ID|", is exactly 6 characters long, so a longer text means
      // there is something to report.
      if (text.size() > 6) Queue(s, code, text);
      break;
    }
    case 9: Queue(s, 9, Format("%s%s| |%sDECOY|", v, "ID", v)); break;
    case 10: Queue(s, 10, Format("%s%s| |%sDEFENCETURN|", v, "ID", v)); break;
    case 11: Queue(s, 11, Format("%s%s| %s|%sINCOMING| |%sMISSILE|", v, "ID", e, v, v)); break;
    case 12: Queue(s, 12, Format("%s%s| %s|%s|", v, "ID", e, v)); break;
    case 13: Queue(s, 13, Format("%s%s| %s|%sOUTOFAMMO|", v, "ID", e, v)); break;
    case 14: {
      Task* bandit = WingmanFindBandit(t);
      if (!bandit) return;
      if (AircraftData* bd = PlaneData(bandit)) {
        // Marks the bandit as called, which makes WingmanFindBandit pass over it for the whole
        // flight and not just for this wingman.
        bd->tracked = 1;
        bd->trackedTick = SchedGameTicks;
      }
      Queue(s, 14, Format("%s%s| |%sBANDIT| %s", v, "ID", v, RadioPositionCall(t, bandit, v).c_str()));
      break;
    }
    case 15: Queue(s, 15, Format("%s%s| |%sAIRBORNE|", v, "ID", v)); break;
    case 16: Queue(s, 16, Format("%s%s| |%sHIT|", v, "ID", v)); break;
    case 17: Queue(s, 17, Format("%s%s| |%sGOODKILL|", v, "ID", v)); break;
    case 18: Queue(s, 18, Format("%s%s| %s|%sIMHIT|", v, "ID", e, v)); break;
    case 19: {
      std::string text = Format("%s%s| |%sCOPY|", v, "ID", v);
      if (RandomInt() < 16000) text += Format(" |%sTHAT|", v);
      Queue(s, 19, text);
      break;
    }
    default: break;
  }
}

double TotalDamage(const AircraftData* d) {
  double s = 0.0;
  for (double p : d->damage.part) s += p;
  return s;
}

// A call stays fresh for 5400 ticks, three minutes. A contact without aircraft data holds no mark
// and never counts as called.
bool CalledLately(const Task* t) {
  const AircraftData* d = PlaneData(t);
  return d && d->tracked && d->trackedTick + 5400 >= SchedGameTicks;
}

}  // namespace

// Defers the call by delay ticks. The integer code is stored in the pointer itself, so nothing has
// to be freed, and Build must unpack it the same way.
void WingmanPushBuilder(int32_t s, int32_t code, int32_t delay) {
  WingmanRecord* w = WingmanGet(s);
  if (!w || !w->calls.entries) return;
  EventQueuePush(&w->calls, &Build, s, delay, reinterpret_cast<void*>(intptr_t(code)));
}

// A code 3 restarted at tick 1000 has an interval of 300 and is allowed again from tick 1300 on. A
// wingman whose radio is not 1 stays silent, and a bad code or slot is refused.
bool WingmanChatterAllowed(int32_t code, int32_t s) {
  const WingmanRecord* w = WingmanGet(s);
  if (!w || code < 0 || code >= kChatterCodes) return false;
  return w->chatter[code].last + w->chatter[code].interval <= SchedGameTicks && w->radio == 1;
}

void WingmanChatterRestart(int32_t code, int32_t s) {
  WingmanRecord* w = WingmanGet(s);
  if (!w || code < 0 || code >= kChatterCodes) return;
  w->chatter[code].interval = kChatter[code].seconds * 30;
  w->chatter[code].last = SchedGameTicks;
}

void WingmanSay(Task* t, int32_t code) {
  if (!Player()) return;
  const int32_t s = SlotOfTask(t);
  if (s < 0 || !WingmanChatterAllowed(code, s)) return;
  // r runs from 0.25 to just under 1.25, so codes 1 to 14 wait 7 to 37 ticks and code 19 waits 26
  // to 71.
  const double r = RandomUnit() + 0.25;
  if (code >= 1 && code <= 14) WingmanPushBuilder(s, code, int32_t(r * 30));
  else if (code == 19) WingmanPushBuilder(s, code, int32_t(r * 45 + 15));
  // Restarting already at the push keeps repeated requests from piling up builders. The interval
  // is spent even if Build later finds nothing to say.
  WingmanChatterRestart(code, s);
}

// The radio's last question before a queued call is spoken: 1 lets it through, 0 drops it. A
// speaker that has vanished or left the flight also gives 0.
int32_t WingmanChatterCheck(SpeechMessage* m) {
  if (!Player()) return 0;
  Task* speaker = TaskHandleGet(&m->speaker);
  const int32_t s = SlotOfTask(speaker);
  WingmanRecord* w = WingmanGet(s);
  if (!speaker || !w || m->tag < 0 || m->tag >= kChatterCodes) return 0;
  ChatterTimer& c = w->chatter[m->tag];
  // Code 3 queued at tick 1000 is still spoken at 1600 and dropped at 1601. Setting last to 0
  // gives the interval back, so the unspoken call does not block the next one.
  if (c.last + kChatter[m->tag].maxAge < SchedGameTicks) {
    c.last = 0;
    return 0;
  }
  // Counts calls that got through, not those merely queued; WingmanSelfCalls relies on this for
  // code 15.
  ++c.uses;
  WingmanChatterRestart(m->tag, s);
  return 1;
}

std::string RadioPositionCall(const Task* a, const Task* b, const char* v) {
  const Vec d{b->position.x - a->position.x, b->position.y - a->position.y, b->position.z - a->position.z};
  const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // With x as the first argument, 0 lies along +y and 90 along +x. Adding 360 before the remainder
  // keeps the angle positive: due -x is -90, becomes 270 and is spoken as 27. Anything under 10
  // degrees gives 0 and is spoken as 36.
  int32_t bearing = int32_t(std::atan2(d.x, d.y) * 180.0 / M_PI + 360.0) % 360 / 10;
  if (bearing == 0) bearing = 36;
  const Session* s = SessionGet();
  int32_t range, angels;
  if (!s || s->isMetric == 0) {
    // Centimetres become whole nautical miles and thousands of feet, cut and not rounded; 5000 m
    // of height is 16.4 and reads 16. Height is the negated z because z points down.
    range = int32_t(len * 5.395780499649274e-06);
    angels = int32_t(-b->position.z * 3.280839895013123e-05);
  } else {
    range = int32_t(len * 1e-05);
    angels = int32_t(-b->position.z * 1e-05);
  }
  // Below sea level is spoken as 00: "-" has no keyword.
  if (angels < 0) angels = 0;
  // Pads to two digits and makes each digit a keyword of its own, so 7 in the first voice becomes
  // "|W1_0||W1_7|".
  auto spoken = [v](int32_t n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", n);
    std::string out;
    for (const char* p = digits; *p; ++p) out += Format("|%s%c|", v, *p);
    return out;
  };
  return Format("%s|,| %s|,| |%sANGELS| %s", spoken(bearing).c_str(), spoken(range).c_str(), v,
                spoken(angels).c_str());
}

// Builds the report from flag bits: 1 fuel, 2, 16 or 32 stores, 8 damage, 4 current action. The
// value 0xFFFF asks for a full report, which leaves out the items that are in order and closes
// with a single "AOK" if nothing was wrong.
std::string WingmanStatusReport(Task* t, int32_t flags) {
  const int32_t s = SlotOfTask(t);
  AircraftData* d = PlaneData(t);
  WingmanRecord* w = WingmanGet(s);
  if (!d || !w) return "";
  const char* v = kVoices[s];
  const bool full = flags == 0xFFFF;
  bool allWell = true;
  std::string text = Format("%s%s|", v, "ID");
  if (flags & 1) {
    // The factor is 1 / 108000, the ticks in an hour, so left is the flying time remaining in
    // ticks. Without a plane type or consumption it is practically endless and never reads as low.
    const double perTick = d->planeType ? 9.259259259259259e-06 * d->planeType->fuelPerHour : 0.0;
    const double left = perTick > 0.0 ? d->fuel / perTick : 1e30;
    double home = 0.0;
    if (d->route.waypoints && d->route.count > 0) {
      const Waypoint& p = d->route.waypoints[0];
      const double dx = p.x - t->position.x, dy = p.y - t->position.y, dz = p.z - t->position.z;
      // Ticks to the first waypoint at about 648 cm per tick, roughly 700 km/h. Without a route it
      // stays 0 and the fuel counts as enough.
      home = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.001542857142857143;
    }
    // If the way home takes 1000 ticks, fuel for 999 is "BINGO", for 1050 "LOW" and for 1200 "OK".
    const char* word = left < home ? "BINGO" : home * 1.1 > left ? "LOW" : "OK";
    if (std::strcmp(word, "OK") != 0) allWell = false;
    if (!full || std::strcmp(word, "OK") != 0) text += Format(" |%sFUEL| |%s%s|", v, v, word);
  }
  if (flags & (2 | 16 | 32)) {
    const size_t before = text.size();
    const int32_t cannon = StoresCountClass(&d->stores, 1), missiles = StoresCountClass(&d->stores, 2);
    // A full report has bits 16 and 32 set as well, which would silence both halves; the test for
    // full overrides them.
    if ((full || !(flags & 16)) && cannon < 50)
      text += Format(" |%sCANNON| |%s%s|", v, v, cannon == 0 ? "EMPTY" : "LOW");
    if ((full || !(flags & 32)) && missiles < 2)
      text += Format(" |%sMISSILE| |%s%s|", v, v, missiles == 0 ? "EMPTY" : "LOW");
    // Any growth of the text means that a shortage was added.
    if (text.size() != before) allWell = false;
    if (text.size() == before && flags != 16 && flags != 32 && !full) text += Format(" |%sAMMO| |%sOK|", v, v);
  }
  if (flags & 8) {
    std::string items;
    auto item = [&](const char* word) {
      if (!items.empty()) items += "|,|";
      items += Format(" |%s%s|", v, word);
    };
    const double* p = d->damage.part;
    if (p[0] != 0.0) item("STRUCT");
    if (p[1] != 0.0 || p[2] != 0.0 || p[3] != 0.0 || p[4] != 0.0 || p[5] != 0.0) item("WING");
    if (p[6] != 0.0 || p[7] != 0.0) item("ENGINE");
    if (p[8] != 0.0 || p[9] != 0.0 || p[10] != 0.0) item("GEAR");
    if (!items.empty()) {
      allWell = false;
      text += Format("%s |%sDAMAGE|", items.c_str(), v);
    } else if (!full) {
      text += Format(" |%sDAMAGE| |%sOK|", v, v);
    }
  }
  if (full && allWell) text += Format(" |%sAOK|", v);
  if (flags & 4)
    text += Format(" |%sACTION| |%s%s|", v, v, w->mode == 6 ? "WAY" : w->combat ? "COMB" : "FORM");
  return text;
}

// Takes the first match in the radar's own contact order, not the nearest. Contacts whose task has
// ended resolve to null and are skipped.
Task* WingmanFindBandit(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return nullptr;
  for (int i = 0; i < d->radar.count && i < kSensorContacts; ++i) {
    Task* c = TaskHandleGet(&d->radar.contacts[i]);
    if (c && TaskIsHostile(t, c) && !CalledLately(c)) return c;
  }
  return nullptr;
}

void WingmanSelfCalls(Task* t) {
  Task* p = Player();
  const int32_t s = SlotOfTask(t);
  WingmanRecord* w = WingmanGet(s);
  AircraftData* d = PlaneData(t);
  const AircraftData* pd = p ? PlaneData(p) : nullptr;
  if (!w || !d || !pd) return;
  // Speaks up only while the player is still on the ground. Slot 0 may repeat the call after its
  // interval; the other slots stop once theirs has been spoken.
  if (pd->onGround && w->mode == 6 && !w->commandReceived && WingmanChatterAllowed(15, s) &&
      (w->chatter[15].uses == 0 || s == 0))
    WingmanPushBuilder(s, 15, 15);
  const double damage = TotalDamage(d);
  if (damage > w->damageReported) {
    if (WingmanChatterAllowed(18, s)) WingmanPushBuilder(s, 18, 15);
    // Raised even when the call was not allowed, so damage taken during the interval is not
    // announced late. Only damage beyond this mark triggers another call.
    w->damageReported = damage;
  }
}

void WingmanCallHit(Task* shooter, Task* hit) {
  const int32_t n = WingmanCount();
  // This also protects the remainder by n below from a division by zero.
  if (n == 0 || !shooter) return;
  const double r = RandomUnit();
  const int32_t delay = int32_t(r * 30 * 2.5);
  const int32_t s = SlotOfTask(shooter);
  if (s >= 0) {
    WingmanPushBuilder(s, 16, delay);
  } else if (shooter == Player()) {
    // The player's own hit is praised by a wingman drawn at random, and only when the victim is
    // hostile.
    const int32_t k = RandomInt() % n;
    if (WingmanGetTask(k) && hit && TaskIsHostile(shooter, hit)) WingmanPushBuilder(k, 17, delay);
  }
}

std::vector<std::string> WingmanKeywords() {
  // These must match the words in the templates above. The empty last entry yields the bare voice
  // prefix, which code 12 uses as a keyword, while "," belongs to no voice.
  static const char* const kWords[] = {
      "ID",   "ENGAGEING", "TARGET", "LOST",  "FOX",    "FROM",   "ON",     "TAIL",   "BOMB",
      "RELEASED", "LOCK",  "DECOY",  "DEFENCETURN", "INCOMING", "MISSILE", "OUTOFAMMO", "BANDIT",
      "AIRBORNE", "HIT",   "GOODKILL", "IMHIT", "COPY",  "THAT",   "FUEL",   "BINGO",  "LOW",
      "OK",   "CANNON",    "EMPTY",  "AMMO",  "STRUCT", "WING",   "ENGINE", "GEAR",   "DAMAGE",
      "AOK",  "ACTION",    "WAY",    "COMB",  "FORM",   "ANGELS", "0", "1", "2", "3", "4", "5",
      "6",    "7",         "8",      "9",     ""};
  std::vector<std::string> out{","};
  for (int s = 0; s < 3; ++s)
    for (const char* w : kWords) out.push_back(std::string(kVoices[s]) + w);
  return out;
}
