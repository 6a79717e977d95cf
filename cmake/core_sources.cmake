# The engine's sources without the program entry (src/main.cpp) and the two transports, which the
# executables choose at link time. Read by this build and by the fuzz build (tests/fuzz).
#
#   quorvane_core_sources(<variable> <repository root>)
function(quorvane_core_sources out root)
  file(GLOB sources CONFIGURE_DEPENDS ${root}/src/*/*.cpp ${root}/src/*/*/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/src/frame/[a-z_]+_transport\\.cpp$")
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
