# What `cmake --install` puts where, in the GNU install folders: the programs
# into bin/, the references, the shell's manual and the example data into the
# documentation folder, the manual pages, and for the shell what a desktop
# needs to offer it: a desktop entry, the program icon in the hicolor theme,
# the MIME type of project files (so a file manager opens them with the
# shell) and AppStream metadata (so software centres describe it).
#
# KELMARA_DEBIAN_PACKAGE (scripts/package.sh) adds what a Debian package
# holds besides: compressed manual pages, the copyright file, the Debian
# changelog, the doc-base entry of the reference manual and the lintian tags
# that do not apply.

option(KELMARA_DEBIAN_PACKAGE "Install the way a Debian package lays its files out" OFF)

# The desktop entry's and the AppStream component's name. Desktops remember
# file associations by it: never change it once released.
set(KELMARA_APP_ID org.orvanti.kelmara)

if(KELMARA_CONTACT_EMAIL)
  set(KELMARA_MAINTAINER_ADDRESS ${KELMARA_CONTACT_EMAIL})
else()
  set(KELMARA_MAINTAINER_ADDRESS kelmara@orvanti.org)
endif()
set(KELMARA_PACKAGE_MAINTAINER "kelmara developers <${KELMARA_MAINTAINER_ADDRESS}>" CACHE STRING
  "Maintainer of the Debian package, as Name <address>")

set(KELMARA_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(KELMARA_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(KELMARA_GENERATED_DIR ${PROJECT_BINARY_DIR}/install)

install(TARGETS kelmara kelmara-study RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md docs/engine.md docs/study.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/example.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(KELMARA_MAN_PAGES kelmara kelmara-study)
if(KELMARA_BUILD_SHELL)
  list(APPEND KELMARA_MAN_PAGES kelmara-gui)
endif()
set(KELMARA_MAN_FILES)
foreach(page ${KELMARA_MAN_PAGES})
  configure_file(docs/man/${page}.1.in ${KELMARA_GENERATED_DIR}/man/${page}.1 @ONLY)
  list(APPEND KELMARA_MAN_FILES ${KELMARA_GENERATED_DIR}/man/${page}.1)
endforeach()

if(KELMARA_BUILD_SHELL)
  install(TARGETS kelmara-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The shell looks for it there, from its own folder.
  install(FILES ${KELMARA_MANUAL_PDF} DESTINATION ${CMAKE_INSTALL_DOCDIR})

  configure_file(packaging/kelmara-gui.desktop.in ${KELMARA_GENERATED_DIR}/${KELMARA_APP_ID}.desktop @ONLY)
  configure_file(packaging/kelmara.metainfo.xml.in ${KELMARA_GENERATED_DIR}/${KELMARA_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${KELMARA_GENERATED_DIR}/${KELMARA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KELMARA_GENERATED_DIR}/${KELMARA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES packaging/kelmara-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kelmara.xml)
  install(DIRECTORY ${KELMARA_HICOLOR_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
endif()

if(KELMARA_DEBIAN_PACKAGE)
  # Debian wants manual pages and changelogs compressed, without the name
  # and time that gzip would otherwise record, so that builds repeat.
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(KELMARA_DEBIAN_VERSION ${PROJECT_VERSION}-1)
  string(SUBSTRING ${KELMARA_RELEASE_DATE} 0 4 KELMARA_RELEASE_YEAR)
  execute_process(COMMAND date -u -R -d "${KELMARA_RELEASE_DATE} 12:00:00"
    OUTPUT_VARIABLE KELMARA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  configure_file(packaging/copyright.in ${KELMARA_GENERATED_DIR}/copyright @ONLY)
  configure_file(packaging/changelog.in ${KELMARA_GENERATED_DIR}/changelog.Debian @ONLY)

  set(KELMARA_COMPRESSED)
  foreach(file ${KELMARA_MAN_FILES} ${KELMARA_GENERATED_DIR}/changelog.Debian)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${file} > ${file}.gz
      DEPENDS ${file}
      VERBATIM)
    list(APPEND KELMARA_COMPRESSED ${file}.gz)
  endforeach()
  add_custom_target(kelmara-debian-docs ALL DEPENDS ${KELMARA_COMPRESSED})
  list(TRANSFORM KELMARA_MAN_FILES APPEND .gz)
  install(FILES ${KELMARA_GENERATED_DIR}/copyright ${KELMARA_GENERATED_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # As Debian's own packaging strips them: symbols, and the compilers'
  # version notes in .comment, which nothing at run time reads.
  set(KELMARA_PACKAGE_PROGRAMS kelmara kelmara-study)
  if(KELMARA_BUILD_SHELL)
    list(APPEND KELMARA_PACKAGE_PROGRAMS kelmara-gui)
  endif()
  foreach(program ${KELMARA_PACKAGE_PROGRAMS})
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --strip-unneeded
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kelmara)
  if(KELMARA_BUILD_SHELL)
    # Registers the reference manual with the desktop's documentation browsers.
    configure_file(packaging/doc-base.in ${KELMARA_GENERATED_DIR}/doc-base @ONLY)
    install(FILES ${KELMARA_GENERATED_DIR}/doc-base DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base RENAME kelmara-manual)
  endif()
endif()

install(FILES ${KELMARA_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
