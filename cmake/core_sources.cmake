# The engine's sources without the program entry (src/main.cpp), the two transports, which the
# executables choose at link time, and the simulator (src/simulation, a library of its own on top).
# Read by this build and by the fuzz build (tests/fuzz).
#
#   quorvane_core_sources(<variable> <repository root>)
function(quorvane_core_sources out root)
  file(GLOB sources CONFIGURE_DEPENDS ${root}/src/*/*.cpp ${root}/src/*/*/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/src/frame/[a-z_]+_transport\\.cpp$")
  list(FILTER sources EXCLUDE REGEX ".*/src/simulation/.*")
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
