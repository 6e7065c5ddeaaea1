# Client code for Wayland protocols, made by wayland-scanner at build time from the protocol
# descriptions that Debian's packages install (wayland-protocols, plasma-wayland-protocols), so
# no generated file is kept in the tree.
find_program(KADENZO_WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_check_modules(KADENZO_WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(KADENZO_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT KADENZO_WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols is not installed (Debian: wayland-protocols)")
endif()
find_package(PlasmaWaylandProtocols REQUIRED)
set(KADENZO_PLASMA_PROTOCOLS_DIR ${PLASMA_WAYLAND_PROTOCOLS_DIR})

# kadenzo_wayland_protocols(TARGET XML...): a static library TARGET with the client code of each
# protocol description XML; its header NAME-client-protocol.h (NAME: the file's name without
# .xml) is on the include path of whatever links TARGET. Each target makes its own copy in a
# folder of its own, so two targets may name the same protocol.
function(kadenzo_wayland_protocols target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-protocols)
  file(MAKE_DIRECTORY ${dir})
  set(sources)
  foreach(xml ${ARGN})
    get_filename_component(name ${xml} NAME_WE)
    add_custom_command(OUTPUT ${dir}/${name}-client-protocol.h
                       COMMAND ${KADENZO_WAYLAND_SCANNER} client-header ${xml} ${dir}/${name}-client-protocol.h
                       DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${dir}/${name}-protocol.c
                       COMMAND ${KADENZO_WAYLAND_SCANNER} private-code ${xml} ${dir}/${name}-protocol.c
                       DEPENDS ${xml} VERBATIM)
    list(APPEND sources ${dir}/${name}-client-protocol.h ${dir}/${name}-protocol.c)
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${dir})
  target_link_libraries(${target} PUBLIC PkgConfig::KADENZO_WAYLAND_CLIENT PRIVATE kadenzo-warnings)
endfunction()
