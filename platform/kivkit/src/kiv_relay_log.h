// Where the relay and its clients write their log lines: standard error, unless a test
// has taken the lines.
#pragma once

#include <functional>
#include <string>

namespace wexlo {
namespace kiv {

void kivRelayLog(const std::string& line);

// Lines go to sink instead of standard error until it is set back to an empty function.
void setKivRelayLogSink(std::function<void(const std::string&)> sink);

}  // namespace kiv
}  // namespace wexlo
