# SPDX-License-Identifier: GPL-3.0-or-later
# Installation layout and the Debian package (make package: cpack -G DEB).
# Programs go to bin/ (their install rules sit beside their targets); this file
# adds what a desktop installation needs around them.
include(GNUInstallDirs)

if(UNIX AND NOT APPLE)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/app.wordmere.Wordmere.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Manual pages, compressed as Debian installs them.
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  set(_man_pages wordmere.1 wordmere-check.1 wordmere-exchange.1)
  set(_man_outputs "")
  foreach(page IN LISTS _man_pages)
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${GZIP_EXECUTABLE} -9nc ${PROJECT_SOURCE_DIR}/packaging/man/${page} > ${_out}
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page} VERBATIM)
    list(APPEND _man_outputs ${_out})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${_man_outputs})
  install(FILES ${_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
                ${PROJECT_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES.txt
                ${PROJECT_SOURCE_DIR}/docs/exchange-server.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wordmere)
  # Not enabled: the operator sets its address and data folder first.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/wordmere-exchange.service
          DESTINATION lib/systemd/system)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wordmere)
set(CPACK_PACKAGE_VENDOR "The Wordmere developers")
set(CPACK_PACKAGE_CONTACT "The Wordmere developers <support@wordmere.app>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "learn languages from lesson sets, and write and share them")
set(CPACK_PACKAGE_DESCRIPTION
    "Wordmere is a desktop program in which learners work through language lessons\n(pages with spoken words, grammar tables, flash cards, mini dialogues, five\nkinds of exercises and timed exams) and authors write lesson sets in a built-in\neditor and share them. The package also holds wordmere-check, which checks a\nlesson set, and wordmere-exchange, the lesson-exchange server.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://wordmere.app")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run-time helpers found by name rather than linked: the SVG image plug-in
# (window icon, drop-down arrows), speech, MP3 decoding,
# fonts for the lesson scripts, and the dictionaries the server can serve.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, espeak-ng, gstreamer1.0-plugins-good, gstreamer1.0-plugins-base, qt6-qpa-plugins, libqt6sql6-sqlite, fonts-noto-core | fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql, dict-freedict-eng-rus, dict-freedict-eng-deu, nginx")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
