# The library's subsystems, one static library each, and the rule that a layer sees only its
# own headers and those of the subsystems it builds on.
#
# How the rule is held. Every subsystem gets a directory of its own in the build tree,
# layers/<name>/, holding a symbolic link to each of its headers under the name the code
# includes it by ("transport/notifier.h"). That directory is the only way the subsystem's
# users reach its headers, and a subsystem gets only its own and, passed on, those of the
# subsystems it builds on, so an include of the library's own found through the include path
# can only be a header of the subsystem or of one below it. The one way around that is a
# quote include resolved beside the including file, since several source folders hold more
# than one subsystem (the dispatcher beside the transport, the cipher among the helpers). The
# include_layering test closes it: it reads every quote include of every subsystem's files and
# fails on one that reaches a subsystem the includer does not build on (check_layers.cmake).
#
#   vek_subsystem(<name> [INTERFACE] SOURCES <files...>
#                 [GENERATED_ROOT <dir> GENERATED <files...>]
#                 [PUBLIC_HEADERS <headers...>] [DEPENDS <subsystems...>] [LINK <libraries...>]
#                 [TESTING <files...>])
#
# SOURCES and GENERATED name the subsystem's files; a header's include name is its path below
# source/ (or below GENERATED_ROOT). PUBLIC_HEADERS are also offered under their bare file name,
# the name an application includes them by. DEPENDS lists the subsystems it builds on, LINK
# everything else it links. INTERFACE makes a subsystem of headers only. TESTING names the
# subsystem's test seams (*_testing.h and their definitions): they form a subsystem of their
# own, <name>_testing, built on <name> and linked only by tests, so the product neither
# defines a seam nor, by the layering rule, includes one.

set(VEK_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/source)
set(VEK_LAYERS_DIR ${PROJECT_BINARY_DIR}/layers)
# The links are made anew at each configure, so a moved or removed header leaves none behind.
file(REMOVE_RECURSE ${VEK_LAYERS_DIR})

function(_vek_link_header layer include_name path)
  get_filename_component(parent ${layer}/${include_name} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${path} ${layer}/${include_name} SYMBOLIC)
endfunction()

function(vek_subsystem name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INTERFACE" "GENERATED_ROOT"
                        "SOURCES;GENERATED;PUBLIC_HEADERS;DEPENDS;LINK;TESTING")
  set(layer ${VEK_LAYERS_DIR}/${name})
  file(MAKE_DIRECTORY ${layer})
  set(files "")
  set(headers "")
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    list(APPEND files ${path})
    if(path MATCHES "\\.h$")
      file(RELATIVE_PATH include_name ${VEK_SOURCE_ROOT} ${path})
      _vek_link_header(${layer} ${include_name} ${path})
      list(APPEND headers "${include_name}=${path}")
    endif()
  endforeach()
  set(generated "")
  foreach(relative IN LISTS arg_GENERATED)
    set(path ${arg_GENERATED_ROOT}/${relative})
    list(APPEND generated ${path})
    if(path MATCHES "\\.h$")
      _vek_link_header(${layer} ${relative} ${path})
      list(APPEND headers "${relative}=${path}")
    endif()
  endforeach()
  foreach(header IN LISTS arg_PUBLIC_HEADERS)
    get_filename_component(path ${header} ABSOLUTE)
    get_filename_component(bare ${path} NAME)
    _vek_link_header(${layer} ${bare} ${path})
    list(APPEND headers "${bare}=${path}")
  endforeach()

  if(arg_INTERFACE)
    add_library(${name} INTERFACE ${arg_SOURCES})
    target_include_directories(${name} INTERFACE ${layer})
    target_link_libraries(${name} INTERFACE ${arg_DEPENDS} ${arg_LINK})
  else()
    add_library(${name} STATIC ${arg_SOURCES} ${generated})
    target_include_directories(${name} PUBLIC ${layer})
    # Hidden unless marked WEXLOVEK_EXPORT, so the product exports its API alone. Inline
    # functions are compiled into each of their users anyway, the marked classes' included.
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                             OBJCXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${name} PUBLIC ${arg_DEPENDS} ${arg_LINK})
    vek_set_warnings(${name})
  endif()

  set_property(GLOBAL APPEND PROPERTY VEK_SUBSYSTEMS ${name})
  set_property(GLOBAL PROPERTY VEK_SUBSYSTEM_${name}_FILES ${files})
  set_property(GLOBAL PROPERTY VEK_SUBSYSTEM_${name}_HEADERS ${headers})
  set_property(GLOBAL PROPERTY VEK_SUBSYSTEM_${name}_DEPENDS ${arg_DEPENDS})

  if(arg_TESTING)
    set(headers_only INTERFACE)
    foreach(source IN LISTS arg_TESTING)
      if(NOT source MATCHES "\\.h$")
        set(headers_only "")
      endif()
    endforeach()
    vek_subsystem(${name}_testing ${headers_only} SOURCES ${arg_TESTING} DEPENDS ${name})
  endif()
endfunction()

# The headers an application includes, under their bare names, in the directory given to
# whoever links the product.
function(vek_product_headers target)
  set(layer ${VEK_LAYERS_DIR}/${target})
  file(MAKE_DIRECTORY ${layer})
  set(paths "")
  foreach(header IN LISTS ARGN)
    get_filename_component(path ${header} ABSOLUTE)
    get_filename_component(bare ${path} NAME)
    _vek_link_header(${layer} ${bare} ${path})
    list(APPEND paths ${path})
  endforeach()
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${layer}>)
  set_target_properties(${target} PROPERTIES PUBLIC_HEADER "${paths}")
endfunction()

# Writes what the subsystems declared (files, headers, dependencies) and adds the test that
# checks their includes against it. Call once, after the last subsystem.
function(vek_add_layering_test)
  get_property(subsystems GLOBAL PROPERTY VEK_SUBSYSTEMS)
  set(manifest ${VEK_LAYERS_DIR}/manifest.cmake)
  set(text "set(VEK_SUBSYSTEMS ${subsystems})\n")
  foreach(name IN LISTS subsystems)
    foreach(part FILES HEADERS DEPENDS)
      get_property(values GLOBAL PROPERTY VEK_SUBSYSTEM_${name}_${part})
      string(APPEND text "set(VEK_${name}_${part} \"${values}\")\n")
    endforeach()
  endforeach()
  file(WRITE ${manifest} "${text}")
  add_test(NAME include_layering
           COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
endfunction()
