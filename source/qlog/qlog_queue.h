// The queue from producers to the worker. A record's fields and the bytes of its content in
// use are copied in, packed one after another into blocks, so that a queued line holds only
// its own bytes and its 8 KB record goes back to the pool as soon as it is queued.
#pragma once

#include <stddef.h>
#include <time.h>

namespace ternoak {
namespace qlog {

// A queued record as the worker reads it: what it needs of a LogData (the milliseconds and
// the thread are in the line's header already), content pointing at contentLen bytes
// followed by a NUL.
struct QueuedLog {
  int id;
  int type;
  int typeValue;
  int level;
  time_t time;
  int contentLen;
  const char* content;
};

class LogQueue {
 public:
  LogQueue() = default;
  ~LogQueue() { clear(); }
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Copies the record and contentLen bytes of its content (0 to LOG_CONTENT_SIZE); false
  // when no memory is left for it.
  bool push(const QueuedLog& log);
  // The oldest record; what out points at stays valid until the queue is next used.
  bool pop(QueuedLog& out);
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  void swap(LogQueue& other);
  // Drops every record and gives back all memory.
  void clear();
  // Blocks of memory held. A drained queue holds one, for the lines that come next.
  size_t blocks() const;

 private:
  struct Block;

  Block* head = nullptr;  // read from, at readAt
  Block* tail = nullptr;  // written to
  size_t readAt = 0;
  size_t count = 0;
};

}  // namespace qlog
}  // namespace ternoak
