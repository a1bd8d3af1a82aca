/*
 * Writes each transcript line to stdout under one mutex, so lines from different threads never
 * interleave; the bracketed name is shared state every write reads, and sayf measures its text
 * before formatting it for say.
 */
#include "transcript.h"

#include <stdarg.h>
#include <stdio.h>

#include <mutex>
#include <vector>

namespace demo {

namespace {

std::mutex& transcriptMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& transcriptName() {
  static std::string name = "demo";
  return name;
}

}  // namespace

void setTranscriptName(const std::string& name) {
  std::lock_guard<std::mutex> lock(transcriptMutex());
  transcriptName() = name;
}

void say(const std::string& text) {
  std::lock_guard<std::mutex> lock(transcriptMutex());
  fprintf(stdout, "[%s] %s\n", transcriptName().c_str(), text.c_str());
  fflush(stdout);
}

void sayf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measures with a copy, since a va_list can be walked only once.
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // An empty or failed format leaves a one-byte buffer, so an empty line is said.
  std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  if (length > 0) vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  say(text.data());
}

}  // namespace demo
