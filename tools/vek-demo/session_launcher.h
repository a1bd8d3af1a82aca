// The one way a demo session starts, for the demo script and the end-to-end test alike.
#pragma once

#include "side_options.h"

namespace demo {

// Starts the relay (options.relay) on a socket in options.dir, then this program as the
// controlled side, as the controlling side once the controlled side says "ready", and as the
// intruder once control was granted. Prints every transcript line as it comes and ends with
// a one-line verdict. Leaves in options.dir, for each of relay, bob, alice and mallory,
// NAME.err (its standard error), NAME.status (its exit code, or 128 + signal) and for the
// sides NAME.out (everything it printed). Returns 0 when the relay and every side ended well.
int runSession(const SideOptions& options);

}  // namespace demo
