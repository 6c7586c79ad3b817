# Installing the programs and, where the desktop has them, their desktop entry,
# metadata, icons, manual pages and bash completion, and the Debian package.
include(GNUInstallDirs)
install(TARGETS velmor-password-encrypt velmor-protect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(package_files "")
  # The desktop theme's icons: the emblem drawn by make_art.py at each size the
  # theme takes (at 16, 32, 48 and 128 the same pixels as main.ico's images,
  # which hold only the program's own four sizes), and as SVG from the same
  # geometry. Drawn at build time, so no second copy of the artwork is kept.
  foreach(size 16 32 48 64 128 256)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/${VELMOR_APP_ID}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/resources/make_art.py --png
              ${size} ${png}
      DEPENDS resources/make_art.py)
    list(APPEND package_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES resources/main.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${VELMOR_APP_ID}.svg)
  foreach(page velmor-protect.1 velmor-password-encrypt.1 changelog)
    set(gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/${page}.gz)
    add_custom_command(
      OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/gzip_file.py
              ${CMAKE_CURRENT_SOURCE_DIR}/packaging/${page} ${gz}
      DEPENDS packaging/${page} packaging/gzip_file.py)
    list(APPEND package_files ${gz})
  endforeach()
  add_custom_target(velmor_package_files ALL DEPENDS ${package_files})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/velmor-protect.1.gz
                ${CMAKE_CURRENT_BINARY_DIR}/packaging/velmor-password-encrypt.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/velmor-protect.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME velmor-protect)
  install(FILES packaging/${VELMOR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The metadata names the home page the program opens, and the screenshot
  # found at screenshots/password-encrypt.png beside it (resolved against the
  # home page as a relative link would be: its query and last segment go).
  string(REPLACE "&" "&amp;" VELMOR_HOME_PAGE_XML "${VELMOR_HOME_PAGE}")
  string(REGEX REPLACE "[?#].*$" "" screenshot_base "${VELMOR_HOME_PAGE}")
  if(screenshot_base MATCHES "^[a-z]+://[^/]*$")
    string(APPEND screenshot_base "/")
  else()
    string(REGEX REPLACE "^(.*/)[^/]*$" "\\1" screenshot_base "${screenshot_base}")
  endif()
  string(REPLACE "&" "&amp;" VELMOR_SCREENSHOT_XML
         "${screenshot_base}screenshots/password-encrypt.png")
  configure_file(packaging/${VELMOR_APP_ID}.metainfo.xml.in
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/${VELMOR_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/${VELMOR_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmor-password-encrypt)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME velmor-password-encrypt)
  set(CPACK_PACKAGE_VENDOR Velmor)
  set(CPACK_PACKAGE_CONTACT "Velmor <support@velmor.example>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a password into a protected string")
  # The long description as Debian reads it: CPack starts each line with one
  # space and turns the empty line into " .", the break between paragraphs. A
  # line that starts with a space here would be shown verbatim.
  set(CPACK_PACKAGE_DESCRIPTION
      "Type a password into a masked field and get it protected for your user
account as a hexadecimal string for your profile.con, updated as you type
and copied with one click.

Includes velmor-protect, which makes and checks such strings from a
terminal.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMOR_HOME_PAGE}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  include(CPack)
endif()
