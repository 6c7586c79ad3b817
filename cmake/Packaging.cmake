# Installing the programs and, where the desktop has them, their desktop entry,
# metadata, icons, manual pages and bash completion, and the Debian packages.
# Two components, one package each: "cli" (velmor-protect, its manual pages,
# its completion and the catalogs both programs read) and "gui" (the window,
# its desktop entry, icons, metadata and manual pages), whose package depends
# on the command line's for the catalogs.
include(GNUInstallDirs)
install(TARGETS velmor-protect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(TARGETS velmor-password-encrypt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
if(NOT WIN32)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(PO4A_EXECUTABLE po4a REQUIRED)
  set(package_files "")
  set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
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
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT gui)
  endforeach()
  install(FILES resources/main.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${VELMOR_APP_ID}.svg COMPONENT gui)

  # The manual pages in the catalogs' languages: po4a merges po/man/<lang>.po
  # with the English pages into copies in the build tree (po/man/ there, with
  # the template) and writes man/<lang>/<page>. Every page is written whatever
  # its translation's share (--keep 0): a paragraph not yet translated stays
  # English, and the manual page tests require complete translations.
  #   cmake --build build --target po-update   also brings po/man/*.po up to the pages
  set(man_pages velmor-protect.1 velmor-password-encrypt.1)
  set(man_sources "")
  set(man_translated "")
  set(man_po "")
  foreach(page IN LISTS man_pages)
    list(APPEND man_sources ${CMAKE_CURRENT_SOURCE_DIR}/packaging/${page})
    foreach(lang IN LISTS VELMOR_LANGUAGES)
      list(APPEND man_translated ${CMAKE_CURRENT_BINARY_DIR}/man/${lang}/${page})
    endforeach()
  endforeach()
  foreach(lang IN LISTS VELMOR_LANGUAGES)
    list(APPEND man_po ${CMAKE_CURRENT_SOURCE_DIR}/po/man/${lang}.po)
  endforeach()
  add_custom_command(
    OUTPUT ${man_translated}
    # The merged copies are made afresh from the sources each time.
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/po/man
    COMMAND ${PO4A_EXECUTABLE} --quiet --keep 0 --no-backups
            --srcdir ${CMAKE_CURRENT_SOURCE_DIR} --destdir ${CMAKE_CURRENT_BINARY_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/po/man/po4a.cfg
    # po4a leaves a page alone when its text is unchanged.
    COMMAND ${CMAKE_COMMAND} -E touch ${man_translated}
    DEPENDS ${man_sources} ${man_po} po/man/po4a.cfg
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Translating the manual pages"
    VERBATIM)
  foreach(lang IN LISTS VELMOR_LANGUAGES)
    add_custom_target(po-update-man-${lang}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/po/man/${lang}.po
              ${CMAKE_CURRENT_SOURCE_DIR}/po/man/${lang}.po
      DEPENDS ${man_translated}
      VERBATIM)
    add_dependencies(po-update po-update-man-${lang})
  endforeach()

  # Compressed as Debian wants them: the English pages, the translated ones
  # (man/<lang>/) and the changelog.
  set(gzipped "")
  foreach(page IN LISTS man_pages)
    list(APPEND gzipped "${CMAKE_CURRENT_SOURCE_DIR}/packaging/${page}|${packaging_dir}/${page}.gz")
    foreach(lang IN LISTS VELMOR_LANGUAGES)
      list(APPEND gzipped
           "${CMAKE_CURRENT_BINARY_DIR}/man/${lang}/${page}|${packaging_dir}/${lang}/${page}.gz")
    endforeach()
  endforeach()
  list(APPEND gzipped "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog|${packaging_dir}/changelog.gz")
  foreach(pair IN LISTS gzipped)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 plain)
    list(GET pair 1 gz)
    get_filename_component(gz_dir ${gz} DIRECTORY)
    add_custom_command(
      OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/gzip_file.py ${plain} ${gz}
      DEPENDS ${plain} packaging/gzip_file.py)
    list(APPEND package_files ${gz})
  endforeach()
  install(FILES ${packaging_dir}/velmor-protect.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT cli)
  install(FILES ${packaging_dir}/velmor-password-encrypt.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT gui)
  foreach(lang IN LISTS VELMOR_LANGUAGES)
    install(FILES ${packaging_dir}/${lang}/velmor-protect.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/${lang}/man1 COMPONENT cli)
    install(FILES ${packaging_dir}/${lang}/velmor-password-encrypt.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/${lang}/man1 COMPONENT gui)
  endforeach()
  install(FILES packaging/velmor-protect.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME velmor-protect COMPONENT cli)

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
  set(metainfo_template ${packaging_dir}/untranslated/${VELMOR_APP_ID}.metainfo.xml)
  configure_file(packaging/${VELMOR_APP_ID}.metainfo.xml.in ${metainfo_template} @ONLY)
  # The desktop entry and the metadata take their translations from the
  # catalogs (the merged copies in the build tree, whose template holds their
  # texts): msgfmt writes a Name[de], Comment[ru], <p xml:lang="de">, ... for
  # each language in LINGUAS.
  set(catalog_copies "")
  foreach(lang IN LISTS VELMOR_LANGUAGES)
    list(APPEND catalog_copies ${PROJECT_BINARY_DIR}/po/${lang}.po)
  endforeach()
  set(desktop_entry ${packaging_dir}/${VELMOR_APP_ID}.desktop)
  set(metainfo ${packaging_dir}/${VELMOR_APP_ID}.metainfo.xml)
  add_custom_command(
    OUTPUT ${desktop_entry} ${metainfo}
    COMMAND ${MSGFMT_EXECUTABLE} --desktop --template=${CMAKE_CURRENT_SOURCE_DIR}/packaging/${VELMOR_APP_ID}.desktop
            -d ${PROJECT_BINARY_DIR}/po --output-file=${desktop_entry}
    COMMAND ${MSGFMT_EXECUTABLE} --xml --template=${metainfo_template}
            -d ${PROJECT_BINARY_DIR}/po --output-file=${metainfo}
    DEPENDS packaging/${VELMOR_APP_ID}.desktop ${metainfo_template} ${catalog_copies}
            ${PROJECT_BINARY_DIR}/po/LINGUAS
    COMMENT "Translating the desktop entry and the metadata"
    VERBATIM)
  list(APPEND package_files ${desktop_entry} ${metainfo})
  add_custom_target(velmor_package_files ALL DEPENDS ${package_files})
  # The catalogs' merged copies come from po/.
  add_dependencies(velmor_package_files velmor_catalogs)
  install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT gui)
  foreach(component_package cli:velmor-protect gui:velmor-password-encrypt)
    string(REPLACE ":" ";" component_package "${component_package}")
    list(GET component_package 0 component)
    list(GET component_package 1 package)
    install(FILES packaging/copyright ${packaging_dir}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME velmor-password-encrypt)
  set(CPACK_PACKAGE_VENDOR Velmor)
  set(CPACK_PACKAGE_CONTACT "Velmor <support@velmor.example>")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL cli gui)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SOURCE velmor-password-encrypt)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMOR_HOME_PAGE}")
  # Each package's libraries, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_CLI_PACKAGE_NAME velmor-protect)
  set(CPACK_DEBIAN_GUI_PACKAGE_NAME velmor-password-encrypt)
  set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "velmor-protect (= ${PROJECT_VERSION})")
  # The logo opens the home page in the browser.
  set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "xdg-utils")
  # The long descriptions as Debian reads them: the first line is the summary;
  # CPack starts each further line with one space and turns the empty line
  # into " .", the break between paragraphs. A line that starts with a space
  # here would be shown verbatim.
  set(CPACK_DEBIAN_GUI_DESCRIPTION
      "turn a password into a protected string
Type a password into a masked field and get it protected for your user
account as a hexadecimal string for your profile.con, updated as you type
and copied with one click.

Includes the desktop entry; velmor-protect, which makes and checks such
strings from a terminal, comes with it.")
  set(CPACK_DEBIAN_CLI_DESCRIPTION
      "make and check protected password strings from a terminal
velmor-protect protects a password for your user account as the
hexadecimal string a profile.con takes, checks whether such a string opens,
and shows or converts the key store behind them. It needs no desktop: it
suits servers and provisioning scripts.

Includes the messages in German and Russian, which the window of
velmor-password-encrypt shares.")
  include(CPack)
endif()
