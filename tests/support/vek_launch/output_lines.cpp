/*
 * Turns a descriptor's bytes into lines. LineReader owns its descriptor and keeps the bytes after
 * the last newline; each readSome makes one read, hands every completed line to the handler and
 * keeps the rest, and at end of stream or on an error closes and hands over that rest. readAll
 * collects a whole stream; withoutColourCodes strips ESC [ ... m sequences.
 */
#include "vek_launch/output_lines.h"

#include <errno.h>
#include <unistd.h>

#include <utility>

namespace veklaunch {

LineReader::LineReader(LineReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

LineReader& LineReader::operator=(LineReader&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

LineReader::~LineReader() {
  close();
}

void LineReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LineReader::readSome(const LineHandler& onLine) {
  if (fd_ < 0) return false;
  char buffer[4096];
  ssize_t n = read(fd_, buffer, sizeof(buffer));
  // A signal, or a descriptor made non-blocking with nothing there yet: nothing has ended.
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  // Zero bytes and any error other than those above both end the reader.
  if (n <= 0) {
    close();
    if (!pending_.empty()) onLine(pending_);
    pending_.clear();
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  size_t begin = 0;
  // Example: pending_ "ab\ncd\ne" hands over "ab" and "cd", then the erase keeps "e" for the next
  // read.
  for (size_t end; (end = pending_.find('\n', begin)) != std::string::npos; begin = end + 1)
    onLine(pending_.substr(begin, end - begin));
  pending_.erase(0, begin);
  return true;
}

void LineReader::readToEnd(const LineHandler& onLine) {
  while (readSome(onLine)) {
  }
}

std::string readAll(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  if (fd >= 0) close(fd);
  return all;
}

std::string withoutColourCodes(const std::string& line) {
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      // Example: ESC "[1;31m" is skipped whole; an ESC [ whose digits and semicolons are not
      // followed by 'm' is kept as it is.
      size_t end = line.find_first_not_of("0123456789;", i + 2);
      if (end != std::string::npos && line[end] == 'm') {
        i = end;
        continue;
      }
    }
    plain += line[i];
  }
  return plain;
}

}  // namespace veklaunch
