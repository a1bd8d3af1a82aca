// Received packets come from any peer: parse must survive any bytes, and whatever it
// accepts must serialise and parse back to the same bytes.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "proto/msg_factory.h"

using wexlo::vek::MessageFactory;
using wexlo::vek::RCPacket;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RCPacket packet;
  if (MessageFactory::parse(reinterpret_cast<const char*>(data), size, &packet) != 0) return 0;

  std::string once;
  packet.SerializeToString(&once);
  RCPacket again;
  if (MessageFactory::parse(once.data(), once.size(), &again) != 0) abort();
  std::string twice;
  again.SerializeToString(&twice);
  if (once != twice) abort();
  return 0;
}
