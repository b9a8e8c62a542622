# What `cmake --install` puts under the prefix, as a desktop program on Linux has it: the
# program, its desktop entry, icons, AppStream metadata, manual page, copyright and changelog;
# and the Debian package of the same files (`cpack -G DEB`, or the build's `package` target).
include(GNUInstallDirs)

set(MOUSEPICKING_APP_ID io.github.mousepicking.MousePicking)
set(data_dir ${PROJECT_SOURCE_DIR}/data)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/mousepicking)

install(TARGETS mousepicking RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (`--strip`, and the package's) also drops the compilers' names and the
# notes nothing reads, as Debian's own packaging does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND [[${CMAKE_STRIP}]] --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/mousepicking\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${data_dir}/${MOUSEPICKING_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data_dir}/${MOUSEPICKING_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${data_dir}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${data_dir}/debian/copyright DESTINATION ${doc_dir})

# The manual page and the changelog are installed compressed, as Debian wants them and man
# reads them. gzip -n leaves the name and time out of the header, so the same sources give the
# same bytes.
set(compressed_dir ${CMAKE_BINARY_DIR}/compressed)
foreach(source mousepicking.6 debian/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${compressed_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${data_dir}/${source} ${compressed_dir}/${name}
    COMMAND gzip -9nf ${compressed_dir}/${name}
    DEPENDS ${data_dir}/${source} VERBATIM)
  list(APPEND compressed_files ${compressed_dir}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_files})
install(FILES ${compressed_dir}/mousepicking.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${compressed_dir}/changelog.gz DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mousepicking)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "The Mouse Picking developers <mousepicking@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pick 3D objects with the mouse")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Its manual page is in section 6, of games and demonstrations; but Debian's games section
# wants its programs in /usr/games, and this one is a demonstration of 3D graphics.
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/mousepicking/mousepicking)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# After the summary, in the control file's format: lines of up to 80 columns, "." between
# paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
An interactive demonstration of picking objects in a 3D scene with the mouse.
One window shows three wireframe spheres on a dark background: two that can be
picked, and a tiny marker that follows the pointer. A sphere turns yellow while
the ray under the pointer passes within its radius.
.
The scene is drawn with OpenGL where a GPU draws it, and with a software
renderer of its own otherwise.")
include(CPack)
