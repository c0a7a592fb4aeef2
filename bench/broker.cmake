# The broker's load client: the server runs in the same process, on the runtime's workers.
add_executable(broker_bench ${CMAKE_CURRENT_LIST_DIR}/broker_bench.cpp)
target_link_libraries(broker_bench PRIVATE tovalo_core Threads::Threads)
