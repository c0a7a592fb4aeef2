# XTEST and Damage are for the benchmark's fake pointer and frame count only.
if(NOT TARGET PkgConfig::XTST)
  pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
endif()
pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage)
add_executable(spring_frames ${CMAKE_CURRENT_LIST_DIR}/spring_frames.cpp)
target_link_libraries(spring_frames PRIVATE PkgConfig::X11 PkgConfig::XTST PkgConfig::XDAMAGE)
