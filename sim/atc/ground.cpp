#include "atc/ground.h"

void GroundImpatience(GroundClient* g, int32_t n) {
  RadioRequestState* r = &g->request;
  const int32_t c = g->waitCounter + n;
  if (c >= 7 && !(r->pending & kGroundStandBy)) {
    AiRadioRequest(r, kGroundStandBy);
    g->waitCounter = 7;
  } else if (c < 15 || (r->pending & kGroundPatience)) {
    if (c <= 30) {
      g->waitCounter = static_cast<uint8_t>(c);
    } else {
      AiRadioRequest(r, kGroundGiveUp);
      g->waitCounter = 31;
    }
  } else {
    AiRadioRequest(r, kGroundPatience);
    g->waitCounter = 15;
  }
}
