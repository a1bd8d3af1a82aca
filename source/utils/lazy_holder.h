// One process-wide object, made on first use by whichever thread asks first and never
// destroyed: the library's threads may still use it while static destructors run at process
// exit. A holder is constant-initialised and has nothing to destroy itself, so it serves from
// the library's load to the process's end.
#pragma once

#include <mutex>
#include <type_traits>

namespace wexlo {
namespace vek {

template <typename Interface>
class LazyHolder {
 public:
  constexpr LazyHolder() = default;
  LazyHolder(const LazyHolder&) = delete;
  LazyHolder& operator=(const LazyHolder&) = delete;

  // The held object, made as an Implementation by the first call; racing first calls make
  // exactly one and all return it.
  template <typename Implementation>
  Interface* get() {
    std::call_once(once_, [this] { object_ = new Implementation(); });
    return object_;
  }

 private:
  std::once_flag once_;
  Interface* object_ = nullptr;
};

static_assert(std::is_trivially_destructible<LazyHolder<int>>::value, "a holder must outlive every user");

}  // namespace vek
}  // namespace wexlo
