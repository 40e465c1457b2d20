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
    # One package with a plain install's files: native and dos.
    set(CPACK_DEB_COMPONENT_INSTALL OFF)
    set(CPACK_COMPONENTS_ALL native dos)
endif()
