# Prints a program's size and fails the build when it is over its limit,
# removing the image so that no oversized program is left behind:
#   cmake -DPROGRAM=path/NAME.COM -DLIMIT=bytes -P check-size.cmake
file(SIZE "${PROGRAM}" size)
get_filename_component(name "${PROGRAM}" NAME)
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${name}: ${size} bytes (at most ${LIMIT})")
if(size GREATER LIMIT)
  file(REMOVE "${PROGRAM}")
  message(FATAL_ERROR "${name} is too large")
endif()
