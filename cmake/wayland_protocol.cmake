# Client glue for a Wayland protocol whose XML is in the tree (Debian's wayland-protocols lacks
# the wlroots ones): wayland_protocol(<target> <xml>) runs wayland-scanner on
# platform/linux/wayland/protocols/<xml> and adds the generated code to <target>, whose sources
# include "<xml's name>-client-protocol.h".
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

function(wayland_protocol target xml)
  set(source ${PROJECT_SOURCE_DIR}/platform/linux/wayland/protocols/${xml})
  get_filename_component(name ${xml} NAME_WLE)
  set(out ${CMAKE_BINARY_DIR}/wayland-protocols)
  add_custom_command(
    OUTPUT ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${WAYLAND_SCANNER} client-header ${source} ${out}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${source} ${out}/${name}-protocol.c
    DEPENDS ${source}
    COMMENT "Generating the Wayland glue of ${xml}")
  target_sources(${target} PRIVATE ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c)
  target_include_directories(${target} PRIVATE ${out})
endfunction()
