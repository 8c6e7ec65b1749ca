# Checks every include between the layers of cmake/LayerTable.cmake against
# their links, so that a layer cannot reach a header through a link it only
# has by way of another layer, nor reach upward at all:
# - a layer links only layers before it in the table;
# - an include of another layer's header needs a direct link to that layer,
#   and that layer must be below;
# - an include from a header needs a PUBLIC link (its users compile it too);
# - a PUBLIC link to a layer that no header includes should be PRIVATE;
# - a header named *Internal.h is the layer's own: no other layer includes
#   it, and its includes count as a source's.
#
# Runs in a project (zentavo_check_layers_of_targets, at configure time) and
# in script mode over a links file written by a project, which is how the
# tests feed it a deliberately wrong include.
#
# Inputs: ZENTAVO_LAYERS (the table), ZL_<target>_PUBLIC and ZL_<target>_PRIVATE
# (the layer's direct links), optionally ZENTAVO_LAYER_EXTRA_INCLUDES, rows of
# "target|file|header" that are checked as if that file of the layer included
# the header (a file name ending in .h counts as a header).

include_guard(GLOBAL)

function(_zentavo_layer_row row out_target out_folder out_root)
  string(REPLACE "|" ";" _cells "${row}")
  list(LENGTH _cells _n)
  list(GET _cells 0 _target)
  list(GET _cells 1 _folder)
  if(_n GREATER 2)
    list(GET _cells 2 _root)
  else()
    set(_root "${_folder}")
  endif()
  set(${out_target} "${_target}" PARENT_SCOPE)
  set(${out_folder} "${_folder}" PARENT_SCOPE)
  set(${out_root} "${_root}" PARENT_SCOPE)
endfunction()

# Checks the tree below source_root; the findings, one line each, go to out_var
# (empty when every include holds).
# Drops from `list_var` the files of another layer whose folder lies inside
# `folder` (a layer of its own nested in another's folder, as the program's
# start in the shell's): they are that layer's. Paths are relative to
# `relative_to` when it is given, absolute otherwise.
function(_zentavo_drop_nested_layers source_root folder relative_to list_var)
  set(_kept ${${list_var}})
  foreach(_other IN LISTS ZENTAVO_LAYERS)
    _zentavo_layer_row("${_other}" _ot _of _or)
    if(_of STREQUAL folder OR NOT _of MATCHES "^${folder}/")
      continue()
    endif()
    if(relative_to)
      file(RELATIVE_PATH _prefix "${relative_to}" "${source_root}/${_of}")
    else()
      set(_prefix "${source_root}/${_of}")
    endif()
    list(FILTER _kept EXCLUDE REGEX "^${_prefix}/")
  endforeach()
  set(${list_var} ${_kept} PARENT_SCOPE)
endfunction()

function(zentavo_check_layer_includes source_root out_var)
  set(_findings "")
  set(_targets "")
  set(_index 0)
  # Every header of every layer, keyed by the path an include names.
  foreach(_row IN LISTS ZENTAVO_LAYERS)
    _zentavo_layer_row("${_row}" _t _folder _root)
    set(_row_${_t} "${_row}")
    list(APPEND _targets ${_t})
    set(_rank_${_t} ${_index})
    math(EXPR _index "${_index} + 1")
    set(_folder_${_t} "${source_root}/${_folder}")
    file(GLOB_RECURSE _headers LIST_DIRECTORIES false RELATIVE "${source_root}/${_root}"
         "${source_root}/${_folder}/*.h" "${source_root}/${_folder}/*.hpp")
    _zentavo_drop_nested_layers("${source_root}" "${_folder}" "${source_root}/${_root}" _headers)
    foreach(_h IN LISTS _headers)
      string(MAKE_C_IDENTIFIER "${_h}" _key)
      if(DEFINED _owner_${_key} AND NOT _owner_${_key} STREQUAL _t)
        list(APPEND _findings "header ${_h} stands in two layers, ${_owner_${_key}} and ${_t}: an include of it is ambiguous")
      endif()
      set(_owner_${_key} ${_t})
    endforeach()
  endforeach()

  foreach(_t IN LISTS _targets)
    set(_links ${ZL_${_t}_PUBLIC} ${ZL_${_t}_PRIVATE})
    foreach(_link IN LISTS _links)
      if(DEFINED _rank_${_link} AND NOT _rank_${_link} LESS _rank_${_t})
        list(APPEND _findings "${_t} links ${_link}, a layer above it or beside it")
      endif()
    endforeach()

    # The includes of the layer's files, with the extra ones a test injects.
    file(GLOB_RECURSE _files LIST_DIRECTORIES false
         "${_folder_${_t}}/*.h" "${_folder_${_t}}/*.hpp" "${_folder_${_t}}/*.cpp")
    _zentavo_layer_row("${_row_${_t}}" _unused _own_folder _unused_root)
    _zentavo_drop_nested_layers("${source_root}" "${_own_folder}" "" _files)
    set(_pairs "")
    foreach(_file IN LISTS _files)
      file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(_line IN LISTS _lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _inc "${_line}")
        list(APPEND _pairs "${_file}|${_inc}")
      endforeach()
    endforeach()
    foreach(_extra IN LISTS ZENTAVO_LAYER_EXTRA_INCLUDES)
      string(REPLACE "|" ";" _cells "${_extra}")
      list(GET _cells 0 _et)
      if(_et STREQUAL _t)
        list(GET _cells 1 _ef)
        list(GET _cells 2 _eh)
        list(APPEND _pairs "${_folder_${_t}}/${_ef}|${_eh}")
      endif()
    endforeach()

    set(_used_by_headers "")
    foreach(_pair IN LISTS _pairs)
      string(REPLACE "|" ";" _cells "${_pair}")
      list(GET _cells 0 _file)
      list(GET _cells 1 _inc)
      # The compiler looks beside the including file first.
      get_filename_component(_dir "${_file}" DIRECTORY)
      if(EXISTS "${_dir}/${_inc}")
        continue()
      endif()
      string(MAKE_C_IDENTIFIER "${_inc}" _key)
      if(NOT DEFINED _owner_${_key})
        continue() # the system's, a dependency's or a generated header
      endif()
      set(_owner ${_owner_${_key}})
      if(_owner STREQUAL _t)
        continue()
      endif()
      file(RELATIVE_PATH _shown "${source_root}" "${_file}")
      if(_inc MATCHES "Internal\\.h$")
        list(APPEND _findings "${_shown} includes ${_inc}, a header internal to ${_owner}")
        continue()
      endif()
      if(NOT _rank_${_owner} LESS _rank_${_t})
        list(APPEND _findings "${_shown} includes ${_inc} of ${_owner}, a layer above ${_t} or beside it")
        continue()
      endif()
      if(NOT _owner IN_LIST _links)
        list(APPEND _findings "${_shown} includes ${_inc} of ${_owner}, which ${_t} does not link")
        continue()
      endif()
      if(_file MATCHES "\\.(h|hpp)$" AND NOT _file MATCHES "Internal\\.h$")
        list(APPEND _used_by_headers ${_owner})
        if(NOT _owner IN_LIST ZL_${_t}_PUBLIC)
          list(APPEND _findings "${_shown} (a header) includes ${_inc} of ${_owner}, which ${_t} links only PRIVATE")
        endif()
      endif()
    endforeach()

    foreach(_link IN LISTS ZL_${_t}_PUBLIC)
      if(DEFINED _rank_${_link} AND NOT _link IN_LIST _used_by_headers)
        list(APPEND _findings "${_t} links ${_link} PUBLIC, but no header of ${_t} includes it: link it PRIVATE")
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${_findings}" PARENT_SCOPE)
endfunction()

# Reads the direct links of the table's targets: LINK_LIBRARIES holds every
# direct link, INTERFACE_LINK_LIBRARIES the PUBLIC ones (a static library's
# PRIVATE links appear there as $<LINK_ONLY:...>).
macro(zentavo_layer_links_of_targets)
  foreach(_row IN LISTS ZENTAVO_LAYERS)
    _zentavo_layer_row("${_row}" _lt _lf _lr)
    get_target_property(_all ${_lt} LINK_LIBRARIES)
    get_target_property(_iface ${_lt} INTERFACE_LINK_LIBRARIES)
    set(ZL_${_lt}_PUBLIC "")
    set(ZL_${_lt}_PRIVATE "")
    foreach(_l IN LISTS _iface)
      if(_l AND NOT _l MATCHES "^::@" AND NOT _l MATCHES "^\\$<LINK_ONLY:")
        list(APPEND ZL_${_lt}_PUBLIC ${_l})
      endif()
    endforeach()
    foreach(_l IN LISTS _all)
      if(_l AND NOT _l MATCHES "^::@" AND NOT _l MATCHES "^\\$<LINK_ONLY:" AND NOT _l IN_LIST ZL_${_lt}_PUBLIC)
        list(APPEND ZL_${_lt}_PRIVATE ${_l})
      endif()
    endforeach()
  endforeach()
endmacro()

# At configure time: checks the project's own layers, fails the configure on
# any finding and writes the links for the script-mode tests.
function(zentavo_check_layers_of_targets)
  zentavo_layer_links_of_targets()
  set(_out "# Written at configure time: the direct links of the checked layers.\n")
  foreach(_row IN LISTS ZENTAVO_LAYERS)
    _zentavo_layer_row("${_row}" _lt _lf _lr)
    string(APPEND _out "set(ZL_${_lt}_PUBLIC \"${ZL_${_lt}_PUBLIC}\")\n")
    string(APPEND _out "set(ZL_${_lt}_PRIVATE \"${ZL_${_lt}_PRIVATE}\")\n")
  endforeach()
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/layer-links.cmake" CONTENT "${_out}" @ONLY)
  zentavo_check_layer_includes("${CMAKE_SOURCE_DIR}" _findings)
  if(_findings)
    list(JOIN _findings "\n  " _text)
    message(FATAL_ERROR "The layers' includes do not match their links (cmake/LayerTable.cmake):\n  ${_text}")
  endif()
endfunction()
