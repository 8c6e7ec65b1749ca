# The layer check in script mode, over the links a configure wrote:
#   cmake -DSOURCE_ROOT=<checkout> -DLINKS=<build>/layer-links.cmake
#         [-DEXTRA_INCLUDES=target|file|header;...]
#         [-DEXTRA_LINKS=target|PUBLIC or PRIVATE|library;...] -P cmake/LayerCheckScript.cmake
# Exits with an error and the findings when any include breaks the layering.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/LayerTable.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/LayerCheck.cmake")
include("${LINKS}")
set(ZENTAVO_LAYER_EXTRA_INCLUDES "${EXTRA_INCLUDES}")
foreach(_extra IN LISTS EXTRA_LINKS)
  string(REPLACE "|" ";" _cells "${_extra}")
  list(GET _cells 0 _target)
  list(GET _cells 1 _scope)
  list(GET _cells 2 _library)
  list(APPEND ZL_${_target}_${_scope} ${_library})
endforeach()
zentavo_check_layer_includes("${SOURCE_ROOT}" _findings)
if(_findings)
  list(JOIN _findings "\n  " _text)
  message(FATAL_ERROR "The layers' includes do not match their links:\n  ${_text}")
endif()
message(STATUS "Every include between the layers has a direct link downward")
