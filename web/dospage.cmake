# The DOS page, build/web/dosbox.html: DIRDOWN.COM, DOTJOIN.COM, MODEVIEW.COM
# and the sample (as SAMPLE.DIR) in DOSBox as WebAssembly, from the npm
# package emulators pinned in web/emulator (tools/setup.sh installs it with
# npm ci), all in one file (dospage.py). The page's own script, the modules
# in web/dos, is bundled into one by esbuild, pinned in web/minify. Left out
# without the DOS programs, python3, the package or esbuild.
set(emulator_dir ${CMAKE_CURRENT_LIST_DIR}/emulator)
set(emulator_package ${emulator_dir}/node_modules/emulators)
set(emulator_files ${emulator_package}/package.json ${emulator_package}/dist/emulators.js
    ${emulator_package}/dist/wdosbox.js ${emulator_package}/dist/wdosbox.wasm)
set(dos_minify_dir ${CMAKE_CURRENT_LIST_DIR}/minify)
set(dos_esbuild ${dos_minify_dir}/node_modules/esbuild/bin/esbuild)
find_package(Python3 COMPONENTS Interpreter)
set(dos_page_missing)
foreach(program DIRDOWN DOTJOIN MODEVIEW)
    if(NOT TARGET ${program}.elf)
        set(dos_page_missing "the DOS programs (CORVANE_DOS, GNU g++)")
    endif()
endforeach()
if(NOT Python3_Interpreter_FOUND)
    set(dos_page_missing python3)
endif()
foreach(file IN LISTS emulator_files)
    if(NOT EXISTS ${file})
        set(dos_page_missing "the npm package emulators in web/emulator/node_modules (tools/setup.sh, with node and npm; then cmake again)")
    endif()
endforeach()
if(NOT EXISTS ${dos_esbuild})
    set(dos_page_missing "the npm package esbuild in web/minify/node_modules (tools/setup.sh, with node and npm; then cmake again)")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dos_minify_dir})
endif()
# npm ci changes the package under the build's feet: configure again then.
# It leaves the lockfile as it is; while the package is missing, it is the
# node_modules that npm ci makes in web/emulator that changes the folder.
if(dos_page_missing)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${emulator_dir})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${emulator_dir}/package-lock.json
    ${dos_minify_dir}/package-lock.json)

if(dos_page_missing)
    message(STATUS "DOS page: not built (needs ${dos_page_missing})")
else()
    set(dos_page ${CMAKE_BINARY_DIR}/web/dosbox.html)
    set(CORVANE_DOS_PAGE ${dos_page} PARENT_SCOPE)
    # The script's modules, one concern each, bundled into the page's one
    # script: an ES module (top-level await), minified as the converter's.
    file(GLOB dos_modules CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dos/*.js)
    set(dos_script ${CMAKE_BINARY_DIR}/web/min/dos.js)
    add_custom_command(OUTPUT ${dos_script}
        COMMAND ${dos_esbuild} ${CMAKE_CURRENT_LIST_DIR}/dos/start.js --bundle --format=esm --minify
            --log-level=warning --outfile=${dos_script}
        DEPENDS ${dos_modules} ${dos_esbuild} ${dos_minify_dir}/package-lock.json
        COMMENT "Bundling web/dos/*.js"
        VERBATIM)
    # DOSMARK.COM, the mark the page has DOS write at start (8086 code, as
    # the tests' SCRDUMP.COM).
    set(dos_mark ${CMAKE_BINARY_DIR}/web/DOSMARK.COM)
    add_custom_command(OUTPUT ${dos_mark}
        COMMAND ${CMAKE_CXX_COMPILER} -m32 -c -x assembler ${CMAKE_CURRENT_LIST_DIR}/dosmark.s
            -o ${CMAKE_BINARY_DIR}/web/dosmark.o
        COMMAND ${CMAKE_LINKER} -m elf_i386 -Ttext 0x100 -e _start --oformat binary -o ${dos_mark}
            ${CMAKE_BINARY_DIR}/web/dosmark.o
        DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dosmark.s
        COMMENT "Assembling web/dosmark.s"
        VERBATIM)
    set(dos_inputs dosbox.html.in dos.css dospage.py emulator/dist.sha256 ../common/cp437.h)
    list(TRANSFORM dos_inputs PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
    add_custom_command(OUTPUT ${dos_page}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/dospage.py
            ${CMAKE_CURRENT_LIST_DIR}/dosbox.html.in ${CMAKE_CURRENT_LIST_DIR}/dos.css
            ${dos_script} ${emulator_package} ${emulator_dir}/dist.sha256 ${dos_esbuild}
            ${PROJECT_SOURCE_DIR}/common/cp437.h ${dos_mark} ${PROJECT_VERSION} ${dos_page}
            DIRDOWN.COM=${DOS_OUTPUT_DIR}/DIRDOWN.COM DOTJOIN.COM=${DOS_OUTPUT_DIR}/DOTJOIN.COM
            MODEVIEW.COM=${DOS_OUTPUT_DIR}/MODEVIEW.COM SAMPLE.DIR=${PROJECT_SOURCE_DIR}/samples/CORVDR.DIR
        # The targets order the builds; the files make a new .COM remake the page.
        DEPENDS ${dos_inputs} ${dos_script} ${dos_mark} ${dos_esbuild} ${emulator_files} DIRDOWN.elf DOTJOIN.elf MODEVIEW.elf
            ${DOS_OUTPUT_DIR}/DIRDOWN.COM ${DOS_OUTPUT_DIR}/DOTJOIN.COM ${DOS_OUTPUT_DIR}/MODEVIEW.COM
            ${PROJECT_SOURCE_DIR}/samples/CORVDR.DIR
        COMMENT "Making web/dosbox.html"
        VERBATIM)
    add_custom_target(dos_page ALL DEPENDS ${dos_page})
endif()
