// String values inside the JSON texts of application events.
#pragma once

#include <string>

namespace wexlo {
namespace vek {

// The text with '"', '\\' and control characters escaped, ready to stand between two
// double quotes of a JSON text; a peer's id or text can then add no field of its own.
std::string json_escape(const std::string& text);

}  // namespace vek
}  // namespace wexlo
