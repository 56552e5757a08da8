# SPDX-License-Identifier: MIT
# dialvane_warn_targets(<folder>)
# Links the project's warnings (the interface target dialvane_warnings) into
# every target the folder and the folders below it compile, so each part's
# own CMakeLists needs no line for them.
function(dialvane_warn_targets folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE dialvane_warnings)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(below IN LISTS folders)
    dialvane_warn_targets(${below})
  endforeach()
endfunction()
