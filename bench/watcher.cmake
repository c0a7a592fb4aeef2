add_executable(watcher_bench ${CMAKE_CURRENT_LIST_DIR}/watcher_bench.cpp)
target_link_libraries(watcher_bench PRIVATE tovalo_desktop framework_headless PkgConfig::X11)
