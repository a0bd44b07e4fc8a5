# The subsystems are layers: a folder of src/ may include its own headers and those of the
# folders below it, never one above. Run as a script with LAYERS (lowest first, separated by
# "|") and STAMP: fails at the first include that runs upward, else touches STAMP.
string(REPLACE "|" ";" layers "${LAYERS}")
cmake_minimum_required(VERSION 3.25)
set(allowed "")
foreach(layer IN LISTS layers)
  list(APPEND allowed ${layer})
  file(GLOB files ${SOURCE}/src/${layer}/*.hpp ${SOURCE}/src/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" folder "${line}")
      if(NOT folder IN_LIST allowed)
        message(FATAL_ERROR "${file}: includes ${folder}/, which is above ${layer}/ "
                            "(the layers from the bottom: ${layers})")
      endif()
    endforeach()
  endforeach()
endforeach()
file(TOUCH ${STAMP})
