// The shared kit of the process, readable from any thread without a lock.
#pragma once

@class WexloVEKEngineKit;

// nil while there is none: before the first kit and after destroy.
WexloVEKEngineKit* sharedKit();
