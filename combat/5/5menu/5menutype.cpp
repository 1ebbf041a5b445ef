#include "5menu/5menutype.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "5menu/5menufont.h"

namespace {

int32_t Style(const Typewriter& t) { return int32_t(t.cursor->flags & 3); }

void NewLine(Typewriter& t) {
  t.x = t.leftMargin;
  t.y += 33 * Style(t) - 8;
}

int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ApplyCode(Typewriter& t, char letter, int32_t n) {
  switch (letter | 0x20) {
    case 'c':
      t.labelLength = 0;
      t.label[0] = 0;
      t.x = t.leftMargin;
      t.y = t.topMargin;
      if (t.clear) t.clear();
      break;
    case 'd':
      t.delay = t.wait = n ? n : 5;
      break;
    case 'f':
      // Only the two typing fonts: another style would give lines and boxes
      // of no or negative height.
      if (n == 1 || n == 2) t.cursor->flags = (t.cursor->flags & ~3u) | uint32_t(n);
      break;
    case 'h':
      // Eight digits times 30 would pass the range of the counter.
      t.wait = Clamp32(int64_t(t.wait) + 30 * int64_t(n));
      break;
    case 'p':
      t.cursor->normal = n;
      break;
    case 'x':
      t.x = t.leftMargin = n;
      break;
    case 'y':
      t.y = t.topMargin = n;
      break;
    default:
      break;
  }
}

}  // namespace

void TypewriterReset(Typewriter& t) {
  t.read = t.wordBytes = t.wordIndex = 0;
  t.label[0] = 0;
  t.labelLength = 0;
  t.x = t.leftMargin = 20;
  t.y = t.topMargin = 40;
  t.delay = t.wait = 5;
  t.counter = 0;
  t.active = 1;
}

int32_t TypewriterNumber(const char* at, const char* end) {
  const char* p = at + 1;
  while (p < end && (*p < '0' || *p > '9')) ++p;
  int32_t n = 0;
  for (int digits = 0; p < end && *p >= '0' && *p <= '9' && digits < 8; ++p, ++digits) n = n * 10 + (*p - '0');
  return n;
}

uint8_t TypewriterStep(Typewriter& t) {
  if (!t.text) return 0;
  t.wait = t.delay;
  char* text = t.text;
  uint8_t c = 0;
  bool typed = false;
  if (t.wordIndex + 1 < t.wordBytes) {
    int32_t i = t.wordIndex + 1;
    while (i < t.wordBytes && text[t.read + i] == 1) ++i;
    if (i < t.wordBytes) {
      t.wordIndex = i;
      c = uint8_t(text[t.read + i]);
      typed = true;
    }
  }
  if (!typed) {
    t.read += t.wordBytes;
    t.label[0] = 0;
    t.labelLength = 0;
    t.wordBytes = t.wordIndex = 0;
    uint8_t b = uint8_t(text[t.read]);
    if (b == 0) return 0;
    if (b == '\n') {
      NewLine(t);
      ++t.read;
    } else if (b == '\r') {
      NewLine(t);
      // CR LF is one new line; a CR ending the text must not step over the
      // terminator.
      t.read += text[t.read + 1] == '\n' ? 2 : 1;
    } else if (b <= 32) {
      // A space; other control bytes would end an empty word for ever, so
      // they space like one.
      t.x += 10 * Style(t);
      ++t.read;
    }
    // The word: bytes above 32, codes applied as they are met and blanked.
    char visible[kTypewriterLabelBytes];
    int32_t count = 0, first = -1, end = t.read;
    while (uint8_t(text[end]) > 32) {
      if (text[end] == '/' && text[end + 1] == '/') {
        char* code = text + end + 2;
        // An unclosed code runs to the end of the text, never past it.
        char* close = std::strchr(code, '\\');
        char* stop = close ? close : code + std::strlen(code);
        ApplyCode(t, *code, *code ? TypewriterNumber(code, stop) : 0);
        char* last = close && close[1] ? close + 1 : close ? close : stop - 1;
        if (stop == code) last = code - 1;
        for (char* p = text + end; p <= last; ++p) *p = 1;
        end = int32_t(last - text) + 1;
        continue;
      }
      // A word of more than fits the label goes on as the next word.
      if (count == kTypewriterLabelBytes - 1) break;
      if (first < 0) first = end - t.read;
      visible[count++] = text[end++];
    }
    visible[count] = 0;
    t.wordBytes = end - t.read;
    if (count > 0) {
      int32_t style = Style(t);
      MenuLayout out;
      if (style == 2)
        MenuTextLayoutLarge(out, visible, 1280, 1024);
      else
        MenuTextLayoutMedium(out, visible, 1280, 1024);
      int32_t width = out.empty() ? 0 : out.back().x, down = out.empty() ? 0 : out.back().y;
      if (t.x + width + 2 >= 1280) NewLine(t);
      t.cursor->x = t.x;
      t.cursor->y = t.y;
      t.cursor->width = width + 2;
      t.cursor->height = 28 * style - 8;
      t.x += width;
      t.y += down;
      t.wordIndex = first;
      c = uint8_t(text[t.read + first]);
    } else {
      // Codes only: the step typed the byte that ended it.
      t.wordIndex = t.wordBytes;
      c = uint8_t(text[end]);
      if (c == 0) c = 1;
    }
  }
  if (c > 32 && t.labelLength < kTypewriterLabelBytes - 1) {
    t.label[t.labelLength++] = char(c);
    t.label[t.labelLength] = 0;
    if (t.draw) t.draw(*t.cursor);
  }
  t.counter = 0;
  return c;
}
