# Read by cpack once for each generator, with CPACK_GENERATOR set to it.
if(CPACK_GENERATOR STREQUAL "ZIP")
    # The DOS files alone, at the root of the zip: DOS wants 8.3 names, and
    # the package's own folder name has none.
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL dosdist)
    set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_STRIP_FILES OFF)
elseif(CPACK_GENERATOR STREQUAL "DEB")
    # One package with a plain install's files, but the manual pages
    # compressed and Debian's own files: native, dos and debian (deb.cmake).
    # A component that a plain install puts in place belongs here too.
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENTS_ALL native dos debian)
    # The same sources, the same bytes: every time in the package is the
    # newest release's, unless the caller gives one.
    if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
        file(STRINGS ${CPACK_CORVANE_SOURCE_DATE_EPOCH_FILE} epoch LIMIT_COUNT 1)
        set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    endif()
endif()
