// Whether bytes are text the wire format carries: a string field must be valid UTF-8, or the
// receiver's parser refuses the whole packet.
#pragma once

#include <string>

namespace wexlo {
namespace vek {

// True for well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_valid_utf8(const std::string& text);

}  // namespace vek
}  // namespace wexlo
