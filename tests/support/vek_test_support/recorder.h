// What other threads hand a test, kept in arrival order, with waits that end as soon as what
// the test waits for has arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "vek_test_support/deadline.h"

namespace vektest {

template <class T>
class Recorder {
 public:
  using Items = std::vector<T>;

  void add(T item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(item));
    }
    changed_.notify_all();
  }

  // Nothing more will come (the source has ended): waits end at once with what there is.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  Items snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
  }

  // The items match() accepts, in order.
  template <class Match>
  Items filter(Match match) const {
    Items out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const T& item : items_)
      if (match(item)) out.push_back(item);
    return out;
  }
  template <class Match>
  size_t count(Match match) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return countLocked(match);
  }

  // Waits until done(items) holds; false when it does not by the limit, or when the recorder
  // closed without it. done runs under the recorder's lock, so it must not call back into it.
  template <class Done>
  bool waitUntil(Done done, std::chrono::milliseconds limit = kDeadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    const Items& items = items_;
    changed_.wait_for(lock, limit, [&] { return closed_ || done(items); });
    return done(items);
  }
  // Waits for an item that match() accepts and copies the first one into *found.
  template <class Match>
  bool waitFor(Match match, T* found = nullptr, std::chrono::milliseconds limit = kDeadline) const {
    return waitUntil(
        [&](const Items& items) {
          for (const T& item : items) {
            if (!match(item)) continue;
            if (found) *found = item;
            return true;
          }
          return false;
        },
        limit);
  }
  // Waits until n items that match() accepts have arrived.
  template <class Match>
  bool waitForCount(size_t n, Match match, std::chrono::milliseconds limit = kDeadline) const {
    return waitUntil([&](const Items&) { return countLocked(match) >= n; }, limit);
  }
  // Waits until the recorder is closed; false when it is still open at the limit.
  bool waitForClose(std::chrono::milliseconds limit = kDeadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return closed_; });
  }
  // Waits until n items of any kind have arrived.
  bool waitForSize(size_t n, std::chrono::milliseconds limit = kDeadline) const {
    return waitUntil([n](const Items& items) { return items.size() >= n; }, limit);
  }

 private:
  template <class Match>
  size_t countLocked(Match& match) const {
    size_t n = 0;
    for (const T& item : items_) n += match(item) ? 1 : 0;
    return n;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Items items_;
  bool closed_ = false;
};

}  // namespace vektest
