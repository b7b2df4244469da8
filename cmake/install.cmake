# What `cmake --install` lays out under the prefix (GNUInstallDirs), and the Debian package made of it.
# The programs find their data from their own place (bin/../share/cirrane), so nothing here
# compiles a path in and the prefix can move.
include(GNUInstallDirs)

set(CIRRANE_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/cirrane)
# Debian names the documentation folder after the package, not after the CMake project.
set(CIRRANE_DOC_DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cirrane)
# systemd looks for user units in lib/systemd/user under /usr and /usr/local (never under a
# multiarch libdir); a private prefix such as ~/.local wants share/systemd/user instead.
set(CIRRANE_USER_UNIT_DESTINATION lib/systemd/user CACHE STRING
    "Folder of the relay's systemd user units, relative to the prefix")
set(CIRRANE_SYSTEM_UNIT_DESTINATION lib/systemd/system CACHE STRING
    "Folder of the relay's systemd system unit (for a server), relative to the prefix")
set(INSTALL_WORK ${PROJECT_BINARY_DIR}/install-files)

install(TARGETS cirrane vestora cirrane-relais RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/data/modele.txt DESTINATION ${CIRRANE_DATA_DESTINATION})
install(FILES ${CIRRANE_STAGE}/Skins/Default.hab DESTINATION ${CIRRANE_DATA_DESTINATION}/Skins)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Datas/ DESTINATION ${CIRRANE_DATA_DESTINATION}/Datas
        FILES_MATCHING PATTERN "*.cod")

# Desktop entries: the installed ones start the programs from PATH with the themed icons.
foreach(app Cirrane Vestora)
  string(TOLOWER ${app} program)
  set(DESKTOP_EXEC ${program})
  set(DESKTOP_ICON ${program})
  configure_file(${PROJECT_SOURCE_DIR}/data/desktop/fr.cirrane.${app}.desktop.in
                 ${INSTALL_WORK}/fr.cirrane.${app}.desktop @ONLY)
  install(FILES ${INSTALL_WORK}/fr.cirrane.${app}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/metainfo/fr.cirrane.${app}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Manual pages go compressed, without a time stamp, so two builds give the same bytes.
set(CIRRANE_MAN_PAGES)
foreach(page cirrane vestora cirrane-relais)
  set(source ${PROJECT_SOURCE_DIR}/data/man/${page}.1)
  set(packed ${INSTALL_WORK}/${page}.1.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND gzip -9 -n -c ${source} > ${packed}
    DEPENDS ${source} VERBATIM)
  list(APPEND CIRRANE_MAN_PAGES ${packed})
endforeach()
add_custom_target(cirrane_man_pages ALL DEPENDS ${CIRRANE_MAN_PAGES})
install(FILES ${CIRRANE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The relay for each user session: its socket unit starts the service on the first request.
# Enabled by the vendor link in sockets.target.wants, so installing needs no maintainer script
# and removing the package removes the link with it; a user opts out with
# `systemctl --user mask cirrane-relais.socket`.
# The service names the program by its full path, so the unit is made when installing, for
# the prefix given then (`cmake --install --prefix`, or the package's /usr).
foreach(unit cirrane-relais.socket cirrane-relais.service)
  install(CODE "
    set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/data/systemd/${unit}.in\" \"${INSTALL_WORK}/${unit}\" @ONLY)")
  install(FILES ${INSTALL_WORK}/${unit} DESTINATION ${CIRRANE_USER_UNIT_DESTINATION})
endforeach()
# The relay for a whole site, on a server: shipped beside them, never enabled by installing.
install(CODE "
  set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/data/systemd/cirrane-relais-server.service.in\"
                 \"${INSTALL_WORK}/cirrane-relais-server.service\" @ONLY)")
install(FILES ${INSTALL_WORK}/cirrane-relais-server.service DESTINATION ${CIRRANE_SYSTEM_UNIT_DESTINATION})
file(CREATE_LINK ../cirrane-relais.socket ${INSTALL_WORK}/cirrane-relais.socket.wants-link SYMBOLIC)
install(FILES ${INSTALL_WORK}/cirrane-relais.socket.wants-link
        DESTINATION ${CIRRANE_USER_UNIT_DESTINATION}/sockets.target.wants RENAME cirrane-relais.socket)

# Debian's documentation folder: copyright and a compressed changelog.
set(CIRRANE_CHANGELOG ${INSTALL_WORK}/changelog.gz)
add_custom_command(OUTPUT ${CIRRANE_CHANGELOG}
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/data/debian/changelog > ${CIRRANE_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog VERBATIM)
add_custom_target(cirrane_changelog ALL DEPENDS ${CIRRANE_CHANGELOG})
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${CIRRANE_CHANGELOG}
        DESTINATION ${CIRRANE_DOC_DESTINATION})

# ---------------------------------------------------------------------------
# `make package`: one binary package holding the three programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cirrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "L'équipe Cirrane <equipe@cirrane.fr>")
set(CPACK_PACKAGE_VENDOR "L'équipe Cirrane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "forecast viewer for a French town, with its skin creator")
set(CPACK_PACKAGE_DESCRIPTION
"Cirrane shows the forecast of one French town in a small skinned window
without a caption: the day's weather, temperatures, wind and sun times, and
the next four six-hour slots. The town is picked by department in its settings.

Vestora makes skin files for Cirrane from four pictures and the places of its
five buttons and report.

cirrane-relais builds the forecast pages Cirrane reads from open data
(Open-Meteo, with Météo-France models; commune centres from geo.api.gouv.fr).
Each user session starts it on demand on 127.0.0.1:8611; a server can run
it for a whole site with the system unit cirrane-relais-server.service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no shared library names: the certificate authorities for the relay's HTTPS calls, the tz
# database its local times are read from (libdate-tz3 itself comes from dpkg-shlibdeps), and libcurl,
# which the viewer opens at its first refresh (7.87 for the options it sets).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, tzdata, libcurl4 (>= 7.87.0)")
find_program(DPKG_PROGRAM dpkg)
if(DPKG_PROGRAM)
  execute_process(COMMAND ${DPKG_PROGRAM} --print-architecture
                  OUTPUT_VARIABLE CIRRANE_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CIRRANE_DEB_ARCH})
  set(CPACK_DEBIAN_FILE_NAME cirrane_${PROJECT_VERSION}_${CIRRANE_DEB_ARCH}.deb)
endif()
include(CPack)
