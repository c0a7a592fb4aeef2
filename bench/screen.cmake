add_executable(screen_bench ${CMAKE_CURRENT_LIST_DIR}/screen_bench.cpp)
target_link_libraries(screen_bench PRIVATE tovalo_desktop PkgConfig::X11)
