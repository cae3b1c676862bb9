# The link of QUELTCFG.COM, run as `cmake -DLINKER=... -DIMAGE=...
# -DMAP=... -DBUDGET=... -P link_image.cmake OBJECT...`: ld86 makes a
# 16-bit image (-0) without a header (-d), as a .COM program is, at offset
# 100h of its segment, where DOS loads it, from the objects in the order
# given, and its map (-M) goes to MAP. The link fails, and leaves no image,
# where the image is larger than BUDGET bytes, or where its
# zero-initialised data, which ends at __end in the map, leaves less than
# stack_room bytes of the 64 KiB that DOS gives a .COM program.
set(stack_room 4096)

set(objects "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(found_script)
    list(APPEND objects "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} MATCHES "link_image\\.cmake$")
    set(found_script TRUE)
  endif()
endforeach()

file(REMOVE ${IMAGE})
execute_process(COMMAND ${LINKER} -0 -d -T0x100 -M -o ${IMAGE} ${objects}
                RESULT_VARIABLE failed OUTPUT_VARIABLE map ERROR_VARIABLE errors)
file(WRITE ${MAP} "${map}")
if(failed)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "ld86 failed: ${errors}")
endif()

function(fail why)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "${why}")
endfunction()
file(SIZE ${IMAGE} size)
if(size GREATER BUDGET)
  fail("QUELTCFG.COM is larger than its size budget: ${size} bytes of ${BUDGET}")
endif()
if(NOT map MATCHES " __end  [0-9]+  ([0-9a-f]+)  R")
  fail("${MAP} tells no __end")
endif()
math(EXPR end "0x${CMAKE_MATCH_1}")
math(EXPR stack_top "65536 - ${stack_room}")
if(end GREATER stack_top)
  fail("QUELTCFG.COM leaves no room for its stack in the 64 KiB of a .COM program")
endif()
