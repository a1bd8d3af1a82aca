// Sole owner of a Core Foundation object (an event, an event source): released when the
// owner goes out of scope, so no way out of a function leaks it or releases it twice.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

namespace wexlo {
namespace vek {

template <typename Ref>
class CFOwner {
 public:
  // Takes over ref, as a Create function hands it out; null owns nothing.
  explicit CFOwner(Ref ref) : ref_(ref) {}
  ~CFOwner() {
    if (ref_) CFRelease(ref_);
  }
  CFOwner(const CFOwner&) = delete;
  CFOwner& operator=(const CFOwner&) = delete;

  Ref get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  Ref ref_;
};

}  // namespace vek
}  // namespace wexlo
