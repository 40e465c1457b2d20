# What `cmake --install build --prefix DIR` puts in place:
#   DIR/bin/                       dirdown, dotjoin, modeview, dirlist
#   DIR/share/man/man1/            a manual page for each of them
#   DIR/share/corvane-utils/dos/   DIRDOWN.COM, DOTJOIN.COM, MODEVIEW.COM, README.TXT
#   DIR/share/corvane-utils/web/   dirdown.html, the converter as one page (when built)
# Components: "native" (programs and manual pages) and "dos" (the DOS files).
# The component "dosdist" holds the DOS files once more at the root of the
# tree; it is left out of a plain install and makes the DOS zip (package.cmake).
include(GNUInstallDirs)

set(CORVANE_NATIVE_PROGRAMS dirdown dotjoin modeview dirlist)
set(CORVANE_DOS_PROGRAMS DIRDOWN DOTJOIN MODEVIEW)
set(CORVANE_DOS_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/dos)

foreach(program IN LISTS CORVANE_NATIVE_PROGRAMS)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT native)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT native)
endforeach()

# The read-me travels to DOS: CR LF line ends, whatever the checkout uses.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.TXT
    ${CMAKE_BINARY_DIR}/packaging/README.TXT @ONLY NEWLINE_STYLE CRLF)

set(corvane_dos_files ${CMAKE_BINARY_DIR}/packaging/README.TXT)
if(CORVANE_DOS)
    foreach(program IN LISTS CORVANE_DOS_PROGRAMS)
        # NAME.COM is made from NAME.elf after each link (cmake/dos.cmake).
        if(TARGET ${program}.elf)
            list(APPEND corvane_dos_files ${DOS_OUTPUT_DIR}/${program}.COM)
        endif()
    endforeach()
endif()
install(FILES ${corvane_dos_files} DESTINATION ${CORVANE_DOS_INSTALL_DIR} COMPONENT dos)
install(FILES ${corvane_dos_files} DESTINATION . COMPONENT dosdist EXCLUDE_FROM_ALL)

# The browser page (web/CMakeLists.txt), in the native component and so in the .deb.
if(CORVANE_WEB_PAGE)
    install(FILES ${CORVANE_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/web COMPONENT native)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
