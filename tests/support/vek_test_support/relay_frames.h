// Bytes of the relay's wire made by hand, for what a well-behaved client never sends: a frame
// is its body's length in four bytes, most significant first, then the body.
#pragma once

#include <stdint.h>

#include <string>

namespace vektest {

// The four bytes that announce a body of length bytes.
inline std::string lengthPrefix(uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

// The body as one frame.
inline std::string framed(const std::string& body) {
  return lengthPrefix(static_cast<uint32_t>(body.size())) + body;
}

}  // namespace vektest
