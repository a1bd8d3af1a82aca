#include "transport/received_file_refusals.h"

#include <stdint.h>

#include "utils/paste_constants.h"

namespace wexlo {
namespace vek {

namespace {

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// The code point that starts at text[i], moving i past it; false for bytes that are not
// UTF-8 (stray or missing continuation bytes, overlong forms, surrogates, past U+10FFFF).
bool nextCodePoint(const std::string& text, size_t& i, uint32_t& cp) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t extra = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    cp = lead;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    cp = lead & 0x1f;
    extra = 1;
    least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    cp = lead & 0x0f;
    extra = 2;
    least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    cp = lead & 0x07;
    extra = 3;
    least = 0x10000;
  } else {
    return false;
  }
  if (text.size() - i - 1 < extra) return false;
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xc0) != 0x80) return false;
    cp = (cp << 6) | (next & 0x3f);
  }
  i += extra + 1;
  return cp >= least && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
}

bool isControl(uint32_t cp) {
  return cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f);
}

// The marks, embeddings, overrides and isolates of the bidirectional algorithm.
bool changesDirection(uint32_t cp) {
  return cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

bool showsAsItIs(const std::string& name) {
  for (size_t i = 0; i < name.size();) {
    uint32_t cp = 0;
    if (!nextCodePoint(name, i, cp) || isControl(cp) || changesDirection(cp)) return false;
  }
  return true;
}

}  // namespace

const char* receivedFileRefusalText(ReceivedFileRefusal refusal) {
  switch (refusal) {
    case RFR_NONE:
      break;
    case RFR_NOT_FROM_PEER:
      return "file refused: the sender does not control this side";
    case RFR_NAME_NOT_PLAIN:
      return "file refused: the name is not a plain file name";
    case RFR_NAME_TOO_LONG:
      return "file refused: the name is longer than 254 bytes";
    case RFR_TOO_LARGE:
      return "file refused: the size exceeds the 30 MB limit";
    case RFR_NO_SAFE_PLACE:
      return "file refused: no private place to write it";
    case RFR_TOO_MANY_WAITING:
      return "file refused: too many files are waiting to be received";
  }
  return "file refused";
}

ReceivedFileRefusal checkReceivedFileName(const std::string& name) {
  if (!isPlainFileName(name) || !showsAsItIs(name)) return RFR_NAME_NOT_PLAIN;
  if (name.size() > kRawNameSize - 1) return RFR_NAME_TOO_LONG;
  return RFR_NONE;
}

}  // namespace vek
}  // namespace wexlo
