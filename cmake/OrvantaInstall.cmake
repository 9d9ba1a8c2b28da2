# What `cmake --install <build> --prefix <dir>` puts where: the VST 2 module
# in lib/vst, the LV2 bundle in lib/lv2, the CLAP module in lib/clap (CLAP
# hosts look in /usr/lib/clap and ~/.clap, not under /usr/local), the command-line tools in bin, the
# renderer's man page in share/man/man1, the licences and the musicians'
# README in share/doc/orvanta3. Linux hosts look
# in <prefix>/lib/vst and <prefix>/lib/lv2 for /usr and /usr/local;
# scripts/install.sh --user maps the same files to ~/.vst, ~/.lv2 and
# ~/.local/bin. The Windows builds ship as a zip (scripts/package.sh).
if(WIN32)
  return()
endif()

install(TARGETS orvanta3 LIBRARY DESTINATION lib/vst)
if(TARGET orvanta3_clap)
  install(TARGETS orvanta3_clap LIBRARY DESTINATION lib/clap)
endif()
if(TARGET orvanta3_lv2)
  install(TARGETS ${ORVANTA_LV2_TARGETS} LIBRARY DESTINATION lib/lv2/orvanta3.lv2)
  install(FILES ${ORVANTA_LV2_METADATA} DESTINATION lib/lv2/orvanta3.lv2)
endif()
foreach(tool orvanta3-render orvanta3-info)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin)
    # Runs on the systems the plug-in runs on: the C++ runtime inside.
    if(NOT ORVANTA_SANITIZER)
      set_property(TARGET ${tool} APPEND PROPERTY LINK_OPTIONS -static-libstdc++ -static-libgcc)
    endif()
  endif()
endforeach()
if(TARGET orvanta3-render)
  install(FILES ${CMAKE_BINARY_DIR}/man/man1/orvanta3-render.1 DESTINATION share/man/man1)
endif()
set(VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/release/README-linux.txt ${CMAKE_BINARY_DIR}/release/README.txt @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
              ${CMAKE_BINARY_DIR}/release/README.txt DESTINATION share/doc/orvanta3)

# The licence texts of what the binaries contain, as the Debian packages they
# were built from state them (the repository keeps no copies).
string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(license_texts
    gcc-runtime.txt /usr/share/doc/gcc-${gcc_major}-base/copyright
    freetype.txt /usr/share/doc/libfreetype6/copyright
    fonts-liberation.txt /usr/share/doc/fonts-liberation/copyright)
while(license_texts)
  list(POP_FRONT license_texts name source)
  if(EXISTS ${source})
    install(FILES ${source} DESTINATION share/doc/orvanta3/licenses RENAME ${name})
  else()
    message(WARNING "${source} is missing: the installed licences lack ${name}")
  endif()
endwhile()
