# VEK_SANITIZE=address (ASan+UBSan) or thread (TSan), from the cache or the environment.
set(VEK_SANITIZE "$ENV{VEK_SANITIZE}" CACHE STRING "address, thread or empty")
if(VEK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VEK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VEK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VEK_SANITIZE must be address, thread or empty, not '${VEK_SANITIZE}'")
endif()

if(VEK_FUZZ)
  # Coverage for everything the fuzz targets reach; the targets add the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# A shared library with every symbol resolved when it is linked, so that a missing piece
# fails the build rather than the application's load. Not under the sanitizers, whose
# runtimes come with the executable.
function(vek_link_complete target)
  if(VEK_SANITIZE STREQUAL "")
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
