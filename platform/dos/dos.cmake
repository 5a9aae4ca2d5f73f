# INSTALL.COM: the core sources and platform/dos/ compiled as 16-bit code
# with the host's g++ (-m16), linked into a flat .COM image. Optimised for
# size across the whole program (-Oz, link-time optimisation). Each size
# flag says what it saves: the code bytes INSTALL.COM grew by when built
# without it (measured at 4,381 bytes; docs/dos-build.md has the budget).
set(DOS_DIR ${CMAKE_BINARY_DIR}/dos)
# The core's own flags (CORE_FLAGS, CMakeLists.txt) and those of 16-bit code
# optimised for size.
set(DOS_CXX_FLAGS ${CORE_FLAGS} -m16 -march=i386 -std=c++17 -Wall -Wextra -I${CMAKE_SOURCE_DIR}
    # No unwind tables, no position independence, no stack protector, no
    # guarded statics, no atexit: a .COM program has no runtime for them.
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector
    -fno-threadsafe-statics -fno-use-cxa-atexit
    # No jump tables: the image check follows the stack through every
    # branch, which an indirect jump hides (costs nothing today).
    -fno-jump-tables
    # Smallest code (16 bytes less than -Os), optimised as one program at
    # the final link.
    -Oz -flto
    # The calling convention the 16-bit calls rely on (near-calls.sh): the
    # first three argument words in EAX, EDX and ECX, and a function with
    # more removes them from the stack itself. The assembly routines are
    # written for it; -mregparm=3 must not go. (-mrtd: 7 bytes.)
    -mregparm=3 -mrtd
    # No frame pointer: 208 bytes.
    -fomit-frame-pointer
    # The stack kept at 4-byte alignment, not 16: 133 bytes.
    -mpreferred-stack-boundary=2
    # Small functions called from several places stay calls: 41 bytes; a
    # call counted as no instructions when the inliner weighs one: 18.
    -fno-inline-small-functions --param=uninlined-function-insns=0
    # No shrink-wrapping (registers saved once at the entry): 16 bytes.
    -fno-shrink-wrap
    # EDI not kept across calls (the assembly routines keep it anyway): 12.
    -fcall-used-edi
    # No loop header copies: 6 bytes; no dominator optimisations: 9; live
    # ranges shortened before register allocation: 6; no final value
    # replacement of loop counters: 4; no value range propagation, whose
    # jump threading copies the completion's tails: 36; no loop-invariant
    # motion: 12 (measured at 4,613 bytes); none of the minor optimisations
    # -fexpensive-optimizations allows: 16 (measured at 4,313).
    -fno-tree-ch -fno-tree-dominator-opts -flive-range-shrinkage -fno-tree-scev-cprop -fno-tree-vrp
    -fno-tree-loop-im -fno-expensive-optimizations)

# The check of each linked image (check_image.cpp), a host program.
add_executable(dos_check_image platform/dos/check_image.cpp)

# Compiled code takes no number for a pointer: a fixed address means the
# program's own segment (DS), not the BIOS data area or any other (those are
# reached through a segment accessor). The image check sees a fixed address
# only where an instruction holds it; one kept in a variable or passed to a
# routine and written through is refused here, in the sources, before each
# C++ file is compiled: every integer cast to a pointer, and every
# reinterpret_cast or C-style cast between unrelated types (which also
# covers a cast of a plain number, which performance-no-int-to-ptr lets
# through).
find_program(CLANG_TIDY clang-tidy REQUIRED)
set(DOS_TIDY ${CLANG_TIDY} --quiet
    --checks=-*,performance-no-int-to-ptr,cppcoreguidelines-pro-type-reinterpret-cast,cppcoreguidelines-pro-type-cstyle-cast
    --warnings-as-errors=*)
set(DOS_TIDY_FLAGS -std=c++17 -I${CMAKE_SOURCE_DIR} ${CORE_FLAGS} -m16 -march=i386)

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
        COMMAND ${DOS_TIDY} ${CMAKE_SOURCE_DIR}/${source} -- ${DOS_TIDY_FLAGS}
        COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -MD -MF ${object}.d -c ${CMAKE_SOURCE_DIR}/${source} -o ${object}
        DEPENDS ${CMAKE_SOURCE_DIR}/${source}
        DEPFILE ${object}.d
        COMMENT "DOS: ${source}" VERBATIM)
    endif()
    list(APPEND objects ${object})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

# No routine takes an argument from the stack: every one has at most three
# argument words, all in registers, so the image check lets no "ret $n"
# through (its --stack-args would name a routine that removes its own).
# What the image check allows on the program's stack for the BIOS, DOS,
# resident programs and hardware interrupts, beyond the 6 bytes of each
# interrupt it sees: it cannot see into them. A margin, not a measure.
set(DOS_STACK_RESERVE --stack-reserve 512)

# Links a program into ${DOS_DIR}/<name>.COM and prints its size; the build
# fails when it exceeds limit bytes. ASM: the start-up code first, then the
# assembly objects; CODE: the C++ objects; CHECK: options of the image check
# beyond ${DOS_STACK_RESERVE}.
#
# The C++ code is optimised as a whole at a first link, whose assembly text
# (a file g++ keeps under a fixed name with -save-temps, deleted first so
# that a stale one is never read) is given 16-bit calls (near-calls.sh) and
# assembled into <name>.code.o; that is linked with the assembly objects,
# the image checked (check_image.cpp, on its objdump listing <name>.lst and
# symbols <name>.sym) and copied out as the .COM file. Every file a step
# reads is made by an earlier one and deleted first.
function(dos_program name limit)
  cmake_parse_arguments(PROGRAM "" "" "ASM;CODE;CHECK" ${ARGN})
  set(obj ${DOS_DIR}/obj)
  set(elf ${obj}/${name}.elf)
  set(com ${DOS_DIR}/${name}.COM)
  set(whole_s ${name}.whole.elf.ltrans0.ltrans.s)
  # No section is placed by the linker on its own (link.ld).
  set(link_flags -nostdlib -static -Wl,--gc-sections -Wl,--orphan-handling=error -Wl,-z,noexecstack
      -Wl,--no-warn-rwx-segments -Wl,--build-id=none -Wl,-T,${CMAKE_SOURCE_DIR}/platform/dos/link.ld)
  add_custom_command(OUTPUT ${com}
    BYPRODUCTS ${obj}/${whole_s} ${obj}/${name}.s ${obj}/${name}.code.o ${elf} ${obj}/${name}.lst ${obj}/${name}.sym
    COMMAND ${CMAKE_COMMAND} -E rm -f ${whole_s} ${name}.s ${name}.code.o ${elf} ${name}.lst ${name}.sym ${com}
    COMMAND ${CMAKE_CXX_COMPILER} ${DOS_CXX_FLAGS} -flto-partition=one -save-temps ${link_flags}
            -o ${name}.whole.elf ${PROGRAM_ASM} ${PROGRAM_CODE}
    COMMAND sh ${CMAKE_SOURCE_DIR}/platform/dos/near-calls.sh ${whole_s} ${name}.s
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -march=i386 -c ${name}.s -o ${name}.code.o
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -march=i386 ${link_flags} -Wl,-Map,${name}.map -o ${elf}
            ${PROGRAM_ASM} ${name}.code.o
    COMMAND sh -c "'${CMAKE_OBJDUMP}' -d -w -M suffix -m i8086 '${elf}' > ${name}.lst"
    COMMAND sh -c "'${CMAKE_NM}' -n -S -C '${elf}' > ${name}.sym"
    COMMAND dos_check_image ${name}.lst ${name}.sym ${DOS_STACK_RESERVE} ${PROGRAM_CHECK}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${elf} ${com}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${com} -DLIMIT=${limit} -P ${CMAKE_SOURCE_DIR}/platform/dos/check-size.cmake
    DEPENDS ${PROGRAM_ASM} ${PROGRAM_CODE} ${CMAKE_SOURCE_DIR}/platform/dos/link.ld
            ${CMAKE_SOURCE_DIR}/platform/dos/near-calls.sh ${CMAKE_SOURCE_DIR}/platform/dos/asm-args.awk
            ${CMAKE_SOURCE_DIR}/platform/dos/check-size.cmake
            dos_check_image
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
# Interrupts only in the gates of bios.S, which keep the 32-bit registers,
# or where the program ends.
set(DOS_GATES --gates Video,Keyboard,Dos --ends RefuseToRun,ProgramExit)
dos_program(INSTALL 4608 ASM ${DOS_START} ${DOS_PLATFORM_OBJECTS} CODE ${DOS_INSTALL_OBJECTS} ${DOS_RUNTIME}
            CHECK ${DOS_GATES})

# The tests' tools, plain 8086 code with a start-up of their own, so that
# they run on every processor the tests emulate. The key stuffer types keys
# into the BIOS buffer for the next program, resident while keys are left.
dos_objects(DOS_COMMAND_WORD tests/dos/command_word.S)
dos_objects(DOS_STUFF_OBJECTS tests/dos/stuff.S)
dos_asm_program(STUFF 65280 ${DOS_STUFF_OBJECTS} ${DOS_COMMAND_WORD})
# The screen reader writes video memory to a file for the host, with what
# its resident key watcher noted at each key awaited.
dos_objects(DOS_SCRDUMP_OBJECTS tests/dos/scrdump.S tests/dos/keywatch.S)
dos_asm_program(SCRDUMP 65280 ${DOS_SCRDUMP_OBJECTS} ${DOS_COMMAND_WORD})
# The fault maker runs a program with chosen int 21h calls failed and every
# call noted, for the table of failed DOS calls.
dos_objects(DOS_FAULT_OBJECTS tests/dos/fault.S)
dos_asm_program(FAULT 65280 ${DOS_FAULT_OBJECTS})

# The end of a FreeDOS test run: powers QEMU's PC off.
dos_objects(DOS_POWEROFF_OBJECTS tests/dos/poweroff.S)
dos_asm_program(POWEROFF 65280 ${DOS_POWEROFF_OBJECTS})

# The tests' critical-error caller: raises int 24h through INSTALL.COM's
# handler the way DOS would and writes down its answers.
dos_objects(DOS_CRITERR_OBJECTS tests/dos/criterr.cpp)
dos_program(CRITERR 65280 ASM ${DOS_START} ${DOS_PLATFORM_OBJECTS} CODE ${DOS_CRITERR_OBJECTS} ${DOS_RUNTIME}
            CHECK --gates Video,Keyboard,Dos,RaiseCriticalError,RaiseCtrlC --ends RefuseToRun,ProgramExit)

# A 1.44 MB FAT floppy image holding INSTALL.COM alone, for DOSBox
# (imgmount), an emulator or a real floppy disk; made with mtools where it
# is installed (./test installs it). The volume's serial number is fixed,
# so only the file's time differs from one build to the next.
find_program(MFORMAT mformat)
find_program(MCOPY mcopy)
set(DOS_FLOPPY)
if(MFORMAT AND MCOPY)
  set(DOS_FLOPPY ${DOS_DIR}/INSTALL.IMG)
  add_custom_command(OUTPUT ${DOS_FLOPPY}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${DOS_FLOPPY}
    COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1 ${MFORMAT} -C -f 1440 -v MORVEL -N 4D4F5256 -i ${DOS_FLOPPY} ::
    COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1 ${MCOPY} -i ${DOS_FLOPPY} ${DOS_DIR}/INSTALL.COM ::INSTALL.COM
    DEPENDS ${DOS_DIR}/INSTALL.COM
    COMMENT "DOS: the floppy image INSTALL.IMG" VERBATIM)
endif()

# One target for all, so no object is made twice at once.
get_property(dos_programs GLOBAL PROPERTY DOS_PROGRAMS)
add_custom_target(dos_programs ALL DEPENDS ${dos_programs} ${DOS_FLOPPY})
