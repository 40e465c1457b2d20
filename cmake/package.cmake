# Packages, made in the build tree by
#   cpack --config CPackConfig.cmake
#   corvane-utils_VERSION_ARCH.deb  everything a plain install puts in place, under /usr,
#                                   the pages compressed, with Debian's doc files
#   corvane-utils-VERSION-dos.zip   the loose DOS files (dosdist.cmake) at its root,
#                                   ready to copy to a DOS disk
set(CORVANE_MAINTAINER "corvane-utils maintainers <corvane-utils@example.org>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${PROJECT_NAME})
set(CPACK_PACKAGE_CONTACT ${CORVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Corvane dialing directory converter and DOS text screen tools")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "dirdown converts a Corvane 2.0 dialing directory to the 1.1B layout, and"
    "dirlist shows either layout as a table. dotjoin joins the names and"
    "extensions of a file listing on the PC text screen, and modeview reports"
    "the text mode that the BIOS records; on Linux these two work on a memory"
    "image of the PC. The same three programs for MS-DOS (a 386 or later) are"
    "in /usr/share/corvane-utils/dos.")
set(CPACK_GENERATOR DEB ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(CORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CORVANE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libxlsxwriter4")
endif()

# Each generator takes its own part of the install (see install.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-generators.cmake)
set(CPACK_ARCHIVE_DOSDIST_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-dos)

# The .deb's own files and times (deb.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/deb.cmake)

include(CPack)
cpack_add_component(native DISPLAY_NAME "Native programs")
cpack_add_component(man DISPLAY_NAME "Manual pages")
cpack_add_component(debian DISPLAY_NAME "The .deb's compressed pages, changelog and copyright")
cpack_add_component(dos DISPLAY_NAME "DOS programs")
cpack_add_component(dosdist DISPLAY_NAME "DOS programs at the root of the zip")
