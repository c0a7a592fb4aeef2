# What follows a click in the tray menu: the Settings window painted, the program ended.
if(NOT TARGET PkgConfig::X11)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
endif()
add_executable(tray_click ${CMAKE_CURRENT_LIST_DIR}/tray_click.cpp)
target_link_libraries(tray_click PRIVATE PkgConfig::GIO PkgConfig::X11)
