# bake_strikes(OUTPUT file DESCRIPTIONS FACE:HEIGHT:WEIGHT:ITALIC:QUALITY...)
# Makes the C++ source of baked strikes for the font descriptions. This machine's FreeType and
# fontconfig draw them, as they draw the desktop program's (platform/d3dx8/bake_strikes.cpp).
# A native build runs its own bake_strikes target. A browser build's compiler makes no program
# this machine can run, so there the baker is first built with the host's compiler, from
# cmake/strike_baker.
include(ExternalProject)

function(bake_strikes)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT" "DESCRIPTIONS")
  if(EMSCRIPTEN)
    set(baker ${CMAKE_BINARY_DIR}/strike_baker/bake_strikes)
    if(NOT TARGET strike_baker)
      # Built every time, so that a change to the glyph cache reaches the baker. The baked
      # source is made again only when the baker itself changed.
      ExternalProject_Add(strike_baker
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/strike_baker
        BINARY_DIR ${CMAKE_BINARY_DIR}/strike_baker
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${baker})
    endif()
    set(depends strike_baker ${baker})
  else()
    set(baker $<TARGET_FILE:bake_strikes>)
    set(depends bake_strikes)
  endif()
  list(JOIN ARG_DESCRIPTIONS " " descriptions)
  get_filename_component(folder ${ARG_OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${baker} ${ARG_OUTPUT} ${ARG_DESCRIPTIONS}
    DEPENDS ${depends}
    COMMENT "Baking the strikes of ${descriptions}"
    VERBATIM)
endfunction()
