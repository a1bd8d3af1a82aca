// A hub of this process's own, as the relay hosts one for the services of other processes.
#pragma once

#include <memory>

#include "kiv_hub_link.h"

namespace wexlo {
namespace kiv {

std::unique_ptr<KivHub> newLocalKivHub();

}  // namespace kiv
}  // namespace wexlo
