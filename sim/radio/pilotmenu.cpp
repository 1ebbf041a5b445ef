/*
 * Turns a pilot's radio call into a numbered menu over the 3D view and feeds the chosen row back
 * into the call. PilotMenuBuild asks the translator for the message and a reply kind, fills the
 * pilot's menu rows by that kind and passes them to PilotMenuShow, which lays them out in
 * g_display and binds the digit keys. A key press travels through PilotChooseRow and
 * PilotMenuChoose to the scheduled ReplyChosen, which stores the choice on the pilot and calls
 * PilotRequest again. While the call still has a blank it is composed back into the menu; with
 * kind 0 the menu is cleared after the request.
 */
#include <cstring>

#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/radio.h"
#include "audio/flsndmgr.h"
#include "audio/voicemgr.h"
#include "gadget/gadget.h"
#include "gadget/hotkey.h"
#include "radio/pilot.h"
#include "radio/radioworld.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "widgets/widgetset.h"

namespace {

SmokedButtonSet* g_buttons = nullptr;  // the flight's buttons over the 3D view

constexpr int32_t kRows = 8;
constexpr size_t kRowMax = 200;   // characters of a row's text
constexpr size_t kLineWidth = 56;  // characters of a wrapped message line
constexpr int32_t kLinesMax = 8;
constexpr uintptr_t kMenuFont = 402;  // the flight's small text font

// descs holds raw pointers into the strings of items, so the two change together. keysBound is
// kept apart from showing because a message-only menu is shown without binding keys.
struct MenuDisplay {
  std::vector<std::string> items;  // the shown lines, texts kept for the buttons
  std::vector<SmokedButtonDesc> descs;
  bool showing = false;
  bool keysBound = false;
};
MenuDisplay g_display;

// The reply keys while the menu shows: 1 to 9 choose rows 0 to 8, 0 row 9.
constexpr uint16_t kReplyKeyOne = 0x131, kReplyKeyZero = 0x130;
// Key 0x133 gives row 2. The keys for rows 8 and 9 are bound too, but those rows lie past kRows
// and ReplyChosen drops them.
bool ReplyKey(uint16_t key, uint32_t, void*) {
  PilotChooseRow(key == kReplyKeyZero ? 9 : key - kReplyKeyOne);
  return true;
}
// The early return keeps installs and removals paired when the menu is shown several times in a
// row.
void BindKeys(bool bind) {
  if (bind == g_display.keysBound) return;
  g_display.keysBound = bind;
  for (uint16_t k = kReplyKeyZero; k <= kReplyKeyOne + 8; ++k) {
    if (bind)
      HotkeyInstall(k, 1, ReplyKey, nullptr);
    else
      HotkeyRemove(k, 1, ReplyKey);
  }
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// A missing sound manager and a token without text both give an empty string, which the menu
// treats as an absent row.
std::string TokenText(int32_t token, intptr_t value) {
  FlightSoundManager* m = SoundManagerCurrent();
  const char* t = m ? VoiceTokenText(m, token, value) : nullptr;
  return t ? t : "";
}

// Breaks at the last blank that fits and drops what goes beyond kLinesMax lines. With 60
// characters and the last usable blank at 50, the first line takes 50 characters, the blank is
// skipped and the second line takes 9.
std::vector<std::string> Wrap(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size() && static_cast<int32_t>(lines.size()) < kLinesMax) {
    size_t len = std::min(kLineWidth, text.size() - at);
    if (at + len < text.size()) {
      // The search includes the position just past the line, so a word ending exactly at 56
      // characters stays whole. Without a blank after the line's start the text is cut at the full
      // width, which also keeps the loop advancing.
      size_t blank = text.rfind(' ', at + len);
      if (blank != std::string::npos && blank > at) len = blank - at;
    }
    lines.push_back(text.substr(at, len));
    at += len;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return lines;
}

intptr_t AgentValue(const RadioAgent* a) { return a ? reinterpret_cast<intptr_t>(a->Object()) : 0; }

// The n-th controller on the frequency of the pilot's controller (a tower or
// an ATIS); on the ground the pilot is offered the airport's tower instead.
RadioAgent* ControllerOnFrequency(Pilot* p, int32_t n) {
  if (!p->controller) return nullptr;
  AtcController* c = AirportControllerOnFrequency(p->controller->AgentGetFrequency(), n);
  if (!c) return nullptr;
  if (p->AgentIsOnGround())
    if (AtcController* tower = AirportGetTower(AgentGetAirport(c))) c = tower;
  return ControllerAgent(c);
}

// The tower of the pilot's controller's airport, else the controller itself.
RadioAgent* PatternTower(Pilot* p) {
  // The result is null when the pilot has no controller, and callers must check it.
  Airport* a = p->controller ? p->controller->AgentGetAirport() : nullptr;
  if (RadioAgent* tower = a ? ControllerAgent(AirportGetTower(a)) : nullptr) return tower;
  return p->controller;
}

Airport* ControllerAirport(Pilot* p) { return p->controller ? p->controller->AgentGetAirport() : nullptr; }

// The rows that list what the world offers: controllers, pattern places,
// runways, radar services and airports.
void ListRows(Pilot* p, PilotMenu& menu) {
  // Rows are written by index, and an entry that does not exist leaves its row empty instead of
  // moving later ones up, because ReplyChosen uses the row index to look up the same entry again.
  // A flagged row is shown with trailing dots.
  auto row = [&](int32_t i, int32_t token, intptr_t value, bool flag) {
    menu.rows[i] = TokenText(token, value);
    menu.flags[i] = flag;
  };
  menu.selected = -1;
  switch (menu.kind) {
    case 8:
      for (int32_t n = 0; n < kRows; ++n) {
        RadioAgent* c = ControllerOnFrequency(p, n);
        if (!c) break;
        row(n, 1008, AgentValue(c), true);
        if (c->AgentGetAirport() && c->AgentGetAirport() == p->chosenControllerAirport) menu.selected = n;
      }
      break;
    case 9: {
      RadioAgent* tower = PatternTower(p);
      for (int32_t n = 0; n < 5 && tower; ++n)
        if (PlaceHandle* place = tower->AgentGetPatternPlace(n)) row(n, 1012, reinterpret_cast<intptr_t>(place), true);
      // An earlier choice of place wins; otherwise row 2 is selected once a runway is chosen, and
      // row 0 before that.
      if (p->reportPlace >= 0 && p->reportPlace < 5)
        menu.selected = p->reportPlace;
      else
        menu.selected = p->runway ? 2 : 0;
      break;
    }
    case 10: {
      Airport* a = ControllerAirport(p);
      for (int32_t n = 0; n < 4 && a; ++n) {
        RunwayEnd* end = AirportGetRunway(a, n);
        if (!end) continue;
        row(n, 1014, reinterpret_cast<intptr_t>(end), false);
        if (end == p->runway) menu.selected = n;
      }
      break;
    }
    case 11:
      row(0, 163, 0, true);
      row(1, 162, 0, true);
      // The third row appears only while the controller already gives this pilot radar service.
      if (p->controller && p->controller->AgentHasRadarService(p)) row(2, 30, 0, false);
      if (p->radarServiceRow >= 0) menu.selected = p->radarServiceRow;
      break;
    case 12:
      for (int32_t n = 0; n < kRows; ++n) {
        // The list has two levels: a negative airportPage shows the page labels, and any other
        // value shows the airports of that page.
        if (p->airportPage < 0) {
          if (const char* label = AirportIndexLabel(n, 0)) {
            menu.rows[n] = label;
            menu.flags[n] = true;
          }
        } else if (Airport* a = AirportIndexEntry(p->airportPage, n, 0)) {
          row(n, 1020, AgentValue(ControllerAgent(AirportGetTower(a))), false);
          if (a == p->chosenAirport) menu.selected = n;
        }
      }
      if (p->airportPage < 0) menu.selected = -1;
      break;
    default: break;
  }
}

void ResetLater(void* data) { PilotMenuReset(static_cast<Pilot*>(data)); }

// Runs from the scheduler. It stores the choice on the pilot first and then repeats the request,
// so that the new call is built from the updated values.
void ReplyChosen(void* data) {
  auto* p = static_cast<Pilot*>(data);
  PilotMenu& menu = p->menu;
  const int32_t b = menu.chosen;
  // With a reset pending, whatever row was chosen only clears the menu.
  if (menu.resetPending) {
    PilotMenuReset(p);
    return;
  }
  // A row outside the menu, or an empty one other than the first, means nothing.
  if (!p->controller || b < 0 || b >= kRows || (menu.rows[b].empty() && b != 0)) return;
  RadioTrace("menu", "chosen row=%d kind=%d", b, menu.kind);
  switch (menu.kind) {
    case 1: p->readBackMode = b == 0 ? 1 : 0; break;
    case 2: p->trafficMode = b == 0 ? 1 : 0; break;
    case 3: p->reportBearing = b; break;
    case 4: p->intention = b == 0 ? 64 : 84; break;
    // The row replaces the low four bits and the higher ones stay: 0x35 with row 2 becomes 0x32.
    case 7: p->intention = (p->intention & ~0xf & ~0x4) | b; break;
    case 8:
      // The lookup goes by the present controller's frequency, so it has to come before
      // p->controller is replaced. The request below then uses the new controller and its channel.
      if (RadioAgent* c = ControllerOnFrequency(p, b)) {
        p->chosenControllerAirport = c->AgentGetAirport();
        PilotContact(p, c);
        p->controller = c;
        p->unicomCallMade = 1;
      }
      break;
    case 9:
      if (b < 5) {
        p->reportPlace = b;
        // Row 4 stores its place but leaves the intention as it was.
        if (b < 2) p->intention = 0;
        else if (b < 4) p->intention = 256;
        p->lastRequest = SchedTime();
      }
      break;
    case 10:
      if (Airport* a = ControllerAirport(p); a && b < 4) {
        p->runway = AirportGetRunway(a, b);
        p->lastRequest = SchedTime();
      }
      break;
    case 11:
      if (b < 3) {
        static const int32_t kService[3] = {512, 256, 0};
        p->radarService = kService[b];
        // Service 512 gives flags 1, 256 gives 3 and 0 gives 0.
        p->radarFlags = ((p->radarService & 768) ? 1 : 0) | ((p->radarService & 256) ? 2 : 0);
        p->radarServiceRow = b;
      }
      break;
    case 12:
      // The first choice picks a page, and the menu built again from it offers that page's
      // airports for the second.
      if (p->airportPage < 0)
        p->airportPage = b;
      else
        p->chosenAirport = AirportIndexEntry(p->airportPage, b, 0);
      break;
    case 0: break;
    // Kinds 5 and 6 come here. Kind 5 fills three rows, so its fourth was already refused as
    // empty.
    default: {
      static const int32_t kIntention[4] = {96, 112, 132, 144};
      if (b < 4) p->intention = kIntention[b];
      break;
    }
  }
  // PilotRequest can build the menu again and overwrite menu.kind, so the kind being answered is
  // copied first.
  const int32_t kind = menu.kind;
  RadioChannel* ch = p->controller->AgentGetChannel();
  RadioAgent* controller = p->controller;
  // Composing makes the request go back into the menu instead of out on the channel. It is needed
  // only while the kind has a blank to fill.
  if (kind != 0 && ch) ch->composing = true;
  PilotRequest(p);
  if (ch) ch->composing = false;
  if (kind == 0) {
    PilotMenuReset(p);
    for (PilotContactRecord& r : p->contacts)
      if (r.controller == controller ||
          (r.controller->AgentGetKind() == kAgentKindUnicom && r.controller->AgentGetAirport() == controller->AgentGetAirport()))
        r.contacted = true;
  }
}

}  // namespace

// Copies the text before unlocking the resource, since the pointer leads into it. The length is
// bounded by the resource size in case there is no terminator. A resource that cannot be locked
// gives an empty string.
std::string PilotText(uint16_t id, int32_t item) {
  const Ref ref = MakeRef(id, static_cast<uint16_t>(item));
  const auto* text = static_cast<const char*>(RefLock(ref));
  if (!text) return {};
  std::string s(text, strnlen(text, RefSize(ref)));
  ResUnlockById(id);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

void PilotMenuBuild(RadioChannel*, RadioTransmission* t) {
  auto* p = static_cast<Pilot*>(PilotCurrent());
  if (!p || !t) return;
  PilotMenu& menu = p->menu;
  // The kinds below fill only some of the rows, so leftovers of the previous call must go first.
  for (int32_t i = 0; i < kRows; ++i) {
    menu.rows[i].clear();
    menu.flags[i] = false;
  }
  menu.messageOnly = false;
  std::vector<RadioToken> tokens = RadioFlatTokens(t);
  FlightSoundManager* m = SoundManagerCurrent();
  const char* text = nullptr;
  int32_t kind = 0;
  if (m) {
    // The message borrows the token array, so tokens has to live until the translator returns.
    SpokenMessage msg{p->AsSpeaker(), p->AgentGetVoice(), 0, static_cast<float>(p->tuned), tokens.data(),
                      static_cast<int32_t>(tokens.size()), nullptr};
    kind = VoiceMessageText(m, &msg, &text);
  }
  menu.message = text ? text : "";
  // A kind outside 0 to 12 is treated as a call without blanks.
  menu.kind = kind >= 0 && kind <= 12 ? kind : 0;
  auto rowOf = [](int32_t token, intptr_t value = 0) { return TokenText(token, value); };
  switch (menu.kind) {
    case 0: menu.selected = 0; break;
    case 1: menu.rows[0] = rowOf(57); menu.rows[1] = rowOf(129); break;
    case 2: menu.rows[0] = rowOf(208); menu.rows[1] = rowOf(118); break;
    case 3:
      // The row index is also the value given to token 1003, and ReplyChosen stores that same
      // number as reportBearing.
      for (int32_t i = 0; i < 4; ++i) {
        menu.rows[i] = rowOf(1003, i) + " " + rowOf(134);
        menu.flags[i] = true;
      }
      break;
    case 4: menu.rows[0] = rowOf(153); menu.rows[1] = rowOf(62); menu.flags[1] = true; break;
    case 5: menu.rows[0] = rowOf(87); menu.rows[1] = rowOf(204); menu.rows[2] = rowOf(205); menu.flags[2] = true; break;
    case 6:
      menu.rows[0] = rowOf(82);
      menu.rows[1] = rowOf(83);
      menu.rows[2] = rowOf(84);
      menu.rows[3] = rowOf(161);
      menu.flags[2] = true;
      break;
    case 7:
      for (int32_t i = 0; i < 4; ++i) menu.rows[i] = rowOf(1003, i);
      break;
    default: ListRows(p, menu); break;
  }
  // Rows are made to read as continuations of the message: "Request" with row " taxi" becomes
  // "Request..." and "...taxi".
  if (!menu.message.empty()) {
    for (std::string& r : menu.rows)
      if (!r.empty()) r = "..." + Trimmed(r);
    if (!menu.rows[0].empty()) menu.message += "...";
  }
  for (std::string& r : menu.rows)
    if (r.size() > kRowMax) r.resize(kRowMax);
  RadioTrace("menu", "build kind=%d text=\"%s\"", menu.kind, menu.message.c_str());
  PilotMenuShow(p);
}

// Only empties the menu; nothing is built again here.
void PilotMenuRefresh(RadioChannel*) {
  if (auto* p = static_cast<Pilot*>(PilotCurrent())) PilotMenuReset(p);
}

// Choices already stored on the pilot, such as runway or reportPlace, are kept, so a later build
// can select them again. Clearing interest stops state changes from resetting a menu that is
// already empty.
void PilotMenuReset(Pilot* p) {
  PilotMenu& menu = p->menu;
  menu.message.clear();
  for (int32_t i = 0; i < kRows; ++i) {
    menu.rows[i].clear();
    menu.flags[i] = false;
  }
  menu.selected = -1;
  menu.kind = 0;
  menu.messageOnly = false;
  menu.resetPending = false;
  p->interest = 0;
  SchedCancel(ResetLater, p);
  PilotMenuHide();
}

void PilotMenuShow(Pilot* p) {
  PilotMenu& menu = p->menu;
  g_display.items.clear();
  for (const std::string& line : Wrap(menu.message)) g_display.items.push_back(line);
  int32_t n = 0;
  for (int32_t i = 0; i < kRows; ++i) {
    if (menu.rows[i].empty()) continue;
    // Rows are at most kRowMax long after PilotMenuBuild, so the number, the dots and the
    // terminator fit in the extra 16 characters.
    char row[kRowMax + 16];
    std::snprintf(row, sizeof row, "%d - %s%s", ++n, menu.rows[i].c_str(), menu.flags[i] ? "..." : "");
    g_display.items.push_back(row);
  }
  // A call without rows gets one line for sending it. Its key chooses row 0, which is empty, and
  // that is why ReplyChosen lets an empty first row through.
  if (n == 0 && !menu.message.empty() && !menu.messageOnly) {
    std::string send = "1 - " + PilotText(681, 0);
    g_display.items.push_back(send.substr(0, kRowMax));
  }
  if (g_display.items.empty()) {
    PilotMenuHide();
    return;
  }
  // The item list must be complete by now: adding a string later could move the others and leave
  // the descriptors pointing at freed text.
  g_display.descs.assign(g_display.items.size(), SmokedButtonDesc{});
  for (size_t i = 0; i < g_display.items.size(); ++i) {
    SmokedButtonDesc& d = g_display.descs[i];
    d.x = 16;
    d.y = static_cast<int16_t>(40 + 14 * i);
    d.look.type = kLookText;
    d.look.value = reinterpret_cast<uintptr_t>(g_display.items[i].c_str());
    d.look.text_colour = 0xffff;
    d.look.index = kMenuFont;
    d.look.style = kLookLeft;
    d.smoke = 1;
    RadioTrace("menu", "item \"%s\"", g_display.items[i].c_str());
  }
  g_display.showing = true;
  if (!menu.messageOnly) BindKeys(true);
  // Without a button set the menu still counts as showing and its keys work; only the drawing is
  // left out.
  if (!g_buttons) return;
  g_buttons->count = static_cast<int32_t>(g_display.descs.size());
  g_buttons->descs = g_display.descs.data();
  SmokedButtonsShow(g_buttons);
  SmokedButtonsRedraw(g_buttons);  // over the 3D view, drawn again every frame
}

// Does nothing when no menu is showing, so repeated calls are harmless. The texts and descriptors
// stay in g_display until the next show, as the button set still points to them.
void PilotMenuHide() {
  if (!g_display.showing) return;
  g_display.showing = false;
  BindKeys(false);
  if (g_buttons) SmokedButtonsHide(g_buttons);
  RadioTrace("menu", "hide");
}

// The set is borrowed, not owned. A menu already showing is not drawn on the new set until the
// next PilotMenuShow.
void PilotMenuSetButtons(SmokedButtonSet* buttons) { g_buttons = buttons; }

bool PilotMenuShowing() { return g_display.showing; }

// The choice is handled by the scheduler and not inside the key handler, since handling it may
// remove that very key binding. A second choice made before then replaces the first. The pilot
// must still exist when it runs.
void PilotMenuChoose(Pilot* p, int32_t row) {
  p->menu.chosen = row;
  SchedAfter(ReplyChosen, p, 0.0);
}

// Passes the row on unchecked, because ReplyChosen tests the range against the menu as it stands
// at that time.
void PilotChooseRow(int32_t row) {
  if (auto* p = static_cast<Pilot*>(PilotCurrent())) PilotMenuChoose(p, row);
}
