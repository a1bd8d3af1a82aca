// Byte-vector helpers for golden wire tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vektest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  // Each value keeps only its low 8 bits: 256 becomes 0x00 and -1 becomes 0xFF.
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

inline Bytes bytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

inline std::string hex(const Bytes& b) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    // buf holds " XX" plus the null; only the first byte has no leading space, so {1, 0xAB} gives
    // "01 AB".
    snprintf(buf, sizeof(buf), i ? " %02X" : "%02X", b[i]);
    out += buf;
  }
  return out;
}

template <typename Message>
Bytes serialize(const Message& m) {
  Bytes out(m.ByteSizeLong());
  // The vector is sized from ByteSizeLong first; an empty message is not serialized at all.
  if (!out.empty()) m.SerializeToArray(out.data(), static_cast<int>(out.size()));
  return out;
}

}  // namespace vektest
