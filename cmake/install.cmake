# Where an installed copy puts its files (GNUInstallDirs: /usr/local by default, /usr in the
# Debian package). The program carries its pages inside it; around it go the desktop entry, the
# icons, the AppStream metadata, the manual page and the Debian documents, all named after the
# application identifier so the desktop can match windows, icons and metadata.
include(GNUInstallDirs)
# Installing (and packaging) takes what is built and builds nothing: the test command packages
# the build it has just made, and scripts/package builds what it installs first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(TOVALO_HOMEPAGE "https://github.com/tovalo-app/tovalo")
set(TOVALO_MAINTAINER "The Tovalo developers <developers@tovalo.app>")
execute_process(COMMAND date -u -R -d "${TOVALO_RELEASE_DATE}T12:00:00Z"
                OUTPUT_VARIABLE TOVALO_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)
set(id ${TOVALO_APP_IDENTIFIER})
configure_file(${packaging}/tovalo.desktop.in ${generated}/${id}.desktop @ONLY)
configure_file(${packaging}/tovalo.metainfo.xml.in ${generated}/${id}.metainfo.xml @ONLY)
configure_file(${packaging}/tovalo.1.in ${generated}/tovalo.1 @ONLY)
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
configure_file(${packaging}/copyright.in ${generated}/copyright @ONLY)

# Debian wants the manual and the changelog compressed, without a time stamp in the header.
set(compressed)
foreach(file tovalo.1 changelog)
  add_custom_command(OUTPUT ${generated}/${file}.gz
                     COMMAND gzip -9nkf ${generated}/${file}
                     DEPENDS ${generated}/${file}
                     COMMENT "Compressing ${file}")
  list(APPEND compressed ${generated}/${file}.gz)
endforeach()
add_custom_target(tovalo_install_documents ALL DEPENDS ${compressed})

install(TARGETS tovalo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${generated}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${generated}/tovalo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${generated}/changelog.gz ${generated}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(icons ${PROJECT_SOURCE_DIR}/src/app/icons)
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${icons}/app.svg DESTINATION ${hicolor}/scalable/apps RENAME ${id}.svg)
install(FILES ${icons}/symbolic.svg DESTINATION ${hicolor}/symbolic/apps RENAME ${id}-symbolic.svg)
foreach(size 16 22 24 32 48 64 128 256 512)
  install(FILES ${icons}/${size}x${size}.png DESTINATION ${hicolor}/${size}x${size}/apps
          RENAME ${id}.png)
endforeach()
