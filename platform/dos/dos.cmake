# INSTALL.COM: the core sources and platform/dos/ compiled as 16-bit code
# with the host's g++ (-m16), linked into a flat .COM image. Optimised for
# size across the whole program (-Oz, link-time optimisation).
set(DOS_DIR ${CMAKE_BINARY_DIR}/dos)
# The core's own flags (CORE_FLAGS, CMakeLists.txt) and those of 16-bit code
# optimised for size.
set(DOS_CXX_FLAGS ${CORE_FLAGS} -m16 -march=i386 -Oz -flto
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector
    -fno-threadsafe-statics -fno-use-cxa-atexit -fomit-frame-pointer -mregparm=3 -mrtd -fno-inline-small-functions -fno-tree-ch -fno-tree-dominator-opts -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections
    -std=c++17 -Wall -Wextra -I${CMAKE_SOURCE_DIR})

# Compiles each source into ${DOS_DIR}/obj; the object paths go to out_var.
function(dos_objects out_var)
  set(objects)
  foreach(source ${ARGN})
    string(REPLACE "/" "_" name ${source})
    set(object ${DOS_DIR}/obj/${name}.o)
    if(source MATCHES "\\.S$")
      add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_CXX_COMPILER} -m16 -march=i386 -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
        DEPENDS ${CMAKE_SOURCE_DIR}/${source}
        COMMENT "DOS: ${source}" VERBATIM)
    else()
      add_custom_command(OUTPUT ${object}
        COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -MD -MF ${object}.d -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
        DEPENDS ${CMAKE_SOURCE_DIR}/${source}
        DEPFILE ${object}.d
        COMMENT "DOS: ${source}" VERBATIM)
    endif()
    list(APPEND objects ${object})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

# Links a program into ${DOS_DIR}/<name>.COM and prints its size; the build
# fails when it exceeds limit bytes. ASM: the start-up code first, then the
# assembly objects; CODE: the C++ objects. The C++ code is optimised as a
# whole at a first link, its assembly text taken from there and given
# 16-bit calls (near-calls.sh), then linked with the assembly objects.
function(dos_program name limit)
  cmake_parse_arguments(PROGRAM "" "" "ASM;CODE" ${ARGN})
  set(obj ${DOS_DIR}/obj)
  set(elf ${obj}/${name}.elf)
  set(com ${DOS_DIR}/${name}.COM)
  set(link_flags -nostdlib -static -Wl,--gc-sections -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments
      -Wl,--build-id=none -Wl,-T,${CMAKE_SOURCE_DIR}/platform/dos/link.ld)
  add_custom_command(OUTPUT ${com}
    COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -flto-partition=one -save-temps ${link_flags}
            -o ${name}.whole.elf ${PROGRAM_ASM} ${PROGRAM_CODE}
    COMMAND sh ${CMAKE_SOURCE_DIR}/platform/dos/near-calls.sh ${name}.whole.elf.ltrans0.ltrans.s ${name}.s
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -march=i386 -c ${name}.s -o ${name}.code.o
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -march=i386 ${link_flags} -Wl,-Map,${name}.map -o ${elf}
            ${PROGRAM_ASM} ${name}.code.o
    COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${com}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${com} -DLIMIT=${limit} -P ${CMAKE_SOURCE_DIR}/platform/dos/check-size.cmake
    DEPENDS ${PROGRAM_ASM} ${PROGRAM_CODE} ${CMAKE_SOURCE_DIR}/platform/dos/link.ld
            ${CMAKE_SOURCE_DIR}/platform/dos/near-calls.sh ${CMAKE_SOURCE_DIR}/platform/dos/check-size.cmake
    WORKING_DIRECTORY ${obj}
    COMMENT "DOS: linking ${name}.COM" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY DOS_PROGRAMS ${com})
endfunction()

# Links a program of assembly objects alone into ${DOS_DIR}/<name>.COM, the
# first object's start-up code first; prints its size and fails the build
# over limit bytes.
function(dos_asm_program name limit)
  set(elf ${DOS_DIR}/obj/${name}.elf)
  set(com ${DOS_DIR}/${name}.COM)
  add_custom_command(OUTPUT ${com}
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -nostdlib -static -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments
            -Wl,--build-id=none -Wl,-T,${CMAKE_SOURCE_DIR}/platform/dos/link.ld -o ${elf} ${ARGN}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${com}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${com} -DLIMIT=${limit} -P ${CMAKE_SOURCE_DIR}/platform/dos/check-size.cmake
    DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/platform/dos/link.ld ${CMAKE_SOURCE_DIR}/platform/dos/check-size.cmake
    COMMENT "DOS: linking ${name}.COM" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY DOS_PROGRAMS ${com})
endfunction()

file(MAKE_DIRECTORY ${DOS_DIR}/obj)
set(DOS_PLATFORM_SOURCES
  platform/dos/bios.S
  platform/dos/int21.S)
dos_objects(DOS_START platform/dos/start.S)
dos_objects(DOS_RUNTIME platform/dos/runtime.cpp)
dos_objects(DOS_PLATFORM_OBJECTS ${DOS_PLATFORM_SOURCES})
dos_objects(DOS_INSTALL_OBJECTS platform/dos/main.cpp ${CORE_SOURCES})
dos_program(INSTALL 4608 ASM ${DOS_START} ${DOS_PLATFORM_OBJECTS} CODE ${DOS_INSTALL_OBJECTS} ${DOS_RUNTIME})

# The tests' tools, plain 8086 code with a start-up of their own, so that
# they run on every processor the tests emulate. The key stuffer types keys
# into the BIOS buffer for the next program, resident while keys are left.
dos_objects(DOS_COMMAND_LINE tests/dos/command_line.S)
dos_objects(DOS_STUFF_OBJECTS tests/dos/stuff.S)
dos_asm_program(STUFF 65280 ${DOS_STUFF_OBJECTS} ${DOS_COMMAND_LINE})
# The screen reader writes video memory to a file for the host, with what
# its resident key watcher noted at each key awaited.
dos_objects(DOS_SCRDUMP_OBJECTS tests/dos/scrdump.S tests/dos/keywatch.S)
dos_asm_program(SCRDUMP 65280 ${DOS_SCRDUMP_OBJECTS} ${DOS_COMMAND_LINE})

# One target for all, so no object is made twice at once.
get_property(dos_programs GLOBAL PROPERTY DOS_PROGRAMS)
add_custom_target(dos_programs ALL DEPENDS ${dos_programs})
