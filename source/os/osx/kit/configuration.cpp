/*
 * Fills the engine's Configuration record from the kit's plain values: the handler and texts are
 * passed through as they are, and the numbers are narrowed to int.
 */
#include "os/osx/kit/configuration.h"

#include "os/osx/kit/conversions.h"

namespace wexlo {
namespace vek {

Configuration kitConfiguration(const KitConfigValues& values, IRemoteControlEventHandler* handler) {
  Configuration config{};
  config.eventHandler = handler;
  config.appId = values.appId;
  config.logPath = values.logPath;
  // The file name is kept only when a log path is given; a null path leaves both null.
  config.logFileName = values.logPath != nullptr ? values.logFileName : nullptr;
  // A zero or negative size becomes 0; a positive one keeps its low 32 bits, so 2^32 + 5 becomes
  // 5.
  config.logFileMaxSize =
      values.logFileMaxSize > 0 ? lowInt32(static_cast<uint64_t>(values.logFileMaxSize)) : 0;
  config.logLevel = lowInt32(static_cast<uint64_t>(values.logLevel));
  // Any nonzero role, negative included, becomes 1.
  config.role = values.role != 0 ? 1 : 0;
  return config;
}

}  // namespace vek
}  // namespace wexlo
