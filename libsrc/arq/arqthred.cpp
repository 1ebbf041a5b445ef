/*
 * Waits for a command or for queued work and runs requests one at a time from the head of the
 * queue. A hold command parks the thread in an inner loop that leaves the queue alone until it is
 * resumed or ended.
 */
#include "arq/arqint.h"

#include "qm/message.h"

void ArqThread::ThreadBody() {
  int current = normalPriority.load();
  platform::ThreadSetPriority(current);
  for (;;) {
    platform::Event* waits[2] = {&commandEvent, &queue_->notEmpty};
    int which = platform::WaitAny(waits, 2);
    if (which == 0) {
      int32_t c = command.load();
      if (c == 0) {
        WorkerThreadReply(this, 0);
        return;
      }
      if (c == 1) {
        // Held still: nothing is touched until Resume (or the end command).
        parked = true;
        // Replies after parked is set, so a sender that has its answer finds the flag already
        // true.
        WorkerThreadReply(this, 0);
        platform::Event* held[2] = {&resume, &commandEvent};
        for (;;) {
          int w = platform::WaitAny(held, 2);
          if (w == 0) break;
          if (command.load() == 0) {
            parked = false;
            WorkerThreadReply(this, 0);
            return;
          }
          WorkerThreadReply(this, E_FAIL);
        }
        parked = false;
        continue;
      }
      CriticalMsg("unknown worker command", "arqthred", 66);
      WorkerThreadReply(this, E_FAIL);
      continue;
    }
    if (which != 1) {
      CriticalMsg("unexpected wait result", "arqthred", 113);
      continue;
    }
    int wanted = queue_->Count() < kArqBusyCount ? normalPriority.load() : busyPriority.load();
    if (wanted != current) {
      current = wanted;
      platform::ThreadSetPriority(current);
    }
    ArqRequest* request = queue_->TakeNext();
    // Another thread may have emptied the list between the wait and the take.
    if (!request) continue;
    request->Fulfill();
    request->Release();
  }
}
