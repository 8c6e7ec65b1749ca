# The standard library's headers cost about two seconds of every library
# batch, more than many batches' own code: in the unity presets the libraries
# share one precompiled header of them. Only libraries compiled with the
# common options can share it (clang refuses a header precompiled with other
# macros or code models), so the platform layer (Qt's macros), shared
# libraries and targets with their own definitions or header keep their own
# way. The non-unity presets (bench, with g++) compile without it, so a
# missing include still shows there.
if(NOT CMAKE_UNITY_BUILD OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  return()
endif()

add_library(zentavo_std_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/StdPch.cpp)
target_precompile_headers(zentavo_std_pch PRIVATE
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <exception> <functional>
  <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <unordered_map> <utility> <vector>)

function(zentavo_collect_library_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zentavo_collect_library_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

get_target_property(_zentavo_pch_options zentavo_std_pch COMPILE_OPTIONS)
zentavo_collect_library_targets(${PROJECT_SOURCE_DIR} _zentavo_all_targets)
foreach(target IN LISTS _zentavo_all_targets)
  if(target STREQUAL "zentavo_std_pch")
    continue()
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "OBJECT_LIBRARY")
    continue()
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source_dir})
  if(rel MATCHES "^(platform|tests|fuzz|bench)(/|$)")
    continue()
  endif()
  get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  if(own_pch OR reuse OR definitions OR NOT options STREQUAL _zentavo_pch_options OR (pic MATCHES "^(OFF|FALSE|0|NO)$"))
    continue()
  endif()
  target_precompile_headers(${target} REUSE_FROM zentavo_std_pch)
endforeach()
