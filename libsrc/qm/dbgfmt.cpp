/*
 * Formats debug text into a bounded buffer with a printf-like language of its own, and provides a
 * process-wide debug lock with a count of its users. The formatter parses each field into a small
 * record, fetches the argument, and passes the finished text to one routine that handles sign,
 * prefix and padding. Some conversions differ from printf: f and q take fixed-point integers, and
 * S resolves a number through an installable lookup.
 */
#include "qm/dbgfmt.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Never destroyed: the fatal path ends the process while holding it.
std::recursive_mutex& DebugMutex() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

int g_debugLockUsers = 0;
DbgStringLookup g_stringLookup = nullptr;

// Bounded output: characters beyond the buffer are counted as dropped, never written.
struct Out {
  // Not owned. With size 0 it is never touched, so it may then be null.
  char* buf;
  size_t size;
  size_t len = 0;

  void Put(char c) {
    // The last byte is kept free for the terminator. With size 4, "hello" stores "hel" while len
    // goes on to 5.
    if (size && len + 1 < size) buf[len] = c;
    ++len;
  }
  void Put(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
  }
  void Pad(char c, int n) {
    for (int i = 0; i < n; ++i) Put(c);
  }
  size_t Stored() const { return size == 0 ? 0 : (len < size ? len : size - 1); }
  void Terminate() {
    if (size) buf[Stored()] = '\0';
  }
};

struct Field {
  bool alt = false, left = false, zero = false, space = false, plus = false;
  int width = 0;
  int precision = -1;
};

// One field: sign or prefix, then zero or blank padding to the width, then body.
void Emit(Out& out, const Field& field, const char* prefix, const char* body, size_t bodyLen,
          int minDigits = 0) {
  // "%+05d" of 42 has a total of 3 and a pad of 2, giving "+0042": zeros go after the sign, blanks
  // before it.
  size_t prefixLen = std::strlen(prefix);
  int extraZeros = minDigits > static_cast<int>(bodyLen) ? minDigits - static_cast<int>(bodyLen) : 0;
  int total = static_cast<int>(prefixLen + bodyLen) + extraZeros;
  int pad = field.width > total ? field.width - total : 0;
  // An explicit precision cancels the zero flag, so "%08.3d" of 5 is padded with blanks to "
  // 005".
  if (!field.left && !(field.zero && field.precision < 0)) out.Pad(' ', pad);
  out.Put(prefix, prefixLen);
  if (!field.left && field.zero && field.precision < 0) out.Pad('0', pad);
  out.Pad('0', extraZeros);
  out.Put(body, bodyLen);
  if (field.left) out.Pad(' ', pad);
}

// Digits of an unsigned value in a base, most significant first.
size_t Digits(char* tmp, uint64_t v, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char rev[72];
  size_t n = 0;
  // Runs at least once, so 0 yields one digit. The result has no terminator; callers use the
  // returned length.
  do {
    rev[n++] = set[v % base];
    v /= base;
  } while (v);
  for (size_t i = 0; i < n; ++i) tmp[i] = rev[n - 1 - i];
  return n;
}

void EmitInteger(Out& out, Field field, bool negative, uint64_t magnitude, unsigned base, bool upper,
                 const char* basePrefix) {
  char digits[72];
  size_t n = Digits(digits, magnitude, base, upper);
  if (field.precision == 0 && magnitude == 0) n = 0;  // as printf: "%.0d" of 0 prints nothing
  // A sign flag wins over the base prefix, which is why the unsigned conversions clear plus and
  // space first.
  const char* prefix = negative ? "-" : field.plus ? "+" : field.space ? " " : basePrefix;
  Emit(out, field, prefix, digits, n, field.precision);
}

// Fixed point: sign and magnitude, `fracBits` binary places, at most 4 decimals.
void EmitFixed(Out& out, Field field, int32_t value, int fracBits) {
  int places = field.precision < 0 ? 4 : (field.precision > 4 ? 4 : field.precision);
  bool negative = value < 0;
  // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  uint64_t mag = negative ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  uint64_t whole = mag >> fracBits;
  uint64_t frac = mag & ((uint64_t(1) << fracBits) - 1);
  uint64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  // Round to the shown places; a fraction that rounds up to one carries.
  uint64_t dec = (frac * scale + (uint64_t(1) << (fracBits - 1))) >> fracBits;
  // "%.2f" of 0x1FFFF gives 100 hundredths, which becomes "2.00". With no places the scale is 1,
  // so a half or more carries straight into the whole part.
  if (dec >= scale) {
    dec -= scale;
    ++whole;
  }
  char body[48];
  size_t n = Digits(body, whole, 10, false);
  // The point is written even with no places, so 1.5 under "%.0f" prints as "2.".
  body[n++] = '.';
  if (places > 0) {
    char d[8];
    size_t dn = Digits(d, dec, 10, false);
    // Restores the leading zeros that the digit routine drops: 500 at four places becomes "0500".
    for (size_t i = dn; i < static_cast<size_t>(places); ++i) body[n++] = '0';
    std::memcpy(body + n, d, dn);
    n += dn;
  }
  field.precision = -1;  // consumed: the zero flag pads the field
  Emit(out, field, negative ? "-" : field.plus ? "+" : field.space ? " " : "", body, n);
}

}  // namespace

// The lock is recursive, so a thread holding it may call the user-count functions below. Each
// enter needs a leave on the same thread.
void DebugLockEnter() { DebugMutex().lock(); }
void DebugLockLeave() { DebugMutex().unlock(); }

void DebugLockAddUser() {
  std::lock_guard<std::recursive_mutex> guard(DebugMutex());
  ++g_debugLockUsers;
}

void DebugLockRemoveUser() {
  std::lock_guard<std::recursive_mutex> guard(DebugMutex());
  // An unpaired removal leaves the count at 0.
  if (g_debugLockUsers > 0) --g_debugLockUsers;
}

int DebugLockUsers() {
  std::lock_guard<std::recursive_mutex> guard(DebugMutex());
  return g_debugLockUsers;
}

// Returns the previous lookup so that a caller can put it back. Passing null removes the lookup,
// after which %S makes formatting fail.
DbgStringLookup DbgSetStringLookup(DbgStringLookup lookup) {
  DbgStringLookup previous = g_stringLookup;
  g_stringLookup = lookup;
  return previous;
}

// Returns the number of characters stored, not the untruncated length that snprintf would report,
// or -1 when %S is met without a lookup.
int DbgFormat(char* buffer, size_t size, const char* format, va_list args) {
  Out out{buffer, size};
  if (!format) format = "";
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    const char* start = p++;
    Field field;
    for (;; ++p) {
      if (*p == '#') field.alt = true;
      else if (*p == '-') field.left = true;
      else if (*p == '0') field.zero = true;
      else if (*p == ' ') field.space = true;
      else if (*p == '+') field.plus = true;
      else break;
    }
    while (*p >= '0' && *p <= '9') {
      // Further digits are consumed but ignored once the value reaches 100000, which keeps the
      // multiplication from overflowing.
      if (field.width < 100000) field.width = field.width * 10 + (*p - '0');
      ++p;
    }
    if (*p == '.') {
      ++p;
      // A point with no digits means precision 0, as in printf.
      field.precision = 0;
      while (*p >= '0' && *p <= '9') {
        if (field.precision < 100000) field.precision = field.precision * 10 + (*p - '0');
        ++p;
      }
    }
    char sizeMod = 0;
    // Only one size letter is taken. In "%lld" the second l becomes an unknown conversion, so the
    // text appears as written and no argument is read.
    if (*p == 'h' || *p == 'l' || *p == 'L') sizeMod = *p++;
    char conv = *p;
    // A format ending inside a field leaves p on the terminator, so the loop stops after the
    // fragment is shown.
    if (conv) ++p;

    // Integer arguments: "h" 16 bits, otherwise 32 bits. "l" reads this
    // platform's long (what a caller passes with %ld) and keeps its low 32 bits.
    auto takeSigned = [&]() -> int32_t {
      if (sizeMod == 'l' || sizeMod == 'L') return static_cast<int32_t>(va_arg(args, long));
      // Variadic calls promote short to int, so an int is fetched and then cut to 16 bits.
      int v = va_arg(args, int);
      return sizeMod == 'h' ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
    };
    auto takeUnsigned = [&]() -> uint32_t {
      if (sizeMod == 'l' || sizeMod == 'L') return static_cast<uint32_t>(va_arg(args, unsigned long));
      unsigned v = va_arg(args, unsigned);
      return sizeMod == 'h' ? static_cast<uint16_t>(v) : static_cast<uint32_t>(v);
    };

    switch (conv) {
      case 'd':
      case 'i': {
        int32_t v = takeSigned();
        uint64_t mag = v < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
        EmitInteger(out, field, v < 0, mag, 10, false, "");
        break;
      }
      case 'u':
        field.plus = field.space = false;
        EmitInteger(out, field, false, takeUnsigned(), 10, false, "");
        break;
      case 'o': {
        field.plus = field.space = false;
        uint32_t v = takeUnsigned();
        EmitInteger(out, field, false, v, 8, false, field.alt && v ? "0" : "");
        break;
      }
      case 'x':
      case 'X': {
        field.plus = field.space = false;
        uint32_t v = takeUnsigned();
        EmitInteger(out, field, false, v, 16, conv == 'X', field.alt ? (conv == 'X' ? "0X" : "0x") : "");
        break;
      }
      case 'p': {
        // Full width of this platform's pointers, upper case.
        field.plus = field.space = false;
        uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        // The precision supplies the leading zeros, 16 digits with 8-byte pointers, and no 0x is
        // added.
        if (field.precision < 0) field.precision = static_cast<int>(sizeof(void*) * 2);
        EmitInteger(out, field, false, v, 16, true, "");
        break;
      }
      case 'B': {
        field.plus = field.space = false;
        // The 0b prefix is always written, with or without the # flag.
        EmitInteger(out, field, false, takeUnsigned(), 2, false, "0b");
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        field.precision = -1;
        field.zero = false;
        Emit(out, field, "", &c, 1);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        // With a precision, no more than that many bytes are examined, so the string need not be
        // terminated within them.
        size_t n = field.precision >= 0 ? strnlen(s, static_cast<size_t>(field.precision)) : std::strlen(s);
        field.precision = -1;
        field.zero = false;
        Emit(out, field, "", s, n);
        break;
      }
      case 'b': {
        // Only the low byte counts: 0x100 prints as FALSE.
        bool v = (va_arg(args, int) & 0xFF) != 0;
        const char* s = field.alt ? (v ? "T" : "F") : (v ? "TRUE" : "FALSE");
        field.precision = -1;
        field.zero = false;
        Emit(out, field, "", s, std::strlen(s));
        break;
      }
      // Takes a 32-bit integer with 16 fraction bits, not a double: 0x18000 prints as "1.5000".
      // Doubles go through %g.
      case 'f':
      case 'q':
        EmitFixed(out, field, takeSigned(), 16);
        break;
      // The same with 8 fraction bits: 384 prints as "1.5000".
      case 'F':
      case 'Q':
        EmitFixed(out, field, takeSigned(), 8);
        break;
      case 'g':
      case 'G': {
        double v = va_arg(args, double);
        char fmt[16];
        char* f = fmt;
        *f++ = '%';
        if (field.left) *f++ = '-';
        if (field.plus) *f++ = '+';
        if (field.space) *f++ = ' ';
        if (field.alt) *f++ = '#';
        if (field.zero) *f++ = '0';
        // Rebuilds the flags for snprintf, passing the width as an argument. The precision is
        // fixed at 8, whatever the field asked for.
        std::strcpy(f, conv == 'g' ? "*.8g" : "*.8G");
        char tmp[512];
        // The width limit of 400 keeps the padded result within tmp.
        int n = std::snprintf(tmp, sizeof tmp, fmt, field.width > 400 ? 400 : field.width, v);
        if (n > 0) out.Put(tmp, static_cast<size_t>(n) < sizeof tmp ? static_cast<size_t>(n) : sizeof tmp - 1);
        break;
      }
      case 'S': {
        uint32_t v = takeUnsigned();
        const char* s = g_stringLookup ? g_stringLookup(v) : nullptr;
        // Stops the whole call, but the text before this field stays in the buffer, terminated. A
        // lookup that returns null only yields an empty string.
        if (!g_stringLookup) {
          out.Terminate();
          return -1;
        }
        if (!s) s = "";
        field.precision = -1;
        field.zero = false;
        Emit(out, field, "", s, std::strlen(s));
        break;
      }
      case 'n': {
        int* where = va_arg(args, int*);
        if (where) *where = static_cast<int>(out.Stored());
        break;
      }
      case '%':
        out.Put('%');
        break;
      default:
        // Unknown conversion: shown as written, so the mistake is visible.
        out.Put(start, static_cast<size_t>(p - start));
        break;
    }
  }
  out.Terminate();
  return static_cast<int>(out.Stored());
}

int DbgSprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = DbgFormat(buffer, size, format, args);
  va_end(args);
  return n;
}
