# The install and the Debian package. Included before the subdirectories, so that the hardening
# flags reach every target.

# Debian's hardening (dpkg-buildflags with hardening=+all): fortified C library calls, stack
# protector, read-only relocations bound at start. Fortifying needs the optimiser, so Debug and
# the sanitizer builds go without.
option(QUORVEL_HARDENING "Build optimised configurations with Debian's hardening flags" ON)
if(QUORVEL_HARDENING AND QUORVEL_SANITIZE STREQUAL "" AND NOT QUORVEL_FUZZ)
    set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                        "$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# The desktop's side of the install: menu entry, software-centre entry, icon theme, licence,
# changelog and manual pages. The program and the emulator install from their folders.
install(FILES resources/org.example.quorvel.desktop DESTINATION share/applications)
install(FILES resources/org.example.quorvel.metainfo.xml DESTINATION share/metainfo)
install(FILES resources/quorvel.svg DESTINATION share/icons/hicolor/scalable/apps)
# The PNGs are rendered from the SVG: rsvg-convert -w N -h N quorvel.svg -o quorvel-N.png
foreach(size 48 256)
    install(FILES resources/quorvel-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME quorvel.png)
endforeach()
install(FILES resources/copyright DESTINATION share/doc/quorvel)
install(FILES resources/lintian-overrides DESTINATION share/lintian/overrides RENAME quorvel)

# Debian wants the changelog and the manual pages compressed with gzip -9n (no name, no time,
# so the same sources give the same bytes). The pages carry the project's version.
set(packaging ${CMAKE_BINARY_DIR}/packaging)
foreach(page quorvel xps-emulator)
    configure_file(docs/man/${page}.1.in ${packaging}/${page}.1 @ONLY)
endforeach()
configure_file(resources/changelog ${packaging}/changelog COPYONLY)
set(compressed)
foreach(pair "changelog|share/doc/quorvel" "quorvel.1|share/man/man1" "xps-emulator.1|share/man/man1")
    string(REPLACE "|" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 destination)
    add_custom_command(
        OUTPUT ${packaging}/${name}.gz
        COMMAND gzip -9n -c ${packaging}/${name} > ${packaging}/${name}.gz
        DEPENDS ${packaging}/${name}
        COMMENT "Compressing ${name}")
    install(FILES ${packaging}/${name}.gz DESTINATION ${destination})
    list(APPEND compressed ${packaging}/${name}.gz)
endforeach()
add_custom_target(quorvel_packaging_files ALL DEPENDS ${compressed})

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
# Stripped as dh_strip does, by the script below; CPack's own strip leaves .comment and .note.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStrip.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
include(CPack)
