# Real-mode .COM programs, made by the host's g++ in 16-bit mode. Each lands
# in ${CMAKE_BINARY_DIR}/dos/NAME.COM.
set(DOS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/dos)
set(DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/platform/dos/com.ld)
# -flto at compile and link: the program and its platform layer are optimized
# as one, so a branch the DOS layer can never take (memory_reach always
# succeeds here) is dropped with its message, and one-use helpers are inlined.
set(DOS_COMPILE_FLAGS
    -m16 -march=i386 -Os -flto -mregparm=3 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-stack-protector -fomit-frame-pointer -ffunction-sections -fdata-sections
    # the loops in our memcpy must not become calls to memcpy
    -fno-tree-loop-distribute-patterns
    -Wall -Wextra -Werror)
find_program(OBJCOPY NAMES objcopy REQUIRED)

# The int 21h layer and the helpers GCC may call. The start-up code
# (crt0.S) is assembled once per program, with that program's facts.
add_library(dos_runtime OBJECT
    ${PROJECT_SOURCE_DIR}/platform/dos/platform_dos.cpp
    ${PROJECT_SOURCE_DIR}/platform/dos/intcall.S
    ${PROJECT_SOURCE_DIR}/platform/dos/libc.cpp)
target_compile_options(dos_runtime PRIVATE ${DOS_COMPILE_FLAGS})
target_include_directories(dos_runtime PRIVATE ${PROJECT_SOURCE_DIR})

# add_dos_com(NAME source... [DOS version] [REFUSE_STATUS n] [LINK_OPTIONS option...])
# DOS: the DOS version the program needs, N.0 (default 2.0). REFUSE_STATUS:
# its exit status when the start-up code refuses to run it, for a processor
# below the 386, an older DOS or too little memory (default 254).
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
    set(elf ${name}.elf)
    add_executable(${elf} ${start} ${ARG_UNPARSED_ARGUMENTS} $<TARGET_OBJECTS:dos_runtime>)
    target_compile_options(${elf} PRIVATE ${DOS_COMPILE_FLAGS})
    target_include_directories(${elf} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${elf} PRIVATE
        -m16 -flto -Os -nostdlib -static -Wl,--gc-sections -Wl,-T,${DOS_LINKER_SCRIPT}
        -Wl,--build-id=none -Wl,--no-warn-rwx-segments
        -Wl,-Map,${DOS_OUTPUT_DIR}/${name}.map ${ARG_LINK_OPTIONS})
    set_target_properties(${elf} PROPERTIES
        LINK_DEPENDS ${DOS_LINKER_SCRIPT}
        RUNTIME_OUTPUT_DIRECTORY ${DOS_OUTPUT_DIR})
    add_custom_command(TARGET ${elf} POST_BUILD
        COMMAND ${OBJCOPY} -O binary $<TARGET_FILE:${elf}> ${DOS_OUTPUT_DIR}/${name}.COM
        BYPRODUCTS ${DOS_OUTPUT_DIR}/${name}.COM
        VERBATIM)
endfunction()
