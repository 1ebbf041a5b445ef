// Component objects: interface identifiers, the component registry
// ("Application Aggregate") and sink lists.
#pragma once
#include <cstdint>
#include <vector>

using HRESULT = int32_t;
using ULONG = uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// Identifiers compare by their 16 bytes; the same pointer is equal at once.
bool IsEqualGUID(const GUID* a, const GUID* b);
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(&a, &b); }

// The library's family: for N, {NN0000NN-(7A80+N)-(11CF+N)-8348-00AA00A82B51}.
constexpr GUID QmGuid(uint8_t n) {
  return GUID{(uint32_t(n) << 24) | uint32_t(n), uint16_t(0x7A80 + n), uint16_t(0x11CF + n),
              {0x83, 0x48, 0x00, 0xAA, 0x00, 0xA8, 0x2B, 0x51}};
}

// "{0A00000A-7A8A-11D9-8348-00AA00A82B51}"
void GuidToString(const GUID* guid, char out[39]);

extern const GUID IID_IUnknown;
extern const GUID IID_IGameShell;        // 0x01
extern const GUID IID_IWinApp;           // 0x03
extern const GUID IID_IWinMessageSink;   // 0x04
extern const GUID IID_IInputDevices;     // 0x05
extern const GUID IID_IInputDevice;      // 0x06
extern const GUID IID_IDisplayDevice;    // 0x07
extern const GUID IID_IApplication;      // 0x09
extern const GUID IID_IAggregate;        // 0x0A
extern const GUID IID_IAggregateMember;  // 0x0B
extern const GUID IID_IMoviePlayer1;     // 0x5F
extern const GUID IID_IRecorder;         // 0x61
extern const GUID IID_IWinDisplayDevice; // 0x62
extern const GUID IID_IAsyncReadRequest; // 0x65
extern const GUID IID_IAsyncReadQueue;   // 0x67
extern const GUID IID_IAsyncReadCallback;// 0x6A
extern const GUID IID_IInputLibraries;   // 0x6E
extern const GUID IID_IRes;              // 0x71
extern const GUID IID_FlightSoundManager;// 0x72
extern const GUID IID_SoundObject;       // 0x73
extern const GUID IID_ISharedCacheClient;// 0x89
extern const GUID IID_ISharedCache;      // 0x8A
extern const GUID IID_IAllocator;        // 0x8B
extern const GUID IID_IInputManager;     // 0xB5
extern const GUID IID_IJoystick;         // 0xB7

// The first three operations of every component object.
struct IUnknown {
  virtual HRESULT QueryInterface(const GUID* iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Control interface of a registry member; the registry ignores the results.
struct IAggregateMember : IUnknown {
  virtual int Connect() = 0;
  virtual int PostConnect() = 0;
  virtual int Init() = 0;
  virtual int End() = 0;
  virtual int Disconnect() = 0;

 protected:
  ~IAggregateMember() = default;
};

// The usual control member of a component: answers IAggregateMember and
// IUnknown, counts its own references and has nothing to do in the phases it
// does not override. The owner frees itself in the member's Release.
class AggregateMemberBase : public IAggregateMember {
 public:
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override { return ++refs_; }
  int Connect() override { return 0; }
  int PostConnect() override { return 0; }
  int Init() override { return 0; }
  int End() override { return 0; }
  int Disconnect() override { return 0; }

 protected:
  ~AggregateMemberBase() = default;
  ULONG refs_ = 1;
};

// A dependency between two members of equal order. Kind 1: this member comes
// before the member named; any other non-zero kind: the member named comes
// first. A kind of 0 ends a list.
struct AggregateDependency {
  uint8_t kind;
  const GUID* iid;
};

struct AggregateMemberDesc {
  const GUID* iid;                    // may be null for a pure member
  const char* name;
  IUnknown* iface;                    // interface to publish, or null
  IAggregateMember* member;           // control member, or null
  int32_t order;                      // smaller orders start first
  const AggregateDependency* deps;    // or null
};

struct IAggregate : IUnknown {
  virtual HRESULT Add(const AggregateMemberDesc* descs, int count) = 0;
  virtual HRESULT Init() = 0;
  virtual HRESULT End() = 0;
  virtual ULONG Destroy() = 0;
  virtual IAggregate* Lock() = 0;
  virtual IAggregate* Unlock() = 0;
  virtual ~IAggregate() = default;
};

IAggregate* AggregateCreate(const char* name, int flag);
HRESULT AggregateAdd(IUnknown* object, const AggregateMemberDesc* descs, int count);
IAggregate* AppSetAggregate(IAggregate* aggregate);

// How many ordering passes the last Init ran (diagnostics).
int AggregateOrderingPasses(IAggregate* aggregate);

// The published interface for `iid` with one reference taken, or null.
IUnknown* AppQueryComponent(const GUID* iid);

// Typed form: T must be the interface registered under `iid`.
template <typename T>
T* AppQuery(const GUID* iid) {
  return static_cast<T*>(AppQueryComponent(iid));
}

using AggregateCallback = int (*)(void* user);
IAggregateMember* AggregateMemberCreate(void* user, void (*release)(void* user),
                                        AggregateCallback connect, AggregateCallback postConnect,
                                        AggregateCallback init, AggregateCallback end,
                                        AggregateCallback disconnect);

// Listeners of a component, in the order they were advised; each holds a reference.
struct SinkList {
  struct Entry {
    IUnknown* sink;
    uint32_t key;
  };
  std::vector<Entry> entries;
};

int SinkListAdvise(SinkList* list, IUnknown* sink, void** cookie);
int SinkListUnadvise(SinkList* list, IUnknown* sink);
IUnknown* SinkListFirst(SinkList* list, int* cursor);
IUnknown* SinkListNext(SinkList* list, int* cursor);
