// Logs lines of many lengths into the directory given, as fast as it can, until it is killed.
#include <stdio.h>

#include <string>

#include "qlog/qlog_manager.h"

int main(int argc, char** argv) {
  using namespace ternoak::qlog;
  if (argc != 2) {
    fprintf(stderr, "usage: %s <log directory>\n", argv[0]);
    return 2;
  }
  // Never destroyed: the process ends only by its signal.
  LogerManager* manager = new LogerManager();
  manager->setLoggerPath(0, argv[1]);
  manager->setLoggerName(0, "killed");
  manager->setLoggerDisplay(0, false);
  if (!manager->start()) return 1;
  const std::string filler(700, 'f');
  for (unsigned i = 0;; ++i) {
    // Lengths that fall on no boundary of a buffer or a page.
    int length = static_cast<int>((i * 7919u) % 701u);
    QLOG_FORMAT_TO(manager, 0, LOG_INFO, "line %u %.*s end", i, length, filler.c_str());
  }
}
