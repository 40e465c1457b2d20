# Real-mode .COM programs, made by the host's g++ in 16-bit mode. Each lands
# in ${CMAKE_BINARY_DIR}/dos/NAME.COM.
set(DOS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/dos)
set(DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/platform/dos/com.ld)
# -flto at compile and link: the program and its platform layer are optimized
# as one, so a branch the DOS layer can never take (memory_reach always
# succeeds here) is dropped with its message, and one-use helpers are inlined.
# The programs are compiled and linked by custom commands with exactly these
# flags: whatever CXXFLAGS, LDFLAGS, CMAKE_CXX_FLAGS_<CONFIG> or the build type
# hold for the native programs (-fcf-protection, -fstack-clash-protection,
# -O3...) is for the host and never reaches a 16-bit object.
# -malign-data=abi: arrays keep the alignment their type needs, not the 32
# bytes GCC gives larger ones for vector loads that a 386 has not (up to 31
# bytes of padding each in .rodata).
set(DOS_COMPILE_FLAGS
    -m16 -march=i386 -Os -malign-data=abi -flto -mregparm=3 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-stack-protector -fomit-frame-pointer -ffunction-sections -fdata-sections
    # the loops in our memcpy must not become calls to memcpy
    -fno-tree-loop-distribute-patterns
    -Wall -Wextra ${CORVANE_WARNINGS_AS_ERRORS} -I${PROJECT_SOURCE_DIR})
set(DOS_LINK_FLAGS
    -m16 -flto -Os -nostdlib -static -Wl,--gc-sections -Wl,-T,${DOS_LINKER_SCRIPT}
    -Wl,--build-id=none -Wl,--no-warn-rwx-segments)
set(DOS_OBJECT_DIR ${CMAKE_BINARY_DIR}/dos/obj)
find_program(OBJCOPY NAMES objcopy REQUIRED)

# dos_object(OUT object source): compiles one source (.cpp, or .S through
# the preprocessor) for the DOS programs.
function(dos_object out object source)
    set(std)
    if(source MATCHES "\\.cpp$")
        set(std -std=c++20)
    endif()
    add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_CXX_COMPILER} ${DOS_COMPILE_FLAGS} ${std} -MD -MF ${object}.d -c ${source} -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMENT "Compiling ${source} for DOS"
        VERBATIM)
    set(${out} ${object} PARENT_SCOPE)
endfunction()

# The int 21h layer and the helpers GCC may call, compiled once for every
# program. The start-up code (crt0.S) is assembled once per program, with
# that program's facts.
set(DOS_RUNTIME_OBJECTS)
foreach(source platform_dos.cpp intcall.S libc.cpp)
    dos_object(object ${DOS_OBJECT_DIR}/runtime/${source}.o ${PROJECT_SOURCE_DIR}/platform/dos/${source})
    list(APPEND DOS_RUNTIME_OBJECTS ${object})
endforeach()
add_custom_target(dos_runtime DEPENDS ${DOS_RUNTIME_OBJECTS})

# add_dos_com(NAME source... [DOS version] [REFUSE_STATUS n] [LINK_OPTIONS option...])
# DOS: the DOS version the program needs, N.0 (default 2.0). REFUSE_STATUS:
# its exit status when the start-up code refuses to run it, for a processor
# below the 386, an older DOS or too little memory (default 254). Makes
# build/dos/NAME.COM, NAME.elf and NAME.map, and a target NAME.elf.
function(add_dos_com name)
    cmake_parse_arguments(ARG "" "DOS;REFUSE_STATUS" "LINK_OPTIONS" ${ARGN})
    if(NOT ARG_DOS)
        set(ARG_DOS 2.0)
    endif()
    if(NOT ARG_DOS MATCHES "^([0-9]+)\\.0$")
        message(FATAL_ERROR "add_dos_com(${name}): DOS ${ARG_DOS}: the start-up check takes N.0")
    endif()
    set(dos_major ${CMAKE_MATCH_1})
    if(NOT DEFINED ARG_REFUSE_STATUS)
        set(ARG_REFUSE_STATUS 254)
    endif()
    set(start ${CMAKE_CURRENT_BINARY_DIR}/${name}_start.S)
    file(CONFIGURE OUTPUT ${start} CONTENT [[
// Made by add_dos_com(): the start-up code of @name@.COM.
#define PROGRAM_NAME "@name@"
#define DOS_MAJOR @dos_major@
#define DOS_TEXT "@ARG_DOS@"
#define REFUSE_STATUS @ARG_REFUSE_STATUS@
#include "platform/dos/crt0.S"
]] @ONLY)
    set(objects)
    foreach(source ${start} ${ARG_UNPARSED_ARGUMENTS})
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        get_filename_component(stem ${source} NAME)
        dos_object(object ${DOS_OBJECT_DIR}/${name}/${stem}.o ${source})
        list(APPEND objects ${object})
    endforeach()
    set(elf ${DOS_OUTPUT_DIR}/${name}.elf)
    set(com ${DOS_OUTPUT_DIR}/${name}.COM)
    add_custom_command(OUTPUT ${com} ${elf}
        COMMAND ${CMAKE_CXX_COMPILER} ${DOS_LINK_FLAGS} -Wl,-Map,${DOS_OUTPUT_DIR}/${name}.map ${ARG_LINK_OPTIONS}
            ${objects} ${DOS_RUNTIME_OBJECTS} -o ${elf}
        COMMAND ${OBJCOPY} -O binary ${elf} ${com}
        DEPENDS ${objects} ${DOS_RUNTIME_OBJECTS} ${DOS_LINKER_SCRIPT}
        BYPRODUCTS ${DOS_OUTPUT_DIR}/${name}.map
        COMMENT "Linking ${name}.COM"
        VERBATIM)
    add_custom_target(${name}.elf ALL DEPENDS ${com})
    add_dependencies(${name}.elf dos_runtime)
endfunction()
