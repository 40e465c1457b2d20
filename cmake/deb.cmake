# What the .deb holds beyond a plain install, as Debian's policy wants it:
# component "debian" (left out of a plain install, taken by the DEB
# generator in cpack-generators.cmake):
#   usr/share/man/man1/NAME.1.gz               the pages, gzip -9n
#   usr/share/doc/corvane-utils/changelog.gz   made from CHANGELOG.md
#   usr/share/doc/corvane-utils/copyright      machine-readable, from LICENSE
#   usr/share/lintian/overrides/corvane-utils  the tags we keep, with reasons
# and the epoch of the newest release (build/packaging/debian/
# source-date-epoch), which cpack takes as SOURCE_DATE_EPOCH.
find_program(CORVANE_GZIP gzip REQUIRED)
set(CORVANE_DEB_DIR ${CMAKE_BINARY_DIR}/packaging/debian)
set(CORVANE_DEB_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})

# gzip -n keeps name and time out of the header: the same page, the same bytes.
set(corvane_gz_pages)
foreach(page IN LISTS CORVANE_NATIVE_PROGRAMS)
    set(gz ${CORVANE_DEB_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${gz}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_DEB_DIR}/man
        COMMAND ${CORVANE_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${gz}
        DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1
        COMMENT "Compressing ${page}.1 for the .deb")
    list(APPEND corvane_gz_pages ${gz})
endforeach()

add_custom_command(OUTPUT ${CORVANE_DEB_DIR}/changelog.gz ${CORVANE_DEB_DIR}/source-date-epoch
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
        -DOUTPUT_DIR=${CORVANE_DEB_DIR} -DPACKAGE=${PROJECT_NAME} -DVERSION=${PROJECT_VERSION}
        -DMAINTAINER=${CORVANE_MAINTAINER} -DGZIP=${CORVANE_GZIP}
        -P ${CMAKE_CURRENT_LIST_DIR}/debian-changelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/debian-changelog.cmake
    COMMENT "Making the Debian changelog from CHANGELOG.md"
    VERBATIM)
add_custom_target(deb_files ALL DEPENDS ${corvane_gz_pages} ${CORVANE_DEB_DIR}/changelog.gz)

# The copyright file takes the licence text of LICENSE, in the format's
# indented form: one space before each line, " ." for an empty one.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(POP_FRONT license_lines copyright_line)
string(REGEX REPLACE "^Copyright \\(C\\) ([0-9]+) by (.+)$" "\\1 \\2" CORVANE_COPYRIGHT "${copyright_line}")
set(CORVANE_LICENSE_TEXT "")
foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
        if(NOT CORVANE_LICENSE_TEXT STREQUAL "")
            string(APPEND CORVANE_LICENSE_TEXT " .\n")
        endif()
    else()
        string(APPEND CORVANE_LICENSE_TEXT " ${line}\n")
    endif()
endforeach()
string(REGEX REPLACE "\n$" "" CORVANE_LICENSE_TEXT "${CORVANE_LICENSE_TEXT}")
# The DOS page carries DOSBox and the npm package emulators (GPL-2.0): their
# paragraphs, when the page is built.
set(CORVANE_COPYRIGHT_DOS_PAGE "")
if(CORVANE_DOS_PAGE)
    file(READ ${PROJECT_SOURCE_DIR}/web/emulator/package.json emulator_json)
    string(JSON CORVANE_EMULATORS_VERSION GET "${emulator_json}" dependencies emulators)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/copyright-dos-page dos_page_copyright)
    string(CONFIGURE "${dos_page_copyright}" CORVANE_COPYRIGHT_DOS_PAGE @ONLY)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/debian/copyright-dos-page ${PROJECT_SOURCE_DIR}/web/emulator/package.json)
# The converter page carries client-zip (MIT), when it is built.
set(CORVANE_COPYRIGHT_PAGE_ZIP "")
if(CORVANE_WEB_PAGE)
    file(READ ${PROJECT_SOURCE_DIR}/web/zip/package.json zip_json)
    string(JSON CORVANE_CLIENT_ZIP_VERSION GET "${zip_json}" dependencies client-zip)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/copyright-page-zip page_zip_copyright)
    string(CONFIGURE "${page_zip_copyright}" CORVANE_COPYRIGHT_PAGE_ZIP @ONLY)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/debian/copyright-page-zip ${PROJECT_SOURCE_DIR}/web/zip/package.json)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${CORVANE_DEB_DIR}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

install(FILES ${corvane_gz_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CORVANE_DEB_DIR}/changelog.gz ${CORVANE_DEB_DIR}/copyright
    DESTINATION ${CORVANE_DEB_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)
# The overrides. (With DOSBox's WebAssembly gzipped in the DOS page,
# usr/share is about 3.4 MB and lintian no longer calls it big.)
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides overrides)
file(WRITE ${CORVANE_DEB_DIR}/lintian-overrides "${overrides}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides)
install(FILES ${CORVANE_DEB_DIR}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME}
    COMPONENT debian EXCLUDE_FROM_ALL)

# A stripped install also drops the compiler's .comment notes, as dh_strip
# does: strip alone keeps them.
foreach(program IN LISTS CORVANE_NATIVE_PROGRAMS)
    if(TARGET ${program} AND CMAKE_STRIP)
        install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT native)
    endif()
endforeach()

# Read by cpack-generators.cmake; directories as Debian has them, whatever
# the umask of the build.
set(CPACK_CORVANE_SOURCE_DATE_EPOCH_FILE ${CORVANE_DEB_DIR}/source-date-epoch)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
