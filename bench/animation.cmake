# What an animation costs while something plays: a media player for the bench's bus and a count
# of the frames a window shows. Damage is for the frame count only.
if(NOT TARGET PkgConfig::XDAMAGE)
  pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage)
endif()
add_executable(bench_player ${CMAKE_CURRENT_LIST_DIR}/bench_player.cpp)
target_link_libraries(bench_player PRIVATE PkgConfig::GIO)
add_executable(frame_rate ${CMAKE_CURRENT_LIST_DIR}/frame_rate.cpp)
target_link_libraries(frame_rate PRIVATE PkgConfig::X11 PkgConfig::XDAMAGE)
