# kv_layer_headers(<target> <folder>): <target>, and every target that links
# it, include the headers of <folder> as "<folder>/name.h", and no other
# folder of the tree. A layer's include path then holds its own headers and
# those of the layers it links, so a layer that includes a higher layer's
# header does not compile. The source root holds every layer side by side,
# so each folder is reached through a link of its own in the build tree.
function(kv_layer_headers target folder)
  set(root "${CMAKE_BINARY_DIR}/layer-headers/${folder}")
  set(link "${root}/${folder}")
  set(linked "")
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" linked)
  endif()
  # A build tree may outlive the checkout it was configured from.
  if(NOT linked STREQUAL "${CMAKE_SOURCE_DIR}/${folder}")
    file(REMOVE "${link}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${link}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
