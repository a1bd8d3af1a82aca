// What every layer agrees on about pastes: how much text one carries, how long a pasted
// file's name and how large the file may be, and the key that pastes.
#pragma once

#include <cstddef>

namespace wexlo {
namespace vek {

// A text paste: a given text is cut to this many bytes, the pasteboard's text is read into
// a buffer this large (one byte less and a NUL), and the paste packet's buffer is this large.
constexpr size_t kPasteTextSize = 16384;

// A pasted file's base name, sent or received: 254 characters and a NUL.
constexpr size_t kRawNameSize = 255;

// Files of this size or more are neither sent nor received. The texts the application sees
// call it "the 30 MB limit".
constexpr long long kMaxFileBytes = 30000000;

// Wire key code of the letter v; pressed with control, it pastes.
constexpr int kPasteKeyCode = 118;

}  // namespace vek
}  // namespace wexlo
