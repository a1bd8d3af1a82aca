// Reading what a child writes: line by line as it comes, or whole.
#pragma once

#include <functional>
#include <string>

namespace veklaunch {

using LineHandler = std::function<void(const std::string& line)>;

// A descriptor read as lines: each complete line (without its '\n') as it arrives, and at the
// end of the stream a last unterminated part if there is one. Owns the descriptor.
class LineReader {
 public:
  LineReader() = default;
  explicit LineReader(int fd) : fd_(fd) {}
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&& other) noexcept;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // -1 once the end has come.
  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }

  // One read, which waits until something comes: hands over the lines it completes; at the
  // end of the stream also the last part, and closes. False once the end has come.
  bool readSome(const LineHandler& onLine);
  // Reads until the end of the stream.
  void readToEnd(const LineHandler& onLine);

 private:
  void close();

  int fd_ = -1;
  std::string pending_;  // after the last complete line
};

// Everything fd gives until its end; closes fd.
std::string readAll(int fd);

// The line without the terminal colour codes (ESC [ ... m) of the library's console lines.
std::string withoutColourCodes(const std::string& line);

}  // namespace veklaunch
