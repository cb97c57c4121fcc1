# How a program of this project is installed. For a second desktop program, put its entry and
# metainfo beside Quorvel's in desktop/ (named by its id) and call, from this folder:
#
#   quorvel_desktop_program(quorvel-station ID org.quorvel.Station
#     ICON ${PROJECT_SOURCE_DIR}/src/station/pictures/station.svg)
#
# Each program also gets a man page, man/PROGRAM.1.in with the options and commands of its
# --help filled in (man/man-page.sh), and, with the tests, checks of its entry and metainfo by
# desktop-file-validate and appstreamcli.

include(GNUInstallDirs)
find_program(GZIP gzip REQUIRED)
find_program(RSVG_CONVERT rsvg-convert)
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(NOT RSVG_CONVERT)
  message(WARNING "rsvg-convert is missing (scripts/install-deps.sh build): only the SVG icons "
                  "are installed, no PNG sizes")
endif()

set(QUORVEL_ICON_SIZES 16 22 24 32 48 64 128 256)

# The program and its man page, made at build time from its template and its --help; the
# page is kept uncompressed beside the installed one for the tests.
function(quorvel_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${target}.1)
  set(template ${CMAKE_CURRENT_SOURCE_DIR}/man/${target}.1.in)
  set(generator ${CMAKE_CURRENT_SOURCE_DIR}/man/man-page.sh)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${generator} $<TARGET_FILE:${target}> ${template} ${page} ${PROJECT_VERSION}
            ${QUORVEL_RELEASE_DATE}
    COMMAND ${GZIP} -9nkf ${page}
    DEPENDS ${target} ${template} ${generator} ${CMAKE_CURRENT_SOURCE_DIR}/man/help-to-roff.awk
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# A program with a window: besides quorvel_program, its desktop entry desktop/ID.desktop, its
# metainfo desktop/ID.metainfo.xml.in (with @APP_ID@, @PROJECT_VERSION@ and
# @QUORVEL_RELEASE_DATE@ filled in) and its icon, as SVG and PNG sizes under hicolor.
function(quorvel_desktop_program target)
  cmake_parse_arguments(arg "" "ID;ICON" "" ${ARGN})
  quorvel_program(${target})

  set(APP_ID ${arg_ID})
  set(entry ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${arg_ID}.desktop)
  set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/${arg_ID}.metainfo.xml)
  configure_file(desktop/${arg_ID}.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${arg_ICON} DESTINATION ${icons}/scalable/apps RENAME ${arg_ID}.svg)
  if(RSVG_CONVERT)
    set(pngs)
    foreach(size ${QUORVEL_ICON_SIZES})
      set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/${arg_ID}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${arg_ICON}
        DEPENDS ${arg_ICON}
        VERBATIM)
      list(APPEND pngs ${png})
      install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps)
    endforeach()
    add_custom_target(${target}-icons ALL DEPENDS ${pngs})
  endif()

  if(BUILD_TESTING AND DESKTOP_FILE_VALIDATE)
    add_test(NAME packaging.${target}.desktop_entry COMMAND ${DESKTOP_FILE_VALIDATE} ${entry})
  endif()
  if(BUILD_TESTING AND APPSTREAMCLI)
    add_test(NAME packaging.${target}.metainfo
             COMMAND ${APPSTREAMCLI} validate --no-net --explain ${metainfo})
  endif()
endfunction()
