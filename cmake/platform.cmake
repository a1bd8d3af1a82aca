# What the library runs on, decided here and nowhere else. A Mac gives it the real frameworks
# and the maker's messaging SDK; everywhere else platform/ builds stand-ins under the same
# names. Every other build file links only what this file defines:
#   vek_frameworks  AppKit, CoreGraphics, CoreFoundation, libdispatch, libproc
#   vek_kivkit      the messaging SDK, WexloKivKit
#   vek_objc        Objective-C++ over Foundation
#   VEK_STANDINS    the stand-in libraries, installed beside the product (empty on a Mac)
# With the stand-ins, platform/ also defines the control APIs that tests and tools drive the
# simulated desktop and messaging service through (desktop_control, kiv_hub_control).
if(APPLE)
  find_library(VEK_APPKIT AppKit REQUIRED)
  find_library(VEK_COREGRAPHICS CoreGraphics REQUIRED)
  find_library(VEK_COREFOUNDATION CoreFoundation REQUIRED)
  find_library(VEK_FOUNDATION Foundation REQUIRED)
  find_library(VEK_WEXLOKIVKIT WexloKivKit REQUIRED)
  # libdispatch and libproc come with libSystem.
  add_library(vek_frameworks INTERFACE)
  target_link_libraries(vek_frameworks INTERFACE ${VEK_APPKIT} ${VEK_COREGRAPHICS} ${VEK_COREFOUNDATION})
  add_library(vek_kivkit INTERFACE)
  target_link_libraries(vek_kivkit INTERFACE ${VEK_WEXLOKIVKIT})
  add_library(vek_objc INTERFACE)
  target_compile_options(vek_objc INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-exceptions>)
  target_link_libraries(vek_objc INTERFACE ${VEK_FOUNDATION})
  set(VEK_STANDINS "")
else()
  include(${CMAKE_CURRENT_LIST_DIR}/objcxx.cmake)
  add_subdirectory(${PROJECT_SOURCE_DIR}/platform ${PROJECT_BINARY_DIR}/platform)
  add_library(vek_frameworks ALIAS macos_standin)
  add_library(vek_kivkit ALIAS kivkit_standin)
  set(VEK_STANDINS macos_standin kivkit_standin)
endif()
