# Optional dependencies: without one, the part that needs it is left out with a note. With
# MPSIM_REQUIRE_ALL (as CI configures) the configure fails instead, so that no test can quietly
# vanish from a run for want of a package.
option(MPSIM_REQUIRE_ALL "Fail the configure when an optional dependency is missing" OFF)

function(mpsim_missing text)
  if(MPSIM_REQUIRE_ALL)
    message(FATAL_ERROR "${text} (MPSIM_REQUIRE_ALL is on)")
  else()
    message(STATUS "${text}")
  endif()
endfunction()
