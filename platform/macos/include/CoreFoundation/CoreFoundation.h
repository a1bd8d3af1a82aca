// CoreFoundation, the part this system uses: releasing the objects CoreGraphics hands out.
#pragma once

#include <stdbool.h>
#include <stdint.h>

typedef const void* CFTypeRef;
typedef unsigned char Boolean;

extern "C" {

// Drops the caller's reference; the object goes away with its last one.
void CFRelease(CFTypeRef cf);
}
