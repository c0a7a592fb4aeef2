# The media and notification watchers: CPU at rest and track-change latency, on a private
# session bus that the program starts itself (run by hand: watchers_bench [seconds] [changes]).
add_executable(watchers_bench ${CMAKE_CURRENT_LIST_DIR}/watchers_bench.cpp)
target_include_directories(watchers_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
                           ${PROJECT_SOURCE_DIR}/tests/integration/dbus)
target_link_libraries(watchers_bench PRIVATE tovalo_desktop framework_headless PkgConfig::BROTLI)
