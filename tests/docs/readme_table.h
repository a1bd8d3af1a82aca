// The event table of the README, one row per event and code.
#pragma once

#include <string>
#include <vector>

namespace docs {

struct EventRow {
  size_t line;           // in the README, from 1
  std::string event;     // "13 `VEK_EVENT_CTRL_REQ`"
  std::string delegate;  // "12 `WexloVEKEventTypeCtrlReq`", or the value alone
  std::string code;      // digits, or "other"
  std::string meaning;
  std::string text;
};

// The rows of the first table under the heading; none when there is no such table.
std::vector<EventRow> readmeEventRows(const std::string& readme, const std::string& heading);

}  // namespace docs
