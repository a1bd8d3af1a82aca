/*
 * Checks the name a peer offers a file under, and gives each refusal code a log text.
 * checkReceivedFileName rejects names that are not plain or would not show as written before it
 * looks at their length, and receivedFileRefusalText keeps no state.
 */
#include "transport/received_file_refusals.h"

#include <cstdint>

#include "utils/paste_constants.h"
#include "utils/utf8.h"

namespace wexlo {
namespace vek {

namespace {

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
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
    // A sequence that does not decode ends the scan at once. The loop has no increment of its own,
    // so next_code_point must move i forward.
    if (!next_code_point(name, i, cp) || isControl(cp) || changesDirection(cp)) return false;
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
  // RFR_NONE and any value outside the enumeration get the general text.
  return "file refused";
}

ReceivedFileRefusal checkReceivedFileName(const std::string& name) {
  // The name test comes first, so a name that is both too long and not plain reports
  // RFR_NAME_NOT_PLAIN.
  if (!isPlainFileName(name) || !showsAsItIs(name)) return RFR_NAME_NOT_PLAIN;
  // The length is counted in bytes, not characters. A name of exactly kRawNameSize - 1 bytes still
  // passes.
  if (name.size() > kRawNameSize - 1) return RFR_NAME_TOO_LONG;
  return RFR_NONE;
}

}  // namespace vek
}  // namespace wexlo
