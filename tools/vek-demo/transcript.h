// The readable record of one side: every line starts with the side's name in brackets and
// is written whole, whichever thread writes it.
#pragma once

#include <string>

namespace demo {

void setTranscriptName(const std::string& name);
// Writes "[name] text" and flushes, so a reader of the pipe sees it at once.
void say(const std::string& text);
void sayf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace demo
