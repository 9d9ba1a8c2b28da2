# Compiler and linker settings shared by every target of every build.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

# Exact IEEE arithmetic everywhere: no contraction into fused multiply-adds and
# no fast-math, so that every build computes the same samples.
add_compile_options(-Wall -Wextra -ffp-contract=off)

# The same bytes from the same sources wherever the tree and the build lie:
# their paths in debugging information and __FILE__ become "." and "build"
# (the later map wins for the build folder inside the tree), and the Windows
# linker writes no link time into the PE header.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  # SSE2 arithmetic instead of x87, and a realigned stack because hosts may call
  # with a 4-byte-aligned one.
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
endif()

if(WIN32)
  # One file to copy: libgcc, libstdc++ and winpthread linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
else()
  set(CMAKE_CXX_VISIBILITY_PRESET hidden)
  set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
endif()

# Which GUI platform backend the toolkit is built with.
if(WIN32)
  set(ORVANTA_GUI_BACKEND_DEFAULT win32)
else()
  set(ORVANTA_GUI_BACKEND_DEFAULT software)
endif()
set(ORVANTA_GUI_BACKEND ${ORVANTA_GUI_BACKEND_DEFAULT} CACHE STRING "GUI platform backend: win32 or software")
# Natively the toolkit draws on the software surface everywhere; the plug-in
# module shows its editor through X11, tests and tools stay headless.
if(NOT WIN32)
  set(ORVANTA_PLUGIN_GUI_BACKEND x11 CACHE STRING "Window system of the native plug-in's editor: x11 or headless")
endif()

# Plug-ins, tools and test programs side by side, so that tests find the module.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# orvanta_layer(<target> <layer>): <target> is the library of src/<layer>,
# whose headers are included as "<layer>/X.h". They are found through an
# include root of the layer's own in the build tree, holding only a link to
# src/<layer>, which the library exports PUBLIC: code finds a layer's headers
# only when it links that layer (directly or through a layer above it), so an
# include against the direction of the layers fails to compile.
function(orvanta_layer target layer)
  set(root ${CMAKE_BINARY_DIR}/include/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
