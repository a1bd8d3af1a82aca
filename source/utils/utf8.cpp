#include "utils/utf8.h"

namespace wexlo {
namespace vek {

bool next_code_point(const std::string& text, size_t& i, uint32_t& cp) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    cp = lead;
    ++i;
    return true;
  }
  size_t length = 0;
  unsigned char low = 0x80;  // the range the byte after the lead must fall in
  unsigned char high = 0xBF;
  uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return false;  // a continuation byte, an overlong two-byte lead, or beyond F4
  }
  if (text.size() - i < length) return false;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if (next < low || next > high) return false;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  cp = value;
  i += length;
  return true;
}

bool is_valid_utf8(const std::string& text) {
  uint32_t cp = 0;
  for (size_t i = 0; i < text.size();) {
    if (!next_code_point(text, i, cp)) return false;
  }
  return true;
}

}  // namespace vek
}  // namespace wexlo
