// Why this side refuses a file a peer offers, and the check of the name it is offered under.
#pragma once

#include <string>

namespace wexlo {
namespace vek {

// Codes of the download result for a received file that this side refuses, apart from the
// service's own download codes; each comes with a text naming the cause.
enum ReceivedFileRefusal {
  RFR_NONE = 0,
  RFR_NOT_FROM_PEER = 91,     // the sender does not control this side
  RFR_NAME_NOT_PLAIN = 92,    // a path, or a name that would not show as what it is
  RFR_NAME_TOO_LONG = 93,     // more than 254 bytes
  RFR_TOO_LARGE = 94,         // 30,000,000 bytes or more
  RFR_NO_SAFE_PLACE = 95,     // no private directory, or the name taken by other than a file
  RFR_TOO_MANY_WAITING = 97,  // offered while a download runs and too many wait behind it
};
const char* receivedFileRefusalText(ReceivedFileRefusal refusal);

// RFR_NONE for a name a file may be stored and shown under as it is. RFR_NAME_NOT_PLAIN for
// an empty name, "." or "..", one with a path separator, one that is not UTF-8, and one with
// a control character (C0, DEL, C1) or a character that changes the direction or the shape
// of the text around it: a name like "invoice<U+202E>fdp.exe" shows as "invoiceexe.pdf".
// RFR_NAME_TOO_LONG for one of more than 254 bytes.
ReceivedFileRefusal checkReceivedFileName(const std::string& name);

}  // namespace vek
}  // namespace wexlo
