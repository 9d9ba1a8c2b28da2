# orvanta_add_bitmaps(<target> <id> <file.bmp> [<id> <file.bmp> ...])
#
# Puts BMP files into <target> as bitmap resources that Bitmap(<id>) loads:
# a resource script on Windows builds, a generated table of the file bytes
# (registered at start-up, see BitmapResources.h) elsewhere. <target> should
# be an executable, a module or an OBJECT library, so that neither the
# resource section nor the self-registering table is dropped by the linker.
set(ORVANTA_BITMAP_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedBitmaps.cmake CACHE INTERNAL "")

function(orvanta_add_bitmaps target)
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "orvanta_add_bitmaps(${target}): expected <id> <file> pairs")
  endif()
  set(ids)
  set(files)
  while(pairs)
    list(POP_FRONT pairs id file)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND ids ${id})
    list(APPEND files ${file})
  endwhile()
  if(WIN32)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_bitmaps.rc)
    set(content "")
    foreach(id file IN ZIP_LISTS ids files)
      string(APPEND content "${id} BITMAP \"${file}\"\n")
    endforeach()
    file(GENERATE OUTPUT ${script} CONTENT "${content}")
    set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${files}")
    target_sources(${target} PRIVATE ${script})
  else()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_bitmaps.cpp)
    string(REPLACE ";" "|" id_arg "${ids}")
    string(REPLACE ";" "|" file_arg "${files}")
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} "-DIDS=${id_arg}" "-DFILES=${file_arg}" -DOUTPUT=${output}
              -P ${ORVANTA_BITMAP_EMBED_SCRIPT}
      DEPENDS ${files} ${ORVANTA_BITMAP_EMBED_SCRIPT}
      COMMENT "Embedding bitmaps into ${target}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
    target_link_libraries(${target} PRIVATE orvanta_gui)
  endif()
endfunction()
