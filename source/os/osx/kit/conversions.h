// Argument conversions of the Objective-C kit, as plain values: what an application hands
// over becomes what the engine's C++ interface takes.
#pragma once

#include <cstdint>

namespace wexlo {
namespace vek {

// An NSInteger or NSUInteger reduced to its low 32 bits, read as int.
int lowInt32(uint64_t bits);

// Truncation toward zero to int; NaN gives 0 and values beyond int's range saturate, so a
// window of absurd size cannot turn into undefined behaviour.
int truncToInt(double value);

// The token handed to login: null when there is none or it is empty.
const char* loginToken(const char* utf8);

// The paste content handed to the engine: null (take the local pasteboard) for a null
// object, a missing text and the text "NULL"; otherwise the text itself.
const char* pasteContentArgument(bool isNullObject, const char* utf8);

// A rectangle in screen points, origin at its bottom-left corner.
struct KitRect {
  double x;
  double y;
  double width;
  double height;
};

struct ViewPort {
  int left;
  int top;
  int right;
  int bottom;
};

// The view port reported when a kit is made: the frame's width by the content's height.
ViewPort viewPortFor(const KitRect& frame, const KitRect& content);

}  // namespace vek
}  // namespace wexlo
