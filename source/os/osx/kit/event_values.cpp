#include "os/osx/kit/event_values.h"

namespace wexlo {
namespace vek {

int delegateEventValue(int event) {
  // Indexed by engine event number. Messages, uploads, downloads and pastes share the
  // remote-info value; the delegate tells them apart by code and text.
  static const int kValues[18] = {0, 1, 0, 3, 4, 5, 6, 7, 0, 8, 0, 0, 0, 12, 13, 14, 15, 16};
  if (event < 0 || event >= static_cast<int>(sizeof kValues / sizeof kValues[0])) return 0;
  return kValues[event];
}

}  // namespace vek
}  // namespace wexlo
