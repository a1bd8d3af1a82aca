// The relay program as a child process: its log lines read as they come (without the
// "kiv-relay: " in front), its memory read from /proc, and optionally run as another user
// under a limit on that user's processes. Killed if the test ends before it has been waited for.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "relay_fixture.h"
#include "vek_launch/launch.h"
#include "vek_launch/process_info.h"
#include "vek_test_support/child_process.h"

namespace relay_test {

struct RelayRunAs {
  uid_t uid = 0;            // 0: stay who we are
  rlim_t maxProcesses = 0;  // 0: no limit of our own
};

class RelayProcess : public vektest::ChildProcess {
 public:
  explicit RelayProcess(const std::vector<std::string>& args, RelayRunAs runAs = RelayRunAs())
      : ChildProcess(options(args, runAs), withoutPrefix) {}

  bool running() const { return started(); }

  // A field of its /proc status in kB (VmRSS now, VmHWM the peak); -1 when unreadable.
  long memoryKb(const std::string& field) const { return veklaunch::memoryKb(pid(), field); }

 private:
  static veklaunch::LaunchOptions options(const std::vector<std::string>& args, RelayRunAs runAs) {
    veklaunch::LaunchOptions o;
    o.args = {KIV_RELAY_PROGRAM};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.error = veklaunch::Stream::pipe();
    o.user = runAs.uid;
    o.maxProcesses = runAs.maxProcesses;
    o.ownProcessGroup = true;  // the outage tests stop it
    return o;
  }
  static std::string withoutPrefix(const std::string& line) {
    const std::string prefix = "kiv-relay: ";
    return line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line;
  }
};

}  // namespace relay_test
