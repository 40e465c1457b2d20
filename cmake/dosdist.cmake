# The DOS distribution: the one list of files a DOS user gets, and the ways
# they travel. All are made in build/dosdist/ (the .COM files stay in
# build/dos/) and installed to share/corvane-utils/dos/:
#   the loose files   DIRDOWN.COM, DOTJOIN.COM, MODEVIEW.COM, README.TXT, a
#                     text manual per program (DIRDOWN.TXT...) and SAMPLE.DIR;
#                     CPack's DOS zip holds them at its root
#   CORVUTIL.ZIP      the same files as a FreeDOS package, with its LSM and
#                     the sources
#   CORV360.IMG       the same files on a 360 KB and a 1.44 MB FAT12 floppy
#   CORV1440.IMG      image, volume label CORVANE
# Everything but README.TXT needs Python, groff and mtools; with
# CORVANE_DOSDIST off only the programs and README.TXT are made, as before.
# The package and the images need all three programs (CORVANE_DOS).
# Each output is reproducible: its timestamps are the date of this version
# in CHANGELOG.md. See packaging/README.md.
option(CORVANE_DOSDIST "Make the DOS manuals, the FreeDOS package and the floppy images (needs Python, groff, mtools)" ON)

set(CORVANE_DOSDIST_DIR ${CMAKE_BINARY_DIR}/dosdist)
set(CORVANE_DOS_LABEL CORVANE)
set(CORVANE_DOS_PACKAGE CORVUTIL)
set(CORVANE_PRIMARY_SITE "https://example.org/corvane-utils/"
    CACHE STRING "Where the FreeDOS package says the software comes from")

# corvane_dos_files: each file's own name is its name on DOS.
set(corvane_dos_files)
set(corvane_dos_programs)
if(CORVANE_DOS)
    foreach(program IN LISTS CORVANE_DOS_PROGRAMS)
        # NAME.COM is made from NAME.elf after each link (cmake/dos.cmake).
        if(TARGET ${program}.elf)
            list(APPEND corvane_dos_programs ${DOS_OUTPUT_DIR}/${program}.COM)
        endif()
    endforeach()
endif()
list(APPEND corvane_dos_files ${corvane_dos_programs})

# The read-me travels to DOS: CR LF line ends, whatever the checkout uses.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.TXT
    ${CORVANE_DOSDIST_DIR}/README.TXT @ONLY NEWLINE_STYLE CRLF)
list(APPEND corvane_dos_files ${CORVANE_DOSDIST_DIR}/README.TXT)

set(corvane_dos_packages)
if(CORVANE_DOSDIST)
    find_package(Python3 COMPONENTS Interpreter)
    find_program(CORVANE_GROFF groff)
    find_program(CORVANE_MFORMAT mformat)
    find_program(CORVANE_MCOPY mcopy)
    foreach(tool Python3_EXECUTABLE CORVANE_GROFF CORVANE_MFORMAT CORVANE_MCOPY)
        if(NOT ${tool})
            message(FATAL_ERROR "The DOS distribution needs Python 3, groff and mtools (tools/setup.sh "
                "installs them); ${tool} was not found. -DCORVANE_DOSDIST=OFF leaves the distribution out.")
        endif()
    endforeach()
    set(dosdist ${PROJECT_SOURCE_DIR}/packaging/dosdist.py)

    # The release date: the timestamp of every file of the distribution.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
    file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_line
        REGEX "^## ${PROJECT_VERSION} - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
    if(NOT release_line)
        message(FATAL_ERROR "CHANGELOG.md has no line '## ${PROJECT_VERSION} - YYYY-MM-DD' for this version")
    endif()
    string(REGEX REPLACE "^## [^ ]+ - ([0-9-]+).*" "\\1" CORVANE_RELEASE_DATE "${release_line}")

    # One text manual per DOS program, from its manual page.
    foreach(program IN LISTS CORVANE_DOS_PROGRAMS)
        string(TOLOWER ${program} page)
        set(manual ${CORVANE_DOSDIST_DIR}/${program}.TXT)
        add_custom_command(OUTPUT ${manual}
            COMMAND ${Python3_EXECUTABLE} ${dosdist} manual --groff ${CORVANE_GROFF}
                ${PROJECT_SOURCE_DIR}/man/${page}.1 ${manual}
            DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 ${dosdist}
            COMMENT "DOS manual ${program}.TXT"
            VERBATIM)
        list(APPEND corvane_dos_files ${manual})
    endforeach()

    configure_file(${PROJECT_SOURCE_DIR}/samples/CORVDR.DIR ${CORVANE_DOSDIST_DIR}/SAMPLE.DIR COPYONLY)
    list(APPEND corvane_dos_files ${CORVANE_DOSDIST_DIR}/SAMPLE.DIR)

    list(LENGTH CORVANE_DOS_PROGRAMS wanted)
    list(LENGTH corvane_dos_programs built)
    if(built EQUAL wanted)
        # The sources: the tracked files of a git checkout, or else every
        # file of the tree but build trees and dot files.
        execute_process(COMMAND git ls-files
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE tracked RESULT_VARIABLE git_status ERROR_QUIET)
        if(git_status EQUAL 0 AND tracked)
            string(REGEX REPLACE "\n$" "" tracked "${tracked}")
            string(REPLACE "\n" ";" sources "${tracked}")
            execute_process(COMMAND git rev-parse --path-format=absolute --git-path index
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE git_index OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(EXISTS "${git_index}")
                # a file added or removed changes the list
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_index})
            endif()
        else()
            file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}
                ${PROJECT_SOURCE_DIR}/*)
            list(FILTER sources EXCLUDE REGEX "^(build[^/]*/|\\.|.*/\\.)")
        endif()
        list(SORT sources)
        string(JOIN "\n" source_list ${sources})
        file(CONFIGURE OUTPUT ${CORVANE_DOSDIST_DIR}/sources.txt CONTENT "${source_list}\n")

        configure_file(${PROJECT_SOURCE_DIR}/packaging/${CORVANE_DOS_PACKAGE}.LSM
            ${CORVANE_DOSDIST_DIR}/${CORVANE_DOS_PACKAGE}.LSM @ONLY NEWLINE_STYLE CRLF)
        set(package ${CORVANE_DOSDIST_DIR}/${CORVANE_DOS_PACKAGE}.ZIP)
        add_custom_command(OUTPUT ${package}
            COMMAND ${Python3_EXECUTABLE} ${dosdist} package --name ${CORVANE_DOS_PACKAGE}
                --lsm ${CORVANE_DOSDIST_DIR}/${CORVANE_DOS_PACKAGE}.LSM --date ${CORVANE_RELEASE_DATE}
                --source-dir ${PROJECT_SOURCE_DIR} --source-list ${CORVANE_DOSDIST_DIR}/sources.txt
                --depfile ${package}.d ${package} ${corvane_dos_files}
            # the sources through the depfile: one deleted before git rm is no build error
            DEPFILE ${package}.d
            DEPENDS ${corvane_dos_files} ${dosdist}
                ${CORVANE_DOSDIST_DIR}/sources.txt ${CORVANE_DOSDIST_DIR}/${CORVANE_DOS_PACKAGE}.LSM
            COMMENT "FreeDOS package ${CORVANE_DOS_PACKAGE}.ZIP"
            VERBATIM)
        list(APPEND corvane_dos_packages ${package})

        foreach(size 360 1440)
            set(image ${CORVANE_DOSDIST_DIR}/CORV${size}.IMG)
            add_custom_command(OUTPUT ${image}
                COMMAND ${Python3_EXECUTABLE} ${dosdist} floppy --size ${size} --label ${CORVANE_DOS_LABEL}
                    --date ${CORVANE_RELEASE_DATE} --mformat ${CORVANE_MFORMAT} --mcopy ${CORVANE_MCOPY}
                    ${image} ${corvane_dos_files}
                DEPENDS ${corvane_dos_files} ${dosdist}
                COMMENT "Floppy image CORV${size}.IMG"
                VERBATIM)
            list(APPEND corvane_dos_packages ${image})
        endforeach()
    endif()
    add_custom_target(dos_distribution ALL DEPENDS ${corvane_dos_files} ${corvane_dos_packages})
    foreach(program IN LISTS CORVANE_DOS_PROGRAMS)
        if(TARGET ${program}.elf)
            add_dependencies(dos_distribution ${program}.elf)
        endif()
    endforeach()
endif()

install(FILES ${corvane_dos_files} ${corvane_dos_packages} DESTINATION ${CORVANE_DOS_INSTALL_DIR} COMPONENT dos)
install(FILES ${corvane_dos_files} DESTINATION . COMPONENT dosdist EXCLUDE_FROM_ALL)
