# Installs Velmora as a Linux desktop program and packages it as a .deb (cpack).
include(GNUInstallDirs)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The shared-MIME-info database gives *.vmr the type application/x-velmora.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/velmora-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME velmora.xml)

set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/velmora.svg DESTINATION ${icons}/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/velmora.svg DESTINATION ${icons}/scalable/mimetypes
        RENAME application-x-velmora.svg)
foreach(size 16 32 48 64 128 256)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/hicolor/${size}x${size}/velmora.png
          DESTINATION ${icons}/${size}x${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Brantwick)
set(CPACK_PACKAGE_CONTACT "Brantwick <support@velmora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rich-text editor whose marked passages stay encrypted")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://velmora.example")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
# The Qt plug-ins (SQLite driver, window-system platforms) are loaded at run time, so no library
# scan finds them; dpkg-shlibdeps, where it exists, adds the libraries the program links.
set(runtime_plugins "libqt6sql6-sqlite (>= 6.4), qt6-qpa-plugins (>= 6.4)")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${runtime_plugins}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), \
libqt6sql6 (>= 6.4), libbotan-2-19, libsqlite3-0, ${runtime_plugins}")
endif()
include(CPack)
