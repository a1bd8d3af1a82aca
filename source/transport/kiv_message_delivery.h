// The one way a message received from the messaging service reaches the transport's owner,
// whether it came from a peer or from the joined channel.
#pragma once

#include <WexloKivKit/WexloKivKit.h>

#include <functional>

#include "transport/transport.h"

namespace wexlo {
namespace vek {

// Where a message came from, as its log lines name it.
struct MessageSource {
  const char* name;            // "peer" or "channel"
  const char* noCallbackText;  // logged when there is no owner to deliver to
};

// Takes raw bytes on to the owner; the peer's way may decipher them first.
using RawDelivery = std::function<void(const char* fromId, const char* data, int len)>;

// A text goes to onRecvTextMessage; well-formed raw bytes go through deliverRaw, or straight
// to onRecvBinaryMessage without one; anything else is logged and dropped.
void deliverMessage(TransportCallback* callback, const MessageSource& source, const char* fromId,
                    const wexlo::kiv::IMessage* message, const RawDelivery& deliverRaw = nullptr);

}  // namespace vek
}  // namespace wexlo
