# Run by `cpack -G DEB` on the staged tree, after the install rules and
# before the archive is made: adds what Debian asks of every package and a
# plain install into a home folder does not need, a copyright file, the
# changelog and the README, and compresses the manual page and the
# documents the way the policy wants (gzip -9n, no name or time stamp, so
# the same sources give the same package).

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_FENWIX_SOURCE_DIR}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}")

# The changelog names the version it describes; a package of another
# version with it would say something false.
file(STRINGS "${source}/packaging/debian/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^${CPACK_PACKAGE_NAME} \\(${version}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins with '${top}', "
                      "but the package is version ${version}: add an entry")
endif()

function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
  file(CHMOD "${file}.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(MAKE_DIRECTORY "${doc}")
file(CHMOD "${root}/share/doc" "${doc}" DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)

# The copyright file in the machine-readable format, its licence text the
# project's LICENSE, each line indented and blank lines as " .".
file(READ "${source}/LICENSE" licence)
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" notice "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holder}
License: Expat
 ${licence}
")
file(CHMOD "${doc}/copyright" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# A native package keeps its changelog as changelog, not changelog.Debian.
file(COPY_FILE "${source}/packaging/debian/changelog" "${doc}/changelog")
compress("${doc}/changelog")
file(COPY_FILE "${source}/README.md" "${doc}/README.md")
compress("${doc}/README.md")
compress("${root}/share/man/man1/fenwix.1")
