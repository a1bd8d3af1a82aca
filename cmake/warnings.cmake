# Compiler warnings, set per target through vek_set_warnings. Every target built from this
# tree calls it (vek_check_warnings, called last, names one that does not), so that no
# other project's flags change when this one is added to it. VEK_WARNINGS_AS_ERRORS, which
# the presets turn on for CI's builds, makes them errors.
option(VEK_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(vek_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${VEK_WARNINGS_AS_ERRORS}>:-Werror>)
  set_property(TARGET ${target} PROPERTY VEK_WARNINGS ON)
endfunction()

# Fails the configure on a target of this tree that compiles code without vek_set_warnings.
function(vek_check_warnings)
  set(missing "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(warned ${target} VEK_WARNINGS)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$" AND NOT warned)
        list(APPEND missing ${target})
      endif()
    endforeach()
  endwhile()
  if(missing)
    message(FATAL_ERROR "Targets without vek_set_warnings (cmake/warnings.cmake): ${missing}")
  endif()
endfunction()
