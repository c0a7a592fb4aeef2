add_executable(settings_bench ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
target_include_directories(settings_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(settings_bench PRIVATE tovalo_core framework_headless PkgConfig::BROTLI)
