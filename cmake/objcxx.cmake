# Objective-C++ on GNUstep Foundation (gcc runtime, manual reference counting, BlocksRuntime),
# where there is no Mac. Every quirk of this toolchain lives here; targets just link vek_objc.
find_program(GNUSTEP_CONFIG gnustep-config REQUIRED)
execute_process(COMMAND ${GNUSTEP_CONFIG} --objc-flags OUTPUT_VARIABLE _gs_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${GNUSTEP_CONFIG} --base-libs OUTPUT_VARIABLE _gs_libs OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_gs_flags UNIX_COMMAND "${_gs_flags}")
separate_arguments(_gs_libs UNIX_COMMAND "${_gs_libs}")

# Keep only defines, the include directories and the two language switches; the rest
# (-MMD, -g, -O2, -I.) would fight CMake's own settings.
set(VEK_OBJC_DEFINES "")
set(VEK_OBJC_INCLUDES "")
foreach(f IN LISTS _gs_flags)
  if(f MATCHES "^-D(.*)")
    list(APPEND VEK_OBJC_DEFINES "${CMAKE_MATCH_1}")
  elseif(f MATCHES "^-I(.+)" AND NOT CMAKE_MATCH_1 STREQUAL ".")
    if(IS_DIRECTORY "${CMAKE_MATCH_1}")
      list(APPEND VEK_OBJC_INCLUDES "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES VEK_OBJC_DEFINES)

# gcc's runtime headers (objc/objc.h, objc/objc-sync.h) must not shadow clang's own.
execute_process(COMMAND gcc -print-file-name=include OUTPUT_VARIABLE VEK_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

# The same flags reach this build's targets (vek_objc) and, through the installed package
# (WexloVEK::objc, wexlovek-objc.pc), applications built against it here.
set(VEK_OBJC_COMPILE_OPTIONS -fobjc-runtime=gcc -fconstant-string-class=NSConstantString -fobjc-exceptions -fblocks
                             -idirafter ${VEK_GCC_INCLUDE})
# GNUstep Foundation exports a _Block_copy of its own that does not copy clang's stack
# blocks; the BlocksRuntime must come first in every link so that its copy wins.
set(VEK_OBJC_LINK_FIRST -Wl,--push-state,--no-as-needed -lBlocksRuntime -Wl,--pop-state)
set(VEK_OBJC_LIBRARIES ${_gs_libs} BlocksRuntime)

add_library(vek_objc INTERFACE)
target_compile_definitions(vek_objc INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX>:${VEK_OBJC_DEFINES}>)
target_include_directories(vek_objc SYSTEM INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX>:${VEK_OBJC_INCLUDES}>)
target_compile_options(vek_objc INTERFACE $<$<COMPILE_LANGUAGE:OBJCXX>:${VEK_OBJC_COMPILE_OPTIONS}>
                                          $<$<COMPILE_LANGUAGE:CXX>:-fblocks>)
# The one-line objc/blocks_runtime.h shim that clang looks for under -fblocks; installed with
# the stand-ins' headers.
target_include_directories(vek_objc INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/cmake/objc_shim>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/wexlovek-platform>)
target_link_libraries(vek_objc INTERFACE ${VEK_OBJC_LIBRARIES})
target_link_options(vek_objc INTERFACE ${VEK_OBJC_LINK_FIRST})
