# Script mode: paints the bitmaps into WORK with GENERATOR and fails when any
# differs from the committed one in COMMITTED.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${GENERATOR} ${WORK} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the artwork generator failed (${result})")
endif()
foreach(id RANGE 10001 10009)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${id}.bmp ${COMMITTED}/${id}.bmp
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "resources/${id}.bmp is not what the generator paints: run orvanta3-artwork resources")
  endif()
endforeach()
