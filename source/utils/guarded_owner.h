// Sole ownership of an object that other threads borrow for the length of a call.
// Replacing or dropping the object waits until every borrow of it has ended, so nobody
// is ever left holding an object that is being destroyed.
//
// Why it exists: a worker (a messaging thread, the dispatcher's loop) may be inside a call
// on the object at the moment its owner replaces or releases it. And when the release is
// asked for from inside such a call (an application's event handler), waiting would never
// end: retire() takes the object out of service at once and leaves the wait to another thread.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace wexlo {
namespace vek {

template <class T>
class GuardedOwner {
 public:
  // A borrow: keeps the object it names from being destroyed while it lives.
  class Use {
   public:
    Use(Use&& other) noexcept : owner_(other.owner_), object_(other.object_) {
      other.owner_ = nullptr;
      other.object_ = nullptr;
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use& operator=(Use&&) = delete;
    ~Use() {
      if (object_) owner_->leave(object_);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

   private:
    friend class GuardedOwner;
    Use(GuardedOwner* owner, T* object) : owner_(owner), object_(object) {}

    GuardedOwner* owner_;
    T* object_;
  };

  GuardedOwner() = default;
  GuardedOwner(const GuardedOwner&) = delete;
  GuardedOwner& operator=(const GuardedOwner&) = delete;

  // Borrows the current object; an empty Use when there is none.
  Use use() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!object_) return Use(this, nullptr);
    ++users_;
    return Use(this, object_.get());
  }

  bool empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !object_;
  }

  // The previous object, taken out of service: new borrows no longer see it, and finish()
  // waits until its last borrow has ended before handing it back.
  class Retired {
   public:
    Retired(Retired&& other) noexcept : owner_(other.owner_), object_(std::move(other.object_)) {
      other.owner_ = nullptr;
    }
    Retired(const Retired&) = delete;
    Retired& operator=(const Retired&) = delete;
    Retired& operator=(Retired&&) = delete;
    ~Retired() { finish(); }

    // The retired object, for calls that are safe while borrows of it still run.
    T* get() const { return object_.get(); }

    // Must not be called by a thread that holds a borrow of the retired object.
    std::unique_ptr<T> finish() {
      if (owner_ && object_) owner_->drain(object_.get());
      owner_ = nullptr;
      return std::move(object_);
    }

   private:
    friend class GuardedOwner;
    Retired(GuardedOwner* owner, std::unique_ptr<T> object) : owner_(owner), object_(std::move(object)) {}

    GuardedOwner* owner_;
    std::unique_ptr<T> object_;
  };

  // Installs next (may be null) at once and hands back the previous object, still to be
  // drained of its borrows.
  Retired retire(std::unique_ptr<T> next) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<T> previous = std::move(object_);
    object_ = std::move(next);
    if (previous) retiring_[previous.get()] = users_;
    users_ = 0;
    return Retired(this, std::move(previous));
  }

  // Installs next (may be null) and hands back the previous object once no borrow of it
  // is left; new borrows see next at once. Must not be called by a thread that holds a
  // borrow of this owner.
  std::unique_ptr<T> exchange(std::unique_ptr<T> next) { return retire(std::move(next)).finish(); }

 private:
  void leave(T* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (object == object_.get()) {
      --users_;
    } else if (--retiring_[object] == 0) {
      drained_.notify_all();
    }
  }

  void drain(T* object) {
    std::unique_lock<std::mutex> lock(mutex_);
    drained_.wait(lock, [&] { return retiring_[object] == 0; });
    retiring_.erase(object);
  }

  std::mutex mutex_;
  std::condition_variable drained_;
  std::unique_ptr<T> object_;
  int users_ = 0;               // borrows of object_
  std::map<T*, int> retiring_;  // borrows still held of objects taken out of service
};

}  // namespace vek
}  // namespace wexlo
