#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <stdint.h>

typedef uint32_t CGDirectDisplayID;

extern "C" {

// The display's rectangle in the global display space (origin at the main display's
// top-left corner, y downwards), in points; CGRectZero for an unknown display.
CGRect CGDisplayBounds(CGDirectDisplayID display);
CGDirectDisplayID CGMainDisplayID(void);
}
