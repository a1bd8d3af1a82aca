# Moves generated protobuf code from namespace wexlo::rc to wexlo::vek; string literals
# such as "wexlo.rc.RCPacket" keep the package name, so the wire and descriptors do not change.
foreach(file IN LISTS FILES)
  file(READ "${file}" text)
  string(REPLACE "namespace rc {" "namespace vek {" text "${text}")
  string(REPLACE "}  // namespace rc" "}  // namespace vek" text "${text}")
  string(REPLACE "wexlo::rc::" "wexlo::vek::" text "${text}")
  file(WRITE "${file}" "${text}")
endforeach()
