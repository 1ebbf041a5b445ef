// Small thread tools: events, semaphores, mutexes, critical sections, and a
// worker thread with a synchronous command channel (the window shell, the read
// queue, the movie player and the sound mixer build on it).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "comtools/comtools.h"
#include "platform/thread.h"

constexpr uint32_t kThreadInfinite = platform::kWaitForever;

// One system object each; the handle is null when creation failed.
struct ThreadEvent {
  std::unique_ptr<platform::Event> handle;
};
struct ThreadSemaphore {
  std::unique_ptr<platform::Semaphore> handle;
};
struct ThreadMutex {
  std::unique_ptr<platform::OwnedMutex> handle;
};

// An unnamed event that starts clear.
bool ThreadEventInit(ThreadEvent* event, bool manualReset);
void ThreadEventSet(ThreadEvent* event);
void ThreadEventReset(ThreadEvent* event);
bool ThreadEventWait(ThreadEvent* event, uint32_t ms);  // true when signalled
void ThreadEventDestroy(ThreadEvent* event);

bool ThreadSemaphoreInit(ThreadSemaphore* semaphore, int32_t initial, int32_t maximum);
// False when the count would pass the maximum; `previous` receives the count before.
bool ThreadSemaphoreRelease(ThreadSemaphore* semaphore, int32_t count, int32_t* previous);
bool ThreadSemaphoreWait(ThreadSemaphore* semaphore, uint32_t ms);
void ThreadSemaphoreDestroy(ThreadSemaphore* semaphore);

bool ThreadMutexInit(ThreadMutex* mutex, bool initialOwner);
bool ThreadMutexWait(ThreadMutex* mutex, uint32_t ms);
bool ThreadMutexRelease(ThreadMutex* mutex);  // false when the caller does not own it
void ThreadMutexDestroy(ThreadMutex* mutex);

// A critical section: recursive, owned by one thread at a time.
struct CriticalSection {
  std::unique_ptr<std::recursive_mutex> lock;
};
void CritSectInit(CriticalSection* section);
void CritSectDelete(CriticalSection* section);
void CritSectEnter(CriticalSection* section);
void CritSectLeave(CriticalSection* section);

// Exit code the worker reports while it runs.
constexpr uint32_t STILL_ACTIVE = 259;

// A thread with a synchronous command channel. The owner derives from it and
// supplies ThreadBody, which waits for `commandEvent`, reads `command` and
// answers with WorkerThreadReply. One caller at a time talks to the worker.
class WorkerThread {
 public:
  WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Waits for the thread. A derived class whose body uses its own members
  // must call WorkerThreadDestroy in its own destructor, before they go.
  virtual ~WorkerThread();

  // Runs on the worker; the thread ends when it returns.
  virtual void ThreadBody() = 0;

  std::recursive_mutex lock;           // serialises callers
  platform::Thread thread;
  platform::Event commandEvent{true};  // set while a command waits for its reply
  platform::Event replyEvent{false};
  std::atomic<int32_t> command{-1};
  std::atomic<int32_t> reply{0};
};

// True when the worker runs (false, with an assertion, when it already ran).
bool WorkerThreadStart(WorkerThread* worker);
// The worker's reply, or E_FAIL when it is not running. With `boost` the
// worker's priority is raised to the caller's while the command runs.
int32_t WorkerThreadCall(WorkerThread* worker, int32_t command, bool boost);
// Worker side: answers the current command.
void WorkerThreadReply(WorkerThread* worker, int32_t value);
// Waits for the worker to end; false on time-out.
bool WorkerThreadWaitExit(WorkerThread* worker, uint32_t ms);
bool WorkerThreadIsRunning(WorkerThread* worker);
// STILL_ACTIVE while it runs, else 0.
uint32_t WorkerThreadExitCode(WorkerThread* worker);
void WorkerThreadDestroy(WorkerThread* worker);
