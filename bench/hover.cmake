# XTEST is for the benchmark's fake pointer only; the program doesn't link it.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
add_executable(hover_latency ${CMAKE_CURRENT_LIST_DIR}/hover_latency.cpp)
target_link_libraries(hover_latency PRIVATE tovalo_desktop framework_headless PkgConfig::X11
                      PkgConfig::XTST)
