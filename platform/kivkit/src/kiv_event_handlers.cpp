// The event-handler interfaces' destructors, out of line: their virtual tables and type
// information belong to the SDK's library, not to every application that implements them.
#include "WexloKivKit/WexloKivKit.h"

namespace wexlo {
namespace kiv {

IChannelEventHandler::~IChannelEventHandler() = default;
IKivServiceEventHandler::~IKivServiceEventHandler() = default;

}  // namespace kiv
}  // namespace wexlo
