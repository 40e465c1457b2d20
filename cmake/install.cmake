# What `cmake --install build --prefix DIR` puts in place:
#   DIR/bin/                       dirdown, dotjoin, modeview, dirlist
#   DIR/share/man/man1/            a manual page for each of them
#   DIR/share/corvane-utils/dos/   DIRDOWN.COM, DOTJOIN.COM, MODEVIEW.COM, README.TXT,
#                                  the text manuals, SAMPLE.DIR, the FreeDOS package
#                                  CORVUTIL.ZIP and the floppy images (dosdist.cmake)
#   DIR/share/corvane-utils/web/   dirdown.html, the converter as one page, and
#                                  dosbox.html, the DOS programs in DOSBox (each when built)
# Components: "native" (programs), "man" (manual pages) and "dos" (the DOS
# files). The .deb takes the pages compressed from "debian" instead (deb.cmake).
# The component "dosdist" holds the loose DOS files once more at the root of
# the tree; it is left out of a plain install and makes the DOS zip
# (package.cmake).
include(GNUInstallDirs)

set(CORVANE_NATIVE_PROGRAMS dirdown dotjoin modeview dirlist)
set(CORVANE_DOS_PROGRAMS DIRDOWN DOTJOIN MODEVIEW)
set(CORVANE_DOS_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/dos)

foreach(program IN LISTS CORVANE_NATIVE_PROGRAMS)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT native)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)
endforeach()

# The browser page (web/CMakeLists.txt), in the native component and so in the .deb.
if(CORVANE_WEB_PAGE)
    install(FILES ${CORVANE_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/web COMPONENT native)
endif()
# The DOS page beside it (web/dospage.cmake); deb.cmake names what it carries
# in the copyright file.
if(CORVANE_DOS_PAGE)
    install(FILES ${CORVANE_DOS_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/web COMPONENT native)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
# The DOS files, their list, and the FreeDOS package and floppy images.
include(${CMAKE_CURRENT_LIST_DIR}/dosdist.cmake)
