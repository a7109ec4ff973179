# Desktop integration and the Debian package.
#
#   cmake --install build --prefix /tmp/p            # bin/, lib/drevalon/, libexec/drevalon/, share/...
#   cpack --config build/CPackConfig.cmake -B build/package   # drevalon_<version>_<arch>.deb
#
# The installed layout: the programs in bin/, the backends that hold the heavy format libraries in
# lib/drevalon/ (found from bin/ as ../lib/drevalon; installed by drevalon_backend in
# DrevalonModule.cmake), the preview plug-in in libexec/drevalon/, the string
# bundles in share/drevalon/ (found from bin/ as ../share/drevalon), and the files through which
# the desktop reaches the program: the application entries, the MIME type of ".drevalon" reports,
# the file managers' "Compare with Drevalon" entries and the report thumbnailer; the application
# icon in share/icons/hicolor; the manual pages, copyright and changelog.

set(packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${packaging_dir}/com.drevalon.Drevalon.desktop ${packaging_dir}/com.drevalon.Drevalon.Preview.desktop
        DESTINATION share/applications)
install(FILES ${packaging_dir}/drevalon.xml DESTINATION share/mime/packages)
install(FILES ${packaging_dir}/drevalon.thumbnailer DESTINATION share/thumbnailers)
# Dolphin (KDE Frameworks 5.85 and later read service menus from here).
install(PROGRAMS ${packaging_dir}/drevalon-compare.desktop DESTINATION share/kio/servicemenus)
install(FILES ${packaging_dir}/drevalon-compare.nemo_action DESTINATION share/nemo/actions)
# Nautilus scripts and Thunar custom actions are per user: shipped here for the user to add.
install(PROGRAMS "${packaging_dir}/Compare with Drevalon" DESTINATION share/drevalon/integrations/nautilus)
install(FILES ${packaging_dir}/drevalon-uca.xml DESTINATION share/drevalon/integrations/thunar)

# The application icon in the hicolor theme, for the menus, the window and the report type.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons/hicolor DESTINATION share/icons)

# Manual pages, the copyright and the changelog, compressed as Debian wants them (gzip -9n: no
# name or time stamp, so the package builds the same twice).
set(packaging_docs ${CMAKE_BINARY_DIR}/packaging-docs)
file(MAKE_DIRECTORY ${packaging_docs})
set(packaging_gz)
set(packaging_gz_sources)
foreach(page drevalon drevalon-preview drevalon-thumbnailer)
  list(APPEND packaging_gz_sources ${packaging_dir}/man/${page}.1)
  list(APPEND packaging_gz ${packaging_docs}/${page}.1.gz)
endforeach()
list(APPEND packaging_gz_sources ${packaging_dir}/changelog)
list(APPEND packaging_gz ${packaging_docs}/changelog.gz)
foreach(source target IN ZIP_LISTS packaging_gz_sources packaging_gz)
  add_custom_command(OUTPUT ${target} COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${target}
                     DEPENDS ${source} VERBATIM)
endforeach()
add_custom_target(drevalon_packaging_docs ALL DEPENDS ${packaging_gz})
install(FILES ${packaging_docs}/drevalon.1.gz ${packaging_docs}/drevalon-preview.1.gz
              ${packaging_docs}/drevalon-thumbnailer.1.gz DESTINATION share/man/man1)
install(FILES ${packaging_dir}/copyright ${packaging_docs}/changelog.gz DESTINATION share/doc/drevalon)

# The measuring harness is not part of the package; `--component bench` installs it beside the
# program so that it finds the installed bundles too.
if(TARGET drevalon-bench)
  install(TARGETS drevalon-bench RUNTIME DESTINATION bin COMPONENT bench EXCLUDE_FROM_ALL)
endif()

if(DREVALON_BUILD_TESTS AND TARGET drevalon-bench)
  add_test(NAME drevalon_install_layout COMMAND bash ${CMAKE_SOURCE_DIR}/tests/app/install_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(drevalon_install_layout PROPERTIES TIMEOUT 2400)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drevalon)
set(CPACK_PACKAGE_VENDOR "Drevalon")
set(CPACK_PACKAGE_CONTACT "Drevalon developers <developers@drevalon.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compare two files or folders and explain the differences")
set(CPACK_PACKAGE_DESCRIPTION "Drevalon compares a Before and an After file or folder and explains the\ndifferences in plain words, with a view of the differences for each kind of\nfile and reports that can be saved, previewed and shown as thumbnails.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages come from dpkg-shlibdeps; Qt's platform plug-ins are loaded at run time,
# so no library dependency names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, shared-mime-info, libglib2.0-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, desktop-file-utils")
# Installed programs and libraries carry no debugging symbols.
set(CPACK_STRIP_FILES ON)
# The format back-ends in /usr/lib/drevalon are loaded by path, never through the linker's search
# path, so the package runs no ldconfig. (CPack adds that call for any shared object under
# /usr/lib unless the package names its own maintainer scripts; the ones named here do not exist,
# so the package has none, and cpack notes them as missing files.)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/no-maintainer-scripts/postinst
                                       ${CMAKE_BINARY_DIR}/no-maintainer-scripts/postrm)
include(CPack)
