// The value the application's delegate receives for each engine event.
#pragma once

namespace wexlo {
namespace vek {

// Event numbers outside 0 to 17 give 0.
int delegateEventValue(int event);

}  // namespace vek
}  // namespace wexlo
