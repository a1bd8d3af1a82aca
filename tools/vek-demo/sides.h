// The three parts a process can play; each returns the process's exit status.
#pragma once

#include "side_options.h"

namespace demo {

// Controlled side: accepts the controller, takes its input, pastes and cursor changes.
int runControlledSide(const SideOptions& options);
// Controlling side: asks for control and plays the user's half of the session.
int runControllingSide(const SideOptions& options);
// Intruder: a third user that is not the current peer and tries to type, point and paste,
// and to end the session.
int runIntruder(const SideOptions& options);

}  // namespace demo
