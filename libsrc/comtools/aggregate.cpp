// The component registry: publishes interfaces by identifier and connects,
// initialises, ends and disconnects its members in dependency order.
#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "comtools/comtools.h"

namespace {

// Far more passes than a consistent set of constraints should need; it only stops the swapping
// when constraints contradict each other.
constexpr int kMaxOrderingPasses = 1000;

enum : uint32_t { kConnecting = 1, kInitialised = 2, kDisconnecting = 4, kEnded = 8 };

struct MemberEntry {
  const GUID* iid;
  int32_t order;
  IAggregateMember* member;  // one reference held
  std::string name;
};

class Aggregate final : public IAggregate {
 public:
  explicit Aggregate(const char* name) : name_(name ? name : "") { interfaces_.reserve(101); }

  // The registry answers for itself first, then for the first published entry that matches. The
  // reference is taken on the registry and not on the object found, so holding a component keeps
  // the registry alive.
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    *out = nullptr;
    if (IsEqualGUID(iid, &IID_IAggregate) || IsEqualGUID(iid, &IID_IUnknown)) {
      *out = static_cast<IAggregate*>(this);
    } else {
      for (auto& entry : interfaces_) {
        if (IsEqualGUID(entry.first, iid)) {
          *out = entry.second;
          break;
        }
      }
    }
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  // Every thread that looks a component up counts on the registry (the
  // movie's decode thread queries the display each frame while the main
  // thread does the same), so the counts are atomic.
  ULONG AddRef() override {
    if (lockCount_) return static_cast<ULONG>(++lockedRefs_);
    return static_cast<ULONG>(++refs_);
  }

  ULONG Release() override {
    // References taken while locked (members looking each other up during
    // Connect) are kept apart, so they never keep the registry alive.
    if (lockCount_) return static_cast<ULONG>(--lockedRefs_);
    // The result of the one atomic decrement is kept, so only a single thread can see the count
    // reach zero and go on to the teardown.
    const int32_t left = --refs_;
    if (left > 0) return static_cast<ULONG>(left);
    interfaces_.clear();
    while (!members_.empty()) {
      // The entry is off the list before its member's code runs, and members are let go from last
      // to first.
      MemberEntry entry = std::move(members_.back());
      members_.pop_back();
      if (entry.member) entry.member->Release();
    }
    delete this;
    return 0;
  }

  // Takes descriptors in turn and stops at an interface without an identifier; those before it
  // stay added. The first interface published under an identifier wins, but a later duplicate's
  // control member is still added.
  HRESULT Add(const AggregateMemberDesc* descs, int count) override {
    for (int i = 0; i < count; ++i) {
      const AggregateMemberDesc& d = descs[i];
      if (d.iface) {
        if (!d.iid) return E_FAIL;
        bool present = std::any_of(interfaces_.begin(), interfaces_.end(),
                                   [&](auto& e) { return IsEqualGUID(e.first, d.iid); });
        if (!present) interfaces_.emplace_back(d.iid, d.iface);
      }
      if (d.member) {
        d.member->AddRef();
        // A member without an identifier is filed under IID_IUnknown. The reference taken above is
        // given back when the registry is torn down.
        members_.push_back({d.iid ? d.iid : &IID_IUnknown, d.order, d.member, d.name ? d.name : ""});
        if (d.iid && d.deps) {
          // Pairs are stored as (earlier, later). If A names B with kind 1 the pair is (A, B);
          // with another non-zero kind it is (B, A).
          for (const AggregateDependency* dep = d.deps; dep->kind != 0; ++dep) {
            if (dep->kind == 1)
              constraints_.emplace_back(d.iid, dep->iid);
            else
              constraints_.emplace_back(dep->iid, d.iid);
          }
        }
      }
    }
    return S_OK;
  }

  // Fixes the order, then runs the phases one after another, so each member has had its Connect
  // before the first PostConnect, and each PostConnect comes before the first Init.
  HRESULT Init() override {
    // Stable, so members of equal order keep the sequence in which they were added unless a
    // constraint moves them.
    std::stable_sort(members_.begin(), members_.end(),
                     [](const MemberEntry& a, const MemberEntry& b) { return a.order < b.order; });
    ApplyConstraints();
    flags_ |= kConnecting;
    Lock();
    ForEach(false, [](IAggregateMember* m) { m->Connect(); });
    Unlock();
    flags_ &= ~kConnecting;
    ForEach(false, [](IAggregateMember* m) { m->PostConnect(); });
    ForEach(false, [](IAggregateMember* m) { m->Init(); });
    flags_ |= kInitialised;
    return S_OK;
  }

  // Goes through the members backwards, so those started last are ended first, and Disconnect
  // begins only after the whole End pass. The members stay listed; their references are dropped
  // when the registry goes.
  HRESULT End() override {
    if (!members_.empty()) {
      ForEach(true, [](IAggregateMember* m) { m->End(); });
      flags_ |= kDisconnecting;
      Lock();
      ForEach(true, [](IAggregateMember* m) { m->Disconnect(); });
      Unlock();
      flags_ &= ~kDisconnecting;
    }
    flags_ |= kEnded;
    return S_OK;
  }

  // Forces the count to 1 so that Release frees the registry whatever references are outstanding;
  // pointers still held to it are dead afterwards. The return value is the count found before.
  ULONG Destroy() override {
    ULONG had = static_cast<ULONG>(refs_);
    refs_ = 1;
    // With a lock still counted, Release would only lower the separate locked count and free
    // nothing.
    lockCount_ = 0;
    Release();
    return had;
  }

  IAggregate* Lock() override {
    ++lockCount_;
    return this;
  }

  IAggregate* Unlock() override {
    // An unmatched Unlock is ignored, so the count cannot go below zero.
    if (lockCount_ > 0) --lockCount_;
    return this;
  }

 private:
  int LastIndexOf(const GUID* iid) const {
    for (int i = static_cast<int>(members_.size()) - 1; i >= 0; --i)
      if (IsEqualGUID(members_[i].iid, iid)) return i;
    return -1;
  }

  // Swaps pairs that stand the wrong way round until a pass changes nothing;
  // contradicting constraints would swap for ever, so the passes are capped.
  void ApplyConstraints() {
    if (constraints_.empty()) return;
    for (int pass = 0; pass < kMaxOrderingPasses; ++pass) {
      bool swapped = false;
      for (auto& [first, second] : constraints_) {
        int a = LastIndexOf(first);
        int b = LastIndexOf(second);
        // A constraint that names an identifier no member has is skipped.
        if (a < 0 || b < 0) continue;
        // The order number outranks constraints: swapping across different orders would undo the
        // sort.
        if (members_[a].order != members_[b].order) continue;
        // With members X, B, A of equal order and the pair (A, B), a is 2 and b is 1, so they swap
        // to X, A, B. A swap can upset another pair, so passes repeat until one makes no change;
        // here that is the second.
        if (b < a) {
          std::swap(members_[a], members_[b]);
          swapped = true;
        }
      }
      ++passesRun_;
      if (!swapped) break;
    }
  }

  template <typename Fn>
  void ForEach(bool reverse, Fn fn) {
    // The count is fixed at the start and members are reached by index, so one added during a
    // phase is not visited in that pass and a growing vector does no harm to the loop.
    const int n = static_cast<int>(members_.size());
    for (int k = 0; k < n; ++k) {
      int i = reverse ? n - 1 - k : k;
      void* p = nullptr;
      // A member that does not answer for the control interface is left out of the phase.
      if (members_[i].member->QueryInterface(&IID_IAggregateMember, &p) != S_OK || !p) continue;
      auto* control = static_cast<IAggregateMember*>(p);
      fn(control);
      control->Release();
    }
  }

 public:
  int passesRun_ = 0;  // read by tests through AggregateOrderingPasses

 private:
  std::atomic<int32_t> refs_ = 1;
  std::atomic<int32_t> lockCount_ = 0;
  std::atomic<int32_t> lockedRefs_ = 0;
  uint32_t flags_ = 0;
  // Plain pointers without a reference: a published object has to outlive its entry here.
  std::vector<std::pair<const GUID*, IUnknown*>> interfaces_;
  std::vector<MemberEntry> members_;
  std::vector<std::pair<const GUID*, const GUID*>> constraints_;
  std::string name_;
};

IAggregate* g_aggregate = nullptr;

// Turns a set of plain callbacks into a registry member. The release callback gets the user
// pointer once, when the last reference goes, just before the member is deleted.
class GenericMember final : public IAggregateMember {
 public:
  GenericMember(void* user, void (*release)(void*), AggregateCallback connect,
                AggregateCallback postConnect, AggregateCallback init, AggregateCallback end,
                AggregateCallback disconnect)
      : user_(user), release_(release), connect_(connect), postConnect_(postConnect), init_(init),
        end_(end), disconnect_(disconnect) {}

  HRESULT QueryInterface(const GUID* iid, void** out) override {
    if (IsEqualGUID(iid, &IID_IAggregateMember) || IsEqualGUID(iid, &IID_IUnknown)) {
      *out = static_cast<IAggregateMember*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    if (--refs_ > 0) return static_cast<ULONG>(refs_);
    if (release_) release_(user_);
    delete this;
    return 0;
  }
  int Connect() override { return Call(connect_); }
  int PostConnect() override { return Call(postConnect_); }
  int Init() override { return Call(init_); }
  int End() override { return Call(end_); }
  int Disconnect() override { return Call(disconnect_); }

 private:
  // A phase without a callback counts as done and gives 0.
  int Call(AggregateCallback fn) { return fn ? fn(user_) : 0; }

  int32_t refs_ = 1;
  void* user_;
  void (*release_)(void*);
  AggregateCallback connect_, postConnect_, init_, end_, disconnect_;
};

}  // namespace

HRESULT AggregateMemberBase::QueryInterface(const GUID* iid, void** out) {
  *out = nullptr;
  if (!IsEqualGUID(iid, &IID_IAggregateMember) && !IsEqualGUID(iid, &IID_IUnknown))
    return E_NOINTERFACE;
  *out = static_cast<IAggregateMember*>(this);
  AddRef();
  return S_OK;
}

IAggregate* AggregateCreate(const char* name, int /*flag*/) { return new Aggregate(name); }

// Accepts an arbitrary component and asks it for the registry interface; S_FALSE means there was
// no object or it is not a registry. The reference from the query is given back after the add.
HRESULT AggregateAdd(IUnknown* object, const AggregateMemberDesc* descs, int count) {
  if (!object) return S_FALSE;
  void* p = nullptr;
  if (object->QueryInterface(&IID_IAggregate, &p) != S_OK || !p) return S_FALSE;
  auto* aggregate = static_cast<IAggregate*>(p);
  HRESULT hr = aggregate->Add(descs, count);
  aggregate->Release();
  return hr;
}

// Stores the pointer without taking a reference, so it has to be replaced or set to null before
// the registry is destroyed.
IAggregate* AppSetAggregate(IAggregate* aggregate) {
  g_aggregate = aggregate;
  return aggregate;
}

// Gives null both when no registry is set and when nothing is published under the identifier. A
// non-null result carries a reference that the caller must release.
IUnknown* AppQueryComponent(const GUID* iid) {
  if (!g_aggregate) return nullptr;
  void* p = nullptr;
  if (g_aggregate->QueryInterface(iid, &p) != S_OK) return nullptr;
  return static_cast<IUnknown*>(p);
}

int AggregateOrderingPasses(IAggregate* aggregate) {
  // The cast is unchecked, so the pointer must come from AggregateCreate.
  return static_cast<Aggregate*>(aggregate)->passesRun_;
}

IAggregateMember* AggregateMemberCreate(void* user, void (*release)(void*),
                                        AggregateCallback connect, AggregateCallback postConnect,
                                        AggregateCallback init, AggregateCallback end,
                                        AggregateCallback disconnect) {
  return new GenericMember(user, release, connect, postConnect, init, end, disconnect);
}
