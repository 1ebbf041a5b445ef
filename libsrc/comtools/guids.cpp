/*
 * Compares and formats GUIDs and defines the interface identifiers that components are looked up
 * by. Apart from IID_IUnknown, which has the standard COM value, they are built by QmGuid from one
 * number each. The numbers must stay distinct, because identifiers are compared by content and not
 * by address.
 */
#include "comtools/comtools.h"

#include <cstdio>
#include <cstring>

bool IsEqualGUID(const GUID* a, const GUID* b) {
  // Also makes two null pointers equal; a single null is unequal to everything else.
  if (a == b) return true;
  if (!a || !b) return false;
  return a->Data1 == b->Data1 && a->Data2 == b->Data2 && a->Data3 == b->Data3 &&
         std::memcmp(a->Data4, b->Data4, sizeof a->Data4) == 0;
}

void GuidToString(const GUID* g, char out[39]) {
  // Data1 is cast because %X expects an unsigned int; the narrower fields are promoted when
  // passed.
  std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g->Data1), g->Data2, g->Data3, g->Data4[0], g->Data4[1],
                g->Data4[2], g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6], g->Data4[7]);
}

const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IID_IGameShell = QmGuid(0x01);
const GUID IID_IWinApp = QmGuid(0x03);
const GUID IID_IWinMessageSink = QmGuid(0x04);
const GUID IID_IInputDevices = QmGuid(0x05);
const GUID IID_IInputDevice = QmGuid(0x06);
const GUID IID_IDisplayDevice = QmGuid(0x07);
const GUID IID_IApplication = QmGuid(0x09);
const GUID IID_IAggregate = QmGuid(0x0A);
const GUID IID_IAggregateMember = QmGuid(0x0B);
const GUID IID_IMoviePlayer1 = QmGuid(0x5F);
const GUID IID_IRecorder = QmGuid(0x61);
const GUID IID_IWinDisplayDevice = QmGuid(0x62);
const GUID IID_IAsyncReadRequest = QmGuid(0x65);
const GUID IID_IAsyncReadQueue = QmGuid(0x67);
const GUID IID_IAsyncReadCallback = QmGuid(0x6A);
const GUID IID_IInputLibraries = QmGuid(0x6E);
const GUID IID_IRes = QmGuid(0x71);
const GUID IID_FlightSoundManager = QmGuid(0x72);
const GUID IID_SoundObject = QmGuid(0x73);
const GUID IID_ISharedCacheClient = QmGuid(0x89);
const GUID IID_ISharedCache = QmGuid(0x8A);
const GUID IID_IAllocator = QmGuid(0x8B);
const GUID IID_IInputManager = QmGuid(0xB5);
const GUID IID_IJoystick = QmGuid(0xB7);
