#include "utils/log_escape.h"

namespace wexlo {
namespace vek {

namespace {

void appendHex(std::string& out, const char* prefix, unsigned char value) {
  static const char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[value >> 4];
  out += kHex[value & 0xf];
}

}  // namespace

std::string log_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Reading the byte unsigned keeps bytes of 0x80 and up out of the control test.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          appendHex(out, "\\x", c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
          // U+0080 to U+009F: controls that some consoles act on.
          appendHex(out, "\\u00", static_cast<unsigned char>(text[++i]));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string log_escape(const char* text) {
  // A null pointer gives an empty string.
  return text ? log_escape(std::string(text)) : std::string();
}

}  // namespace vek
}  // namespace wexlo
