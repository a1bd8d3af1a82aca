// The events the library raises towards the application, read from its sources: each event
// with every code it can carry and, where the code spells it out, the text that comes with
// that code.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "source_scan.h"

namespace docs {

// A code as the documentation gives it: digits, or "other" for any code the messaging
// service reports that has no text of its own.
struct RaisedEvent {
  int event;
  std::string code;
  std::optional<std::string> text;  // none where the text is made at run time
  std::string where;                // the call that raises it, for messages
};

struct RaisedEvents {
  std::vector<RaisedEvent> events;
  std::vector<std::string> problems;  // raising calls whose codes could not be told
};

// eventNumbers: the VEK_EVENT names with their values.
RaisedEvents raisedEvents(const std::vector<SourceFile>& files,
                          const std::map<std::string, int>& eventNumbers);

// NAME = value pairs of the enumeration whose enumerators begin with prefix, in header.
std::map<std::string, int> enumerators(const std::string& header, const std::string& prefix);

}  // namespace docs
