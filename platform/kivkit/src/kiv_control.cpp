/*
 * Keeps the process's test controls in one mutex-guarded Controls object: one-shot failure codes
 * per operation, held outcomes, offline users and the journal of sent messages. Services read and
 * consume these through the control functions, and tests set them through the hub functions. A
 * single condition variable wakes both waitForSent and waitForHeld. Journal entries are numbered
 * across resets through firstEntry, so a result for a message journaled before a reset finds no
 * slot and is dropped.
 */
#include "kiv_control.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "kiv_hub_link.h"

namespace wexlo {
namespace kiv {
namespace {

struct Controls {
  std::mutex mutex;
  std::condition_variable recorded;  // a message journaled, or an outcome held
  std::map<hub::Op, int> failCall;
  std::map<hub::Op, int> failResult;
  bool skipDownloadWrite = false;
  // Pairs of operation and user whose outcomes deliverOrHold queues instead of running.
  std::set<std::pair<hub::Op, std::string>> held;
  struct Held {
    hub::Op op;
    std::string userId;
    std::function<void()> deliver;
  };
  std::vector<Held> waiting;  // in the order they were taken
  std::set<std::string> offline;
  std::vector<hub::Sent> sent;
  long long firstEntry = 0;  // the entry number of sent[0]; reset moves it on
};

// Never deleted, so no static destructor runs for it at exit.
Controls& controls() {
  static Controls* c = new Controls();  // used by service threads until the very end
  return *c;
}

// Removes the entry as it reads it, so one failNextCall or failNextResult affects one later call;
// a second setting made before that call overwrites the first.
bool take(std::map<hub::Op, int>& table, hub::Op op, int& code) {
  auto it = table.find(op);
  if (it == table.end()) return false;
  code = it->second;
  table.erase(it);
  return true;
}

}  // namespace

namespace control {

bool takeFailCall(hub::Op op, int& code) {
  std::lock_guard<std::mutex> lock(controls().mutex);
  return take(controls().failCall, op, code);
}

bool takeFailResult(hub::Op op, int& code) {
  std::lock_guard<std::mutex> lock(controls().mutex);
  return take(controls().failResult, op, code);
}

bool takeSkipDownloadWrite() {
  std::lock_guard<std::mutex> lock(controls().mutex);
  bool skip = controls().skipDownloadWrite;
  controls().skipDownloadWrite = false;
  return skip;
}

// The hold is checked under the lock, but deliver runs outside it, so a delivery may call back
// into these functions without deadlocking on the non-recursive mutex.
void deliverOrHold(hub::Op op, const std::string& userId, std::function<void()> deliver) {
  bool held = false;
  {
    std::lock_guard<std::mutex> lock(controls().mutex);
    if (controls().held.count({op, userId})) {
      controls().waiting.push_back({op, userId, std::move(deliver)});
      held = true;
    }
  }
  // Wakes waitForHeld, which counts the queued entries.
  if (held) {
    controls().recorded.notify_all();
    return;
  }
  deliver();
}

bool isOffline(const std::string& userId) {
  std::lock_guard<std::mutex> lock(controls().mutex);
  return controls().offline.count(userId) != 0;
}

// The entry number is firstEntry plus the index, e.g. firstEntry 5 with two messages already
// journaled gives 7 for the third.
long long record(const hub::Sent& sent) {
  long long entry = 0;
  {
    std::lock_guard<std::mutex> lock(controls().mutex);
    entry = controls().firstEntry + static_cast<long long>(controls().sent.size());
    controls().sent.push_back(sent);
  }
  controls().recorded.notify_all();
  return entry;
}

// An entry from before a reset gives a negative index, e.g. entry 2 after firstEntry moved to 3
// gives -1, and is ignored, as is a number past the journal's end.
void setResult(long long entry, int result) {
  std::lock_guard<std::mutex> lock(controls().mutex);
  long long index = entry - controls().firstEntry;
  if (index >= 0 && index < static_cast<long long>(controls().sent.size())) {
    controls().sent[static_cast<size_t>(index)].result = result;
  }
}

}  // namespace control

namespace hub {

// Declared before the lock, dropped is destroyed after the lock is released, so held deliveries
// are discarded unrun and their closures are destroyed outside the lock.
void reset() {
  kivHub().clearMedia();
  std::vector<Controls::Held> dropped;
  std::lock_guard<std::mutex> lock(controls().mutex);
  controls().failCall.clear();
  controls().failResult.clear();
  controls().skipDownloadWrite = false;
  controls().held.clear();
  dropped.swap(controls().waiting);
  controls().offline.clear();
  // Advancing by the journal's length keeps entry numbers unique after the journal is emptied.
  controls().firstEntry += static_cast<long long>(controls().sent.size());
  controls().sent.clear();
}

void setOffline(const std::string& userId, bool offline) {
  std::lock_guard<std::mutex> lock(controls().mutex);
  if (offline) {
    controls().offline.insert(userId);
  } else {
    controls().offline.erase(userId);
  }
}

void failNextCall(Op op, int code) {
  std::lock_guard<std::mutex> lock(controls().mutex);
  controls().failCall[op] = code;
}

void failNextResult(Op op, int code) {
  std::lock_guard<std::mutex> lock(controls().mutex);
  controls().failResult[op] = code;
}

void skipNextDownloadWrite() {
  std::lock_guard<std::mutex> lock(controls().mutex);
  controls().skipDownloadWrite = true;
}

// Holding returns at once; lifting it moves the matching outcomes out in the order they were taken
// and runs them after the lock is released, leaving other ops' and users' outcomes queued.
void holdResults(Op op, const std::string& userId, bool hold) {
  std::vector<Controls::Held> released;
  {
    std::lock_guard<std::mutex> lock(controls().mutex);
    if (hold) {
      controls().held.insert({op, userId});
      return;
    }
    controls().held.erase({op, userId});
    auto& waiting = controls().waiting;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->op == op && it->userId == userId) {
        released.push_back(std::move(*it));
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& outcome : released) outcome.deliver();
}

// Only outcomes still queued count, so ones already released by holdResults do not.
bool waitForHeld(Op op, const std::string& userId, size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(controls().mutex);
  return controls().recorded.wait_for(lock, timeout, [&] {
    auto& waiting = controls().waiting;
    return static_cast<size_t>(std::count_if(waiting.begin(), waiting.end(), [&](const Controls::Held& h) {
             return h.op == op && h.userId == userId;
           })) >= count;
  });
}

bool isOnline(const std::string& userId) {
  return kivHub().isOnline(userId);
}

std::vector<Sent> sent() {
  std::lock_guard<std::mutex> lock(controls().mutex);
  return controls().sent;
}

// Counts the current journal only, so after a reset the count starts again from zero.
bool waitForSent(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(controls().mutex);
  return controls().recorded.wait_for(lock, timeout, [&] { return controls().sent.size() >= count; });
}

}  // namespace hub
}  // namespace kiv
}  // namespace wexlo
