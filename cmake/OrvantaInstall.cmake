# What `cmake --install <build> --prefix <dir>` puts where: the VST 2 module
# in lib/vst, the LV2 bundle in lib/lv2, the command-line tools in bin, the
# licences and the musicians' README in share/doc/orvanta3. Linux hosts look
# in <prefix>/lib/vst and <prefix>/lib/lv2 for /usr and /usr/local;
# scripts/install.sh --user maps the same files to ~/.vst, ~/.lv2 and
# ~/.local/bin. The Windows builds ship as a zip (scripts/package.sh).
if(WIN32)
  return()
endif()

install(TARGETS orvanta3 LIBRARY DESTINATION lib/vst)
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
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
        ${PROJECT_SOURCE_DIR}/release/README-linux.txt DESTINATION share/doc/orvanta3)
