# Unity builds (CMAKE_UNITY_BUILD, set by the presets the test command builds) compile a
# target's sources in batches: the headers they share are parsed once a batch.
# A source that defines a file-local name which another source of its target
# defines too cannot share a batch with it; UnitySkips.cmake names those.
function(zentavo_unity_skip target)
  if(NOT TARGET ${target})
    return()
  endif()
  list(TRANSFORM ARGN PREPEND "${PROJECT_SOURCE_DIR}/")
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/UnitySkips.cmake)
