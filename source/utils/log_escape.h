// Ids and texts from a peer inside a log line.
#pragma once

#include <string>

namespace wexlo {
namespace vek {

// The text with backslashes and control characters (C0, DEL, and C1 as UTF-8 writes them)
// escaped, so that a newline or a terminal control in a peer's id or text can neither start
// a log line of its own nor act on the console that shows the log.
std::string log_escape(const std::string& text);
std::string log_escape(const char* text);

}  // namespace vek
}  // namespace wexlo
