#include "aircraft/marquee.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "g2/canvas.h"
#include "g2/font.h"
#include "g2/screen.h"
#include "gadget/gadget.h"
#include "menus/options.h"
#include "platform/trace.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"

namespace {

constexpr uint32_t kFontId = 409;

constexpr float kStartSpeed = 10.0f, kIdleSpeed = 20.0f;
const char* const kSeparator = " *** ";

struct MarqueeMessage {
  std::vector<std::pair<std::string, int>> words;  // text and width
  size_t next = 0;
  float firstShown = 0.0f;  // how far the speech had gone into the first word
  float speed = kIdleSpeed;
  int32_t id = 0;
  bool HasMore() const { return next < words.size(); }
};

struct MarqueeWord {
  std::string text;
  int width = 0;
  int gap = 0;
  float shown = 0.0f;                       // part already scrolled out at the left
  float cut = 0.0f;                         // part not yet allowed in at the right
  std::shared_ptr<MarqueeMessage> message;  // null for a separator
  float Visible() const { return shown + cut >= 1.0f ? 0.0f : (1.0f - shown - cut) * width + gap; }
};

struct State {
  bool active = false;
  bool resumed = false;
  std::vector<MarqueeWord> words;
  std::shared_ptr<MarqueeMessage> current;
  float speed = kStartSpeed;
  float offset = 0.0f;
  int bandWidth = 0;
  int fontHeight = 0;
  int (*measure)(const char*) = nullptr;
  gr_canvas* band = nullptr;
  uint32_t textColour = 0, backColour = 0, lineColour = 0;
};
State g;

const gr_font* Font() { return gadget_font(kFontId); }
int Measure(const char* text) {
  if (g.measure) return g.measure(text);
  const gr_font* f = Font();
  return f ? gr_string_width(f, text) : 0;
}

// The option table's word: the file's value, or the table's default when the
// file has none (the options page shows the same).
bool OptionOn() { return OptionsGetValue(kOptRowCloseCaption) != 0; }

int CanvasWidth() {
  gr_screen* s = gr_get_screen();
  return s ? s->w : 0;
}

float Tail() {
  float t = 0.0f;
  for (const MarqueeWord& w : g.words) t += w.Visible();
  return t;
}
bool BandFull() { return !(g.bandWidth + 1 > Tail() + g.offset); }

// Every word as it joins the band (the trace's `marquee` lines).
void TraceWord(const std::string& text) {
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "marquee", "word \"%s\"", text.c_str());
}

void PushWord(MarqueeWord w) {
  TraceWord(w.text);
  g.words.push_back(std::move(w));
}

void DropFirst() {
  g.offset += g.words.front().Visible();
  g.words.erase(g.words.begin());
}

void Start(int bandWidth) {
  g.current.reset();
  g.speed = kStartSpeed;
  g.offset = static_cast<float>(bandWidth);
  g.bandWidth = bandWidth;
  g.active = true;
  VoiceSetTextCallback(MarqueeRadioText);
}

uint32_t Colour(int r, int gr, int b) {
  const uint8_t* pal = ScreenGetPalette();
  const int index = pal ? gr_nearest_colour(float(r), float(gr), float(b), pal) : 0;
  if (ScreenGetDepth() < 15 || !pal) return static_cast<uint32_t>(index);
  const uint8_t* c = pal + index * 3;
  if (ScreenGetDepth() == 15)
    return static_cast<uint32_t>((c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3);
  return static_cast<uint32_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
}

void StartFromOption() {
  g.measure = nullptr;
  g.current.reset();
  g.speed = kStartSpeed;
  g.bandWidth = CanvasWidth();
  g.offset = static_cast<float>(g.bandWidth);
  if (!OptionOn()) return;
  const gr_font* f = Font();
  int w = 0, h = 0;
  if (f) gr_char_size(f, ' ', &w, &h);
  g.fontHeight = h;
  Start(g.bandWidth);
}

void Refresh() {
  const bool on = OptionOn();
  if (!g.active && on)
    StartFromOption();
  else if (g.active && !on)
    MarqueeStop();
  if (!g.active) return;
  const int width = CanvasWidth();
  if (width > g.bandWidth) {
    g.offset += static_cast<float>(width - g.bandWidth);
  } else if (width < g.bandWidth) {
    while (!g.words.empty() && g.offset + g.words.front().Visible() < 0.0f) DropFirst();
    if (g.words.empty()) g.offset = static_cast<float>(width);
  }
  g.bandWidth = width;
}

void FreeBand() {
  if (g.band) gr_free_canvas(g.band);
  g.band = nullptr;
}

void Feed(std::shared_ptr<MarqueeMessage> m) {
  if (m && m->HasMore()) {
    const float shown = m->next == 0 ? m->firstShown : 0.0f;
    const auto& [text, width] = m->words[m->next++];
    PushWord(MarqueeWord{text, width, 0, shown, 0.0f, m});
    g.speed = m->speed;
  } else {
    g.speed = kIdleSpeed;
  }
}

void DrawBand() {
  gr_screen* s = gr_get_screen();
  gr_canvas* screen = gr_get_canvas();
  if (!s || !screen || !screen->bm.bits) return;
  const int h = g.fontHeight + 1;
  if (!g.band || g.band->bm.w != g.bandWidth || g.band->bm.h != h ||
      g.band->bm.type != screen->bm.type) {
    FreeBand();
    if (g.bandWidth <= 0) return;
    g.band = gr_alloc_canvas(screen->bm.type, g.bandWidth, h);
    if (!g.band) return;
  }
  gr_push_canvas(g.band);
  g.band->colour = g.backColour;
  gr_fill_rect(0, 0, g.bandWidth, h);
  const gr_font* f = Font();
  float x = g.offset;
  for (const MarqueeWord& w : g.words) {
    if (f && w.Visible() > 0.0f) {
      g.band->colour = g.textColour;
      gr_draw_font_string(f, w.text.c_str(), static_cast<int>(x + w.gap - w.shown * w.width), 0);
    }
    x += w.Visible();
  }
  g.band->colour = g.lineColour;
  gr_draw_hline(0, h - 1, g.bandWidth - 1);
  gr_pop_canvas();
  gr_draw_bitmap(&g.band->bm, 0, 0);
}

}  // namespace

void MarqueeStartWith(int bandWidth, int (*measure)(const char*)) {
  MarqueeStop();
  g.measure = measure;
  g.fontHeight = 0;
  Start(bandWidth);
}

void MarqueeStop() {
  VoiceSetTextCallback(nullptr);
  g.active = false;
  g.words.clear();
  g.current.reset();
}

void MarqueeRadioText(int32_t id, int32_t p, const char* text, const MarqueeTiming* timings,
                      int32_t n) {
  if (!g.active) return;
  if (g.current) {
    // The radio hands the band the call it is speaking every frame: the
    // message being fed is the same message, not a new one.
    if (p >= 0 && id == g.current->id) return;
    if (p < 0 && id != g.current->id) return;
    MarqueeWord* last = g.words.empty() ? nullptr : &g.words.back();
    if (p == -2 && last && last->message && last->message->HasMore() && BandFull()) {
      last->message->speed *= 2.0f;  // the speech ended early: catch up
      g.speed = last->message->speed;
    } else {
      if (last && !BandFull()) last->cut = 0.0f;
      // The words of the ended message that have not come in yet join the
      // band: a caption is never cut short.
      for (const std::shared_ptr<MarqueeMessage>& m : {g.current, last ? last->message : nullptr})
        while (m && m->HasMore()) Feed(m);
    }
    g.current.reset();
  }
  if (p < 0 || !text || !timings || n <= 0) return;
  // The word being spoken at p: the last one whose time has come.
  int first = -1;
  for (int i = 0; i < n; ++i)
    if (timings[i].time <= p) first = i;
  if (first < 0) first = 0;
  const bool lastWord = first == n - 1;
  if (lastWord && p > timings[first].time) return;  // already past every word
  auto m = std::make_shared<MarqueeMessage>();
  m->id = id;
  const int32_t length = static_cast<int32_t>(std::char_traits<char>::length(text));
  float sum = 0.0f;
  for (int i = first; i < n; ++i) {
    const int32_t from = std::clamp(timings[i].offset, 0, length);
    const int32_t to = i + 1 < n ? std::clamp(timings[i + 1].offset, from, length) : length;
    std::string word(text + from, text + to);
    const int width = Measure(word.c_str());
    sum += static_cast<float>(width);
    m->words.emplace_back(std::move(word), width);
  }
  const double span = (timings[n - 1].time - timings[first].time) / 1000.0;
  // A one-word message has no span to divide by: it scrolls at the idle speed.
  m->speed = span > 0.0 ? static_cast<float>(sum / span) : kIdleSpeed;
  if (!lastWord && timings[first + 1].time > timings[first].time && p > timings[first].time)
    m->firstShown =
        std::min(1.0f, static_cast<float>(p - timings[first].time) /
                           static_cast<float>(timings[first + 1].time - timings[first].time));
  // The separator goes between two messages, when the new one comes: a
  // message alone on the band has none after it. Words of the earlier one
  // still waiting (its speech ended early) come in before it.
  if (!g.words.empty() && g.words.back().message) {
    const std::shared_ptr<MarqueeMessage> before = g.words.back().message;
    while (before->HasMore()) Feed(before);
    PushWord(MarqueeWord{kSeparator, Measure(kSeparator), 0, 0.0f, 0.0f, nullptr});
  }
  g.speed = m->speed;
  g.current = m;
}

void MarqueeStep(double seconds) {
  if (!g.active) return;
  if (g.resumed)
    g.resumed = false;
  else
    g.offset -= g.speed * static_cast<float>(seconds);
  if (!g.words.empty() && g.offset + g.words.front().Visible() < 0.0f) DropFirst();
  if (g.bandWidth + 1 > Tail() + g.offset)
    Feed(g.current ? g.current : g.words.empty() ? nullptr : g.words.back().message);
}

int16_t MarqueeEnter(LoopClient* client) {
  g.textColour = Colour(0, 255, 0);
  g.backColour = Colour(1, 1, 1);
  g.lineColour = Colour(128, 128, 128);
  if (client && client->keep && *client->keep) {
    *client->keep = 0;
    Refresh();
  } else {
    StartFromOption();
  }
  return 0;
}

int16_t MarqueeDraw(LoopClient*) {
  if (!g.active) return 0;
  MarqueeStep(g_gameClock.realStep);
  // The band is there while it shows a message: an empty one would cover
  // the top of every flight with a black strip when nothing is said.
  if (!g.words.empty()) DrawBand();
  return 0;
}

int16_t MarqueeExit(LoopClient* client) {
  FreeBand();
  if (client && client->keep && *client->keep) {
    g.resumed = true;
    return 0;
  }
  MarqueeStop();
  return 0;
}

int MarqueeGetHeight() { return g.active && !g.words.empty() ? g.fontHeight + 1 : 0; }
double MathSign(double v) { return v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : 0.0; }
float MarqueeSpeed() { return g.speed; }
int MarqueeWordCount() { return static_cast<int>(g.words.size()); }
std::string MarqueeWordText(int i) {
  return i >= 0 && i < MarqueeWordCount() ? g.words[size_t(i)].text : std::string();
}
float MarqueeOffset() { return g.offset; }
bool MarqueeActive() { return g.active; }
