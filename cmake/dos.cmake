# Real-mode .COM programs, made by the host's g++ in 16-bit mode. Each lands
# in ${CMAKE_BINARY_DIR}/dos/NAME.COM.
set(DOS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/dos)
set(DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/platform/dos/com.ld)
set(DOS_COMPILE_FLAGS
    -m16 -march=i386 -Os -mregparm=3 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-stack-protector -ffunction-sections -fdata-sections
    # the loops in our memcpy must not become calls to memcpy
    -fno-tree-loop-distribute-patterns
    -Wall -Wextra -Werror)
find_program(OBJCOPY NAMES objcopy REQUIRED)

# The start-up code, the int 21h layer and the helpers GCC may call.
add_library(dos_runtime OBJECT
    ${PROJECT_SOURCE_DIR}/platform/dos/crt0.S
    ${PROJECT_SOURCE_DIR}/platform/dos/platform_dos.cpp
    ${PROJECT_SOURCE_DIR}/platform/dos/libc.cpp)
target_compile_options(dos_runtime PRIVATE ${DOS_COMPILE_FLAGS})
target_include_directories(dos_runtime PRIVATE ${PROJECT_SOURCE_DIR})

# add_dos_com(NAME source... [LINK_OPTIONS option...])
function(add_dos_com name)
    cmake_parse_arguments(ARG "" "" "LINK_OPTIONS" ${ARGN})
    set(elf ${name}.elf)
    add_executable(${elf} ${ARG_UNPARSED_ARGUMENTS} $<TARGET_OBJECTS:dos_runtime>)
    target_compile_options(${elf} PRIVATE ${DOS_COMPILE_FLAGS})
    target_include_directories(${elf} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${elf} PRIVATE
        -m16 -nostdlib -static -Wl,--gc-sections -Wl,-T,${DOS_LINKER_SCRIPT}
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
