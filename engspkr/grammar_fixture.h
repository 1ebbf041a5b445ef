// The small world the grammar tables speak about: aircraft A spoken by its
// name (900), B by call-sign and type (910 p200 920), a typed aircraft whose
// type is in the voice, a facility (940), the types "Cessna" (930) and
// "Airbus" (931), place P "800 p9 5218 p217 5171" with its runway 27, runway
// token R for 28L ("5172 p6 5181") and frequency F for 121.5 MHz. Each
// grammar's fixture says which samples its voice has.
#pragma once

#include <string>
#include <vector>

#include "engspkr/testfixture.h"

namespace engspkr_test {

class GrammarTest : public TranslatorTest {
 protected:
  fakehost::Aircraft a{900, 0, 0};
  fakehost::Aircraft b{0, 910, 920};
  fakehost::Aircraft typed{905, 0, 925};
  fakehost::Aircraft facility{0, 940, 0};
  fakehost::Aircraft cessna{0, 0, 930};
  fakehost::Aircraft airbus{0, 0, 931};
  fakehost::Runway r27{270.0f, 0};
  fakehost::Runway r28l{280.0f, 'L'};
  fakehost::PlaceRec p{800, 0, &r27};

  RadioToken A() const { return Tok(1008, a.value()); }
  RadioToken B() const { return Tok(1008, b.value()); }
  RadioToken Typed() const { return Tok(1008, typed.value()); }
  RadioToken D() const { return Tok(1020, facility.value()); }
  RadioToken Cessna() const { return Tok(1013, cessna.value()); }
  RadioToken Airbus() const { return Tok(1013, airbus.value()); }
  RadioToken P() const { return Tok(1012, p.value()); }
  RadioToken R() const { return Tok(1014, r28l.value()); }
  RadioToken R27() const { return Tok(1014, r27.value()); }
  static RadioToken Freq() { return Tok(1006, 4860); }
  static RadioToken End(int32_t v = 0) { return Tok(1021, v); }
  static RadioToken Alt(int32_t feet) { return Tok(1000, feet); }
};

// One row of a grammar table: a token list and the entries it must give.
struct Row {
  const char* name;
  std::vector<RadioToken> tokens;
  const char* expected;
};

}  // namespace engspkr_test

#define PL "800 p9 5218 p217 5171"
#define RW "5172 p6 5181"
#define FQ "5039 p1 5040 p1 5039 p1 5043"
#define AB "910 p200 920"
