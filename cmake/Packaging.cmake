# The install and the Debian package.

# The desktop's side of the install: menu entry, icon theme, licence. The program and the
# emulator install from their folders.
install(FILES resources/quorvel.desktop DESTINATION share/applications)
install(FILES resources/quorvel.svg DESTINATION share/icons/hicolor/scalable/apps)
# The PNGs are rendered from the SVG: rsvg-convert -w N -h N quorvel.svg -o quorvel-N.png
foreach(size 48 256)
    install(FILES resources/quorvel-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME quorvel.png)
endforeach()
install(FILES resources/copyright DESTINATION share/doc/quorvel)

# cpack -G DEB: quorvel_<version>_amd64.deb, its library dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "QUORVEL developers")
set(CPACK_PACKAGE_CONTACT "QUORVEL developers <quorvel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "front panel for a networked eight-axis motion controller")
set(CPACK_PACKAGE_DESCRIPTION "QUORVEL shows every axis of the controller at a glance, moves, jogs,
stops and re-homes them, tunes servo loops with step tests and spectra, and
works the controller's I/O, files, scripts and recorded data. It comes with
xps-emulator, a controller emulator for demos and training.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The Help command hands the page to xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
