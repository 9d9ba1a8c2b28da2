# orvanta_self_contained_module(<target>): a native plug-in binary that runs
# on any mainstream Linux: libstdc++ and libgcc linked in (their symbols kept
# inside), only what it calls kept (--gc-sections drops, for one, the PNG
# writer that shares a file with the bitmap decoder, and with it libpng), only
# the shared libraries it really calls named as dependencies, and no symbol
# left unresolved. Sanitized builds leave the runtime to the executable, and
# the Windows builds link their runtime in through OrvantaDefaults.
if(NOT WIN32)
  # One section per function and object, so that the linker can drop the unused ones.
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

function(orvanta_self_contained_module target)
  if(WIN32 OR ORVANTA_SANITIZER)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--gc-sections
                      -Wl,--as-needed -Wl,--no-undefined)
endfunction()
