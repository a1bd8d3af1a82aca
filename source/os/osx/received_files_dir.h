// Where received files land: a directory of this process's own under the temporary
// directory, which no other local user can write into or plant links in.
#pragma once

#include <string>

namespace wexlo {
namespace vek {

// The directory (no trailing separator): made with mode 0700 under $TMPDIR, or /tmp, on
// first use, and made anew when it is gone or no longer this user's private directory.
// False, with a log line, when none can be made.
bool received_files_dir(std::string& dir);

}  // namespace vek
}  // namespace wexlo
