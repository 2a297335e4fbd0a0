# What `cmake --install` puts where, and the Debian package CPack builds from it.

# Directories made by the install get 0755 whatever the umask, as packages expect.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS kolamo ${kolamo_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  install(FILES LICENSE DESTINATION .)
  return()
endif()

# The man pages carry the version and date of this build; they are installed compressed, as man
# reads them and distributions ship them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages "")
foreach(page kolamo.1 kolamo-signal.1 kolamo-sheet.1)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
                     COMMAND ${GZIP_PROGRAM} -9nkf ${CMAKE_BINARY_DIR}/man/${page}
                     DEPENDS ${CMAKE_BINARY_DIR}/man/${page} VERBATIM)
  list(APPEND man_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()

# Debian's documentation folder wants the licence as `copyright` and a compressed change log.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/doc)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog
                           > ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
add_custom_target(kolamo_docs ALL DEPENDS ${man_pages} ${CMAKE_BINARY_DIR}/doc/changelog.gz)

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion from a file named after the command.
foreach(command kolamo kolamo-signal kolamo-sheet)
  install(FILES completion/${command}.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
endforeach()
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kolamo)
set(CPACK_PACKAGE_VENDOR "The Kolamo developers")
set(CPACK_PACKAGE_CONTACT "The Kolamo developers <kolamo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libheif, libavif and GIO are opened at run time, so the shared-library scan does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libheif1, libavif15, libglib2.0-0")
# The summary above becomes the first line; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Kolamo scans folder trees for BMP, GIF, JPEG, PNG, PCX, TIFF, PSD and TGA
files and composes one 24-bit BMP (or PNG) from them: a wallpaper scaled to
the screen, a mosaic packed into the free space, or a sprite sheet with a
text index of where each picture went and a JSON atlas for game engines,
which kolamo-sheet verifies against its sources. It can lay the output out
per monitor (RandR) or in columns and rows, write file names over the
pictures, set the X root window background, and run as a server that
kolamo-signal drives.]=])
include(CPack)
