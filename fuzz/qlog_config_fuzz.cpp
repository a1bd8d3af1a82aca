// The logger's configuration text may come from a file anyone can edit: any text must be
// parsed without a crash or an out-of-bounds read.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "qlog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ternoak::qlog::IQlogManager::getRef().configFromString(text.c_str());
  return 0;
}
