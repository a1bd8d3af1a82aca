// Whether bytes are text the wire format carries: a string field must be valid UTF-8, or the
// receiver's parser refuses the whole packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wexlo {
namespace vek {

// The code point that starts at text[i] (i < text.size()), moving i past it. False, with i
// left where it was, for bytes that are not well-formed UTF-8: a stray or missing
// continuation byte, an overlong form, a surrogate, anything above U+10FFFF.
bool next_code_point(const std::string& text, size_t& i, uint32_t& cp);

// True for well-formed UTF-8 throughout.
bool is_valid_utf8(const std::string& text);

}  // namespace vek
}  // namespace wexlo
