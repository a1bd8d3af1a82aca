// A whole file as one string: "" when it cannot be read.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace vektest {

inline std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vektest
