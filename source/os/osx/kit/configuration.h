// The engine's Configuration record filled from the kit's configuration object.
#pragma once

#include <cstdint>

#include "WexloVEKEngine.h"

namespace wexlo {
namespace vek {

// The properties of a WexloVEKConfig as plain values; texts are UTF-8 or null for nil.
struct KitConfigValues {
  const char* appId;
  const char* logPath;
  const char* logFileName;
  int64_t logFileMaxSize;
  int64_t logLevel;
  int64_t role;
};

// The texts are borrowed: the record is valid as long as the configuration's strings are.
// A file name without a directory is dropped so the engine falls back to its default.
Configuration kitConfiguration(const KitConfigValues& values, IRemoteControlEventHandler* handler);

}  // namespace vek
}  // namespace wexlo
