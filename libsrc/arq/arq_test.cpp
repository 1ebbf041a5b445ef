// The read queue: priority order, running requests in the caller's thread,
// kills, suspension, the bound on waiting requests, and stream reads whose
// results say what really happened.
#include "arq/arq.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arq/arqint.h"
#include "platform/thread.h"

namespace {

// Upper bound for waits that should succeed; a passing test goes on as soon as the event or
// condition holds, so a generous value costs no time.
constexpr uint32_t kLong = 10000;

// State() is not part of the interface, so the pointer is cast down without a check; it must
// really point to an ArqRequest.
int StateOf(IAsyncReadRequest* r) { return static_cast<ArqRequest*>(r)->State(); }

// Spins until `ready` holds, at most `ms` of real time.
template <typename F>
bool Within(uint32_t ms, F ready) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the clock, so even a limit of 0 checks it once.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Records which tag ran (words[0]) on which thread, and kills.
class Recorder final : public IAsyncReadRequester {
 public:
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, &IID_IAsyncReadCallback) && !IsEqualGUID(iid, &IID_IUnknown)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  // Counts without deleting, because the fixture owns the recorder as a member; the count only has
  // to be back at its starting 1 in TearDown.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // Runs on the worker or on the test's own thread, so the logs are written under the lock. The
  // size is compared for equality after the push: an expected value of 0 never sets the event, and
  // a test must set expected before its requests can run.
  HRESULT Fulfill(const ArqRequestDesc* request, ArqResult* result) override {
    std::lock_guard<std::mutex> guard(lock);
    ran.push_back(static_cast<int>(request->words[0]));
    threads.push_back(std::this_thread::get_id());
    priorities.push_back(platform::ThreadGetPriority());
    result->count = static_cast<int64_t>(request->words[1]);
    if (ran.size() == expected) done.Set();
    return answer;
  }
  // A result of 0 lets ArqRequest::Kill return 0; a non-zero one would become E_FAIL there.
  int Kill(const ArqRequestDesc* request, int reason) override {
    std::lock_guard<std::mutex> guard(lock);
    killed.push_back(static_cast<int>(request->words[0]));
    reasons.push_back(reason);
    return 0;
  }
  // Returns a copy, so a test can compare it without holding the lock.
  std::vector<int> Ran() {
    std::lock_guard<std::mutex> guard(lock);
    return ran;
  }

  std::atomic<ULONG> refs{1};
  std::mutex lock;
  std::vector<int> ran, killed, reasons, priorities;
  std::vector<std::thread::id> threads;
  size_t expected = 0;
  HRESULT answer = 0;
  platform::Event done{true};
};

class ArqTest : public ::testing::Test {
 protected:
  // The create call returns only a code, so the queue is looked up in the registry by its
  // identifier. Init then takes the registered members through their start phases.
  void SetUp() override {
    registry_ = AggregateCreate("test", 1);
    ASSERT_EQ(CreateAsyncReadQueue(registry_), 0);
    void* p = nullptr;
    ASSERT_EQ(registry_->QueryInterface(&IID_IAsyncReadQueue, &p), S_OK);
    queue_ = static_cast<IAsyncReadQueue*>(p);
    queue_->Release();  // the registry keeps it
    registry_->Init();
  }
  // Destroy tears the registry down whatever references are left. The recorder outlives it as a
  // fixture member, so its count can still be read: 1 means the references taken by requests have
  // come back.
  void TearDown() override {
    registry_->End();
    registry_->Destroy();
    EXPECT_EQ(rec_.refs.load(), 1u) << "every request released its requester";
  }
  // With keep true the caller gets a handle and must release it. With keep false the queue is
  // given a null out pointer and there is nothing to release.
  IAsyncReadRequest* Queue(int tag, int32_t priority, bool keep = true) {
    ArqRequestDesc d;
    d.requester = &rec_;
    d.priority = priority;
    d.words[0] = static_cast<uintptr_t>(tag);
    IAsyncReadRequest* out = nullptr;
    EXPECT_EQ(queue_->QueueRequest(&d, keep ? &out : nullptr), 0);
    return out;
  }

  IAggregate* registry_ = nullptr;
  IAsyncReadQueue* queue_ = nullptr;
  Recorder rec_;
};

// Tags 1 to 4 get priorities 5, 1, 5, 3. Tag 2 goes in ahead of 1, tag 3 behind 1 as an equal, and
// tag 4 between 2 and 1, which gives 2, 4, 1, 3.
TEST_F(ArqTest, RequestsRunInPriorityOrderFirstComeFirstServed) {
  // Without the suspension the worker could take tag 1 before tag 2 has arrived, and the order
  // would depend on timing.
  ASSERT_EQ(queue_->Suspend(), 0);
  EXPECT_TRUE(ArqWorkerSuspended(queue_));
  rec_.expected = 4;
  std::vector<IAsyncReadRequest*> r = {Queue(1, 5), Queue(2, 1), Queue(3, 5), Queue(4, 3)};
  EXPECT_EQ(ArqWaitingCount(queue_), 4);
  EXPECT_TRUE(rec_.Ran().empty()) << "nothing runs while suspended";
  EXPECT_EQ(queue_->Resume(), 0);
  ASSERT_TRUE(rec_.done.Wait(kLong));
  EXPECT_EQ(rec_.Ran(), (std::vector<int>{2, 4, 1, 3}));
  for (IAsyncReadRequest* q : r) {
    EXPECT_TRUE(Within(kLong, [&] { return q->IsDone(); }));  // its state follows the requester's return
    ArqResult res;
    EXPECT_EQ(q->GetResult(&res), 0);
    EXPECT_EQ(res.status, 0) << "normal completion is no error";
    q->Release();
  }
  EXPECT_NE(rec_.threads[0], std::this_thread::get_id()) << "the worker ran them";
}

// The limit is inclusive: a head of priority 3 is not above 3 and is taken, while the head of
// priority 7 stops the run and stays in the list.
TEST_F(ArqTest, FulfillUpToRunsInCallersThreadAndLeavesTheRest) {
  queue_->Suspend();
  IAsyncReadRequest* a = Queue(1, 1);
  IAsyncReadRequest* b = Queue(3, 3);
  IAsyncReadRequest* c = Queue(7, 7);
  EXPECT_EQ(queue_->ArqFulfillUpTo(3), 0);
  EXPECT_EQ(rec_.Ran(), (std::vector<int>{1, 3}));
  EXPECT_EQ(rec_.threads[0], std::this_thread::get_id());
  EXPECT_EQ(rec_.threads[1], std::this_thread::get_id());
  EXPECT_TRUE(a->IsDone());
  EXPECT_TRUE(b->IsDone());
  EXPECT_EQ(ArqWaitingCount(queue_), 1);
  ArqResult res;
  EXPECT_EQ(c->GetResult(&res), 1) << "not run yet";
  EXPECT_TRUE(ArqWorkerSuspended(queue_)) << "still held by the outer Suspend";
  // Draining needs no Resume: the last request is run although the worker is still held.
  EXPECT_EQ(queue_->FulfillAll(), 0);
  EXPECT_TRUE(c->IsDone());
  EXPECT_EQ(queue_->Resume(), 0);
  a->Release();
  b->Release();
  c->Release();
}

// Takes one request down the killed path and the other down the done path, then checks that a
// second Kill or Fulfill does not reach the requester again.
TEST_F(ArqTest, KillWaitingDoneAndTwice) {
  queue_->Suspend();
  IAsyncReadRequest* a = Queue(1, 1);
  IAsyncReadRequest* b = Queue(2, 2);
  EXPECT_EQ(StateOf(a), kArqPending) << "a queued request is pending";
  ArqResult res;
  EXPECT_EQ(a->GetResult(&res), 1);
  EXPECT_EQ(a->Kill(9), 0);
  EXPECT_EQ(StateOf(a), kArqKilled);
  EXPECT_EQ(ArqWaitingCount(queue_), 1) << "a killed request leaves the queue";
  EXPECT_EQ(a->Kill(9), 0) << "killing twice";
  EXPECT_EQ(a->GetResult(&res), 0);
  // Kill writes this 1 into the result, so a killed request has a result to read although IsDone
  // stays false.
  EXPECT_EQ(res.status, 1);
  EXPECT_FALSE(a->IsDone());
  EXPECT_EQ(a->Fulfill(), E_FAIL);
  EXPECT_EQ(b->Fulfill(), 0);  // run by the caller directly
  EXPECT_EQ(StateOf(b), kArqDone);
  EXPECT_EQ(b->Kill(9), E_FAIL) << "a done request cannot be killed";
  EXPECT_EQ(b->Fulfill(), 0) << "a done request is not run again";
  // Two Kill calls on the first request and one on the finished second leave a single entry,
  // because the requester is told only on leaving the new or pending state.
  EXPECT_EQ(rec_.killed, (std::vector<int>{1}));
  EXPECT_EQ(rec_.reasons, (std::vector<int>{9}));
  EXPECT_EQ(rec_.Ran(), (std::vector<int>{2}));
  EXPECT_EQ(ArqWaitingCount(queue_), 0);
  queue_->Resume();
  a->Release();
  b->Release();
}

// The kills follow list order, so tag 2 with priority 2 comes before tag 1 with priority 4. Both
// carry the reason 1 that CancelAll passes.
TEST_F(ArqTest, CancelAllKillsEveryWaitingRequest) {
  queue_->Suspend();
  Queue(1, 4, false);
  Queue(2, 2, false);
  EXPECT_EQ(queue_->CancelAll(), 0);
  EXPECT_EQ(rec_.killed, (std::vector<int>{2, 1}));
  EXPECT_EQ(rec_.reasons, (std::vector<int>{1, 1}));
  EXPECT_EQ(ArqWaitingCount(queue_), 0);
  EXPECT_TRUE(rec_.Ran().empty());
  queue_->Resume();
}

// With two suspensions open, the first Resume gives S_FALSE and leaves the worker held; the second
// gives 0 and lets the request run. A Resume without a Suspend is refused.
TEST_F(ArqTest, NestedSuspendNeedsAsManyResumes) {
  EXPECT_EQ(queue_->Resume(), E_FAIL) << "no Suspend to match";
  queue_->Suspend();
  queue_->Suspend();
  rec_.expected = 1;
  Queue(1, 0, false);
  EXPECT_EQ(queue_->Resume(), S_FALSE);
  EXPECT_TRUE(ArqWorkerSuspended(queue_));
  EXPECT_EQ(ArqWaitingCount(queue_), 1);
  EXPECT_EQ(queue_->Resume(), 0);
  EXPECT_TRUE(rec_.done.Wait(kLong));
}

// With the list full, the next QueueRequest blocks in ArqQueue::Add until a request leaves and
// frees a slot.
TEST_F(ArqTest, ThirtyThirdProducerWaitsForASlot) {
  queue_->Suspend();
  // Equal priorities keep arrival order, so the late tag 99 must be the last to run.
  for (int i = 0; i < kArqMaxWaiting; ++i) Queue(i, 0, false);
  std::atomic<bool> returned{false};
  rec_.expected = kArqMaxWaiting + 1;
  std::thread producer([&] {
    Queue(99, 0, false);
    returned = true;
  });
  // Gives the producer time to reach the wait. If it starts late the checks below still hold, so a
  // slow machine cannot make them fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(ArqWaitingCount(queue_), kArqMaxWaiting);
  // Resume has to come before the join: the producer is waiting for a slot, and while the worker
  // is held nobody frees one.
  queue_->Resume();
  producer.join();
  EXPECT_TRUE(rec_.done.Wait(kLong));
  EXPECT_EQ(rec_.Ran().back(), 99);
}

// Zero and the three known errors pass through unchanged; other values, such as the positive 5 or
// 0x80001234, are turned into E_FAIL.
TEST_F(ArqTest, RequesterResultsMapToTheQueuesCodes) {
  struct Case {
    HRESULT answer, expect;
  } cases[] = {{0, 0}, {E_FAIL, E_FAIL}, {E_ACCESSDENIED, E_ACCESSDENIED}, {E_OUTOFMEMORY, E_OUTOFMEMORY},
               {5, E_FAIL}, {static_cast<HRESULT>(0x80001234u), E_FAIL}};
  queue_->Suspend();
  for (const Case& c : cases) {
    rec_.answer = c.answer;
    // Each case needs a new request, since a finished one returns 0 without calling the requester.
    IAsyncReadRequest* r = Queue(1, 0);
    EXPECT_EQ(r->Fulfill(), c.expect);
    // Done means that the requester was run, not that it succeeded, so this holds for the error
    // cases too.
    EXPECT_TRUE(r->IsDone());
    r->Release();
  }
  queue_->Resume();
}

// The recorder reads the priority inside Fulfill, which runs on the worker, so the 2 set here on
// the test's thread must have been carried over.
TEST_F(ArqTest, WorkerFollowsTheFeedersPriority) {
  platform::ThreadSetPriority(2);
  rec_.expected = 1;
  Queue(1, 0, false);
  ASSERT_TRUE(rec_.done.Wait(kLong));
  // Put back before the check, so a wrong value does not leave the raised priority to later tests.
  platform::ThreadSetPriority(0);
  EXPECT_EQ(rec_.priorities[0], 2);
}

TEST_F(ArqTest, BadDescriptorsAreRefused) {
  ArqRequestDesc none;
  // A non-null start value, not dereferenced, so the null check below proves that the refused call
  // cleared it.
  IAsyncReadRequest* out = reinterpret_cast<IAsyncReadRequest*>(1);
  EXPECT_EQ(queue_->QueueRequest(&none, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(queue_->QueueRequest(nullptr, nullptr), E_FAIL);
  ArqStreamDesc noStream;
  EXPECT_EQ(queue_->QueueCallbackRequest(&noStream, nullptr), E_FAIL);
}

// A stream over a byte vector.
class MemStream final : public IReadStream {
 public:
  explicit MemStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
  HRESULT QueryInterface(const GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Does not delete at zero: the stream lives on the test's stack and the count is only there to
  // be checked.
  ULONG Release() override { return --refs; }
  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
    // With 10 bytes, position 4 and a count of 8, this gives min(8, 6) = 6, and the call returns
    // S_FALSE with 6 bytes delivered. A position at or past the end gives 0.
    size_t n = pos < data.size() ? std::min<size_t>(count, data.size() - pos) : 0;
    std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    if (read) *read = static_cast<uint32_t>(n);
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) override {
    // Only seeks from the start are supported. The negative test comes before the cast, which
    // would turn -1 into a huge number; a move to exactly the end is allowed.
    if (origin != 0 || move < 0 || static_cast<uint64_t>(move) > data.size() || failSeek) return E_FAIL;
    pos = static_cast<size_t>(move);
    if (position) *position = pos;
    return S_OK;
  }
  std::vector<uint8_t> data;
  size_t pos = 0;
  bool failSeek = false;
  std::atomic<ULONG> refs{1};
};

// The rows share one stream and depend on their order. The second row asks for 8 bytes at offset
// 4, gets 10 - 4 = 6 and leaves the position at 10, so the third, whose -1 means no seek, reads 0
// bytes.
TEST_F(ArqTest, StreamReadsReportWhatReallyArrived) {
  MemStream stream({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  stream.pos = 8;
  struct Case {
    const char* what;
    int64_t offset;
    uint32_t count;
    bool failSeek;
    int32_t status;
    int64_t got;
    uint8_t first;
  } cases[] = {
      {"whole read", 2, 4, false, 0, 4, 2},
      {"short read at the end", 4, 8, false, 0, 6, 4},
      {"from where the stream stands", -1, 4, false, 0, 0, 0xEE},
      {"seek that fails", 3, 4, true, E_FAIL, 0, 0xEE},
      {"offset before the start", -5, 4, false, E_FAIL, 0, 0xEE},
  };
  queue_->Suspend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t buffer[16];
    // The stream holds only 0 to 9, so a first byte of 0xEE shows that nothing was written to the
    // buffer.
    std::memset(buffer, 0xEE, sizeof buffer);
    stream.failSeek = c.failSeek;
    ArqStreamDesc d;
    d.stream = &stream;
    d.offset = c.offset;
    d.count = c.count;
    d.buffer = buffer;
    IAsyncReadRequest* r = nullptr;
    ASSERT_EQ(queue_->QueueCallbackRequest(&d, &r), 0);
    EXPECT_EQ(stream.refs.load(), 2u) << "the request holds the stream";
    // Runs the request before returning, so the result can be read at once without waiting for the
    // worker.
    EXPECT_EQ(queue_->FulfillAll(), 0);
    ArqResult res;
    ASSERT_EQ(r->GetResult(&res), 0);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.buffer, buffer);
    EXPECT_EQ(res.count, c.got);
    EXPECT_EQ(buffer[0], c.first);
    EXPECT_EQ(stream.refs.load(), 1u) << "and lets it go when done";
    r->Release();
  }
  // A killed stream request lets its stream go too.
  ArqStreamDesc d;
  d.stream = &stream;
  d.count = 1;
  uint8_t b;
  d.buffer = &b;
  // No handle is kept, so CancelAll alone has to bring the stream's count back to 1.
  queue_->QueueCallbackRequest(&d, nullptr);
  EXPECT_EQ(queue_->CancelAll(), 0);
  EXPECT_EQ(stream.refs.load(), 1u);
  queue_->Resume();
}

TEST_F(ArqTest, RequestsLeftAtTheEndAreKilled) {
  // No Resume follows, so the shutdown has to work while the queue is still suspended.
  queue_->Suspend();
  Queue(1, 0, false);
  Queue(2, 0, false);
  registry_->End();
  registry_->Destroy();
  EXPECT_EQ(rec_.killed, (std::vector<int>{1, 2}));
  registry_ = AggregateCreate("again", 1);  // for TearDown
}

// Stands outside the fixture, whose SetUp would insist on a queue. Creation still returns 0 when
// threading is off; only the failed lookup shows that no queue was published.
TEST(ArqFactory, ThreadingDisabledMakesNoQueue) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/arq_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(pattern);
  // The temporary stream closes at the end of this statement, so the settings are on disk before
  // the queue is created.
  std::ofstream("qm.ini") << "[Threading]\nEnabled=0\n";
  IAggregate* registry = AggregateCreate("test", 1);
  EXPECT_EQ(CreateAsyncReadQueue(registry), 0);
  void* p = nullptr;
  EXPECT_EQ(registry->QueryInterface(&IID_IAsyncReadQueue, &p), E_NOINTERFACE);
  registry->Destroy();
  // The working directory is restored first, so the process is not left inside a directory that is
  // about to be removed.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(pattern);
}

}  // namespace
