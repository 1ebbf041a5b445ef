/*
 * Drives the GUID helpers, the component registry and the sink lists through their public calls. A
 * registry test creates an aggregate, publishes it with AppSetAggregate where lookups by
 * identifier are needed, adds descriptors, and ends with Destroy, whose result several tests
 * compare with the expected reference count. Members are built over Probe objects whose callbacks
 * append to one Journal, so the order of the phases can be read back from a single list. Probes,
 * journals and services live on the test's stack and have to outlast the aggregate that points at
 * them.
 */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comtools/comtools.h"

namespace {

TEST(Guids, FamilyFollowsTheNumber) {
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters; the 39th is the terminator.
  char text[39];
  GuidToString(&IID_IAggregate, text);
  // The number n shows up in the first and last byte of Data1, and the later fields move with it:
  // both expected texts fit Data2 = 0x7A80 + n and Data3 = 0x11CF + n. For n = 0x0A that gives
  // 7A8A and 11D9, for n = 0xB5 it gives 7B35 and 1284.
  EXPECT_STREQ(text, "{0A00000A-7A8A-11D9-8348-00AA00A82B51}");
  GuidToString(&IID_IInputManager, text);
  EXPECT_STREQ(text, "{B50000B5-7B35-1284-8348-00AA00A82B51}");
  const GUID copy = IID_IRecorder;
  // The copy has another address, so the shortcut for equal pointers cannot answer and the fields
  // are really compared.
  EXPECT_TRUE(IsEqualGUID(&copy, &IID_IRecorder));
  EXPECT_FALSE(IsEqualGUID(&IID_IRecorder, &IID_IWinDisplayDevice));
}

// A member that records every phase call into a shared journal.
struct Journal {
  std::vector<std::string> lines;
};

// Passed as the user pointer of a member's callbacks; the release callback writes to it, so it
// must still exist when Destroy runs.
struct Probe {
  Journal* journal;
  std::string name;
  bool released = false;
};

int Log(Probe* p, const char* phase) {
  p->journal->lines.push_back(p->name + ":" + phase);
  return 0;
}

// The lambdas capture nothing; the probe reaches them only through u. The first one is no phase:
// it marks the moment the member lets go of its user pointer.
IAggregateMember* MakeMember(Probe* p) {
  return AggregateMemberCreate(
      p, [](void* u) { static_cast<Probe*>(u)->released = true; },
      [](void* u) { return Log(static_cast<Probe*>(u), "connect"); },
      [](void* u) { return Log(static_cast<Probe*>(u), "post"); },
      [](void* u) { return Log(static_cast<Probe*>(u), "init"); },
      [](void* u) { return Log(static_cast<Probe*>(u), "end"); },
      [](void* u) { return Log(static_cast<Probe*>(u), "disconnect"); });
}

// Matches by suffix and cuts the phase with its colon: "a:init" asked for "init" keeps 6 - 4 - 1 =
// 1 character, "a". Since "disconnect" also ends in "connect", the connect list has to be taken
// before End() is called.
std::vector<std::string> Phase(const Journal& j, const std::string& phase) {
  std::vector<std::string> out;
  for (auto& l : j.lines)
    if (l.size() > phase.size() && l.substr(l.size() - phase.size()) == phase)
      out.push_back(l.substr(0, l.size() - phase.size() - 1));
  return out;
}

class Registry : public ::testing::Test {
 protected:
  // The published pointer is global; clearing it keeps a destroyed aggregate from being found by
  // the next test.
  void TearDown() override { AppSetAggregate(nullptr); }
};

TEST_F(Registry, QueryBeforePublishingOrForUnknownIdGivesNull) {
  AppSetAggregate(nullptr);
  EXPECT_EQ(AppQueryComponent(&IID_IWinApp), nullptr);
  IAggregate* agg = AggregateCreate("Application Aggregate", 1);
  AppSetAggregate(agg);
  EXPECT_EQ(AppQueryComponent(&IID_IWinApp), nullptr);
  IUnknown* self = AppQueryComponent(&IID_IAggregate);
  EXPECT_EQ(self, static_cast<IUnknown*>(agg));
  // A lookup hands out a counted reference. Without this release Destroy would return 2 instead of
  // 1.
  self->Release();
  EXPECT_EQ(agg->Destroy(), 1u);
}

TEST_F(Registry, OrdersByOrderThenDependencies) {
  Journal j;
  Probe a{&j, "a"}, b{&j, "b"}, c{&j, "c"}, d{&j, "d"};
  static const GUID idA = QmGuid(0x70), idB = QmGuid(0x6F), idC = QmGuid(0x66);
  // b must follow a (kind 2 on a), c is of a lower order, d depends on an
  // identifier nobody has.
  const AggregateDependency afterA[] = {{2, &idA}, {0, nullptr}};
  static const GUID nobody = QmGuid(0x19);
  const AggregateDependency ghost[] = {{1, &nobody}, {0, nullptr}};
  IAggregateMember* ma = MakeMember(&a);
  IAggregateMember* mb = MakeMember(&b);
  IAggregateMember* mc = MakeMember(&c);
  IAggregateMember* md = MakeMember(&d);
  // The listing order breaks every expected rule on purpose: b stands before a, and c with the
  // lowest order stands last, so only real sorting can pass.
  AggregateMemberDesc descs[] = {
      {&idB, "b", nullptr, mb, 4096, afterA},
      {&idA, "a", nullptr, ma, 4096, nullptr},
      {nullptr, "d", nullptr, md, 4096, ghost},
      {&idC, "c", nullptr, mc, 0, nullptr},
  };
  IAggregate* agg = AggregateCreate("Application Aggregate", 1);
  ASSERT_EQ(AggregateAdd(agg, descs, 4), S_OK);
  for (auto* m : {ma, mb, mc, md}) m->Release();  // the registry holds its own
  agg->Init();
  auto connect = Phase(j, "connect");
  ASSERT_EQ(connect.size(), 4u);
  EXPECT_EQ(connect[0], "c");
  // Yields vector iterators, which compare by position. Where d lands among the members of order
  // 4096 is left open.
  auto pos = [&](const std::string& n) { return std::find(connect.begin(), connect.end(), n); };
  EXPECT_LT(pos("a"), pos("b"));
  EXPECT_EQ(Phase(j, "post"), connect);
  EXPECT_EQ(Phase(j, "init"), connect);
  agg->End();
  auto end = Phase(j, "end");
  // Shutdown phases run in the exact reverse of the startup order.
  EXPECT_EQ(end, std::vector<std::string>(connect.rbegin(), connect.rend()));
  EXPECT_EQ(Phase(j, "disconnect"), end);
  // End() runs phases only; the members are let go by Destroy().
  EXPECT_FALSE(a.released);
  agg->Destroy();
  EXPECT_TRUE(a.released && b.released && c.released && d.released);
}

// Each member demands to stand before the other, so no order can satisfy both. The sorting has to
// give up at 1000 passes and still initialise both members.
TEST_F(Registry, ContradictingConstraintsStopAfterAThousandPasses) {
  Journal j;
  Probe a{&j, "a"}, b{&j, "b"};
  static const GUID idA = QmGuid(0x70), idB = QmGuid(0x6F);
  const AggregateDependency beforeB[] = {{1, &idB}, {0, nullptr}};
  const AggregateDependency beforeA[] = {{1, &idA}, {0, nullptr}};
  IAggregateMember* ma = MakeMember(&a);
  IAggregateMember* mb = MakeMember(&b);
  AggregateMemberDesc descs[] = {{&idA, "a", nullptr, ma, 7, beforeB},
                                 {&idB, "b", nullptr, mb, 7, beforeA}};
  IAggregate* agg = AggregateCreate("Application Aggregate", 1);
  agg->Add(descs, 2);
  ma->Release();
  mb->Release();
  agg->Init();
  EXPECT_EQ(AggregateOrderingPasses(agg), 1000);
  EXPECT_EQ(Phase(j, "init").size(), 2u);
  agg->Destroy();
}

// Its count is fixed, so it can sit on the stack and be released any number of times without being
// deleted.
struct Service : IUnknown {
  HRESULT QueryInterface(const GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

TEST_F(Registry, InterfacesPublishFirstComeAndNeedAnIdentifier) {
  Service first, second, third;
  IAggregate* agg = AggregateCreate("Application Aggregate", 1);
  AppSetAggregate(agg);
  AggregateMemberDesc descs[] = {{&IID_IWinApp, "IID_IWinApp", &first, nullptr, 1, nullptr},
                                 {&IID_IWinApp, "again", &second, nullptr, 1, nullptr},
                                 {nullptr, "broken", &third, nullptr, 1, nullptr},
                                 {&IID_IApplication, "after", &third, nullptr, 1, nullptr}};
  // The repeated identifier is tolerated and the first object stays published. The third entry has
  // neither identifier nor member, which fails the call, and the entry after it is not added.
  EXPECT_EQ(agg->Add(descs, 4), E_FAIL);
  IUnknown* got = AppQueryComponent(&IID_IWinApp);
  EXPECT_EQ(got, &first);
  agg->Release();  // the reference was counted on the registry, whose member it is
  EXPECT_EQ(AppQueryComponent(&IID_IApplication), nullptr);
  EXPECT_EQ(agg->Destroy(), 1u);
}

TEST_F(Registry, ReferencesTakenWhileLockedDoNotKeepItAliveAndDestroyReturnsTheCount) {
  IAggregate* agg = AggregateCreate("Application Aggregate", 1);
  agg->AddRef();
  agg->AddRef();
  agg->Lock();
  agg->AddRef();  // counted apart while locked
  agg->Unlock();
  // One reference from creation and two from AddRef make 3; the one taken under the lock is not in
  // the sum.
  EXPECT_EQ(agg->Destroy(), 3u);
}

// A worker thread (the movie's decoder) looks the display up every frame
// while the main thread does the same: no reference may be lost.
TEST_F(Registry, ThreadsLookingComponentsUpKeepTheCountWhole) {
  Service display;
  IAggregate* agg = AggregateCreate("Application Aggregate", 1);
  AppSetAggregate(agg);
  AggregateMemberDesc desc{&IID_IDisplayDevice, "IID_IDisplayDevice", &display, nullptr, 1, nullptr};
  ASSERT_EQ(agg->Add(&desc, 1), S_OK);
  // Four threads make 20000 lookups each, every success paired with one release. A single lost
  // update among those 80000 pairs would leave a count other than 1.
  auto lookUps = [agg] {
    for (int i = 0; i < 20000; ++i) {
      IUnknown* got = AppQueryComponent(&IID_IDisplayDevice);
      if (got) agg->Release();  // counted on the registry
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(lookUps);
  lookUps();
  for (auto& t : threads) t.join();
  EXPECT_EQ(agg->Destroy(), 1u);
}

TEST(SinkLists, AdviseOnceVisitInOrderUnadviseKnownOnly) {
  // Starts at 1 for the test's own reference, so 2 means that the list holds exactly one more.
  struct Counted : IUnknown {
    int refs = 1;
    HRESULT QueryInterface(const GUID*, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
  } s1, s2, s3;
  SinkList list;
  void* cookie = nullptr;
  EXPECT_EQ(SinkListAdvise(&list, &s1, &cookie), 1);
  EXPECT_EQ(cookie, &s1);
  EXPECT_EQ(SinkListAdvise(&list, &s2, &cookie), 1);
  // A sink already listed is refused without another AddRef, hence the count of 2 below.
  EXPECT_EQ(SinkListAdvise(&list, &s1, &cookie), 0);
  EXPECT_EQ(s1.refs, 2);
  int cursor = -1;
  EXPECT_EQ(SinkListFirst(&list, &cursor), &s1);
  EXPECT_EQ(SinkListNext(&list, &cursor), &s2);
  EXPECT_EQ(SinkListNext(&list, &cursor), nullptr);
  EXPECT_EQ(SinkListUnadvise(&list, &s3), 0);
  EXPECT_EQ(SinkListUnadvise(&list, &s1), 1);
  EXPECT_EQ(s1.refs, 1);
  // Removing s1 moved s2 down to index 0, where a fresh walk starts.
  EXPECT_EQ(SinkListFirst(&list, &cursor), &s2);
  SinkListUnadvise(&list, &s2);
  EXPECT_EQ(SinkListFirst(&list, &cursor), nullptr);
}

}  // namespace
