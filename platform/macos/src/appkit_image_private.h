// How the stand-ins make an image for the simulated cursor.
#pragma once

#import <AppKit/NSImage.h>

#include "desktop.h"

@interface NSImage (SimulatedDesktop)
- (id)initWithCursor:(const desktop::Cursor&)cursor;
@end
