# The warnings every target of this tree is built with, on one INTERFACE target rather than global
# flags, so that nothing leaks into a consumer's build (the link is build-tree only) and each
# compiler quirk is handled here once.
add_library(arckit_warnings INTERFACE)
target_compile_options(arckit_warnings INTERFACE
  -Wall -Wextra
  # GCC 12 warns of an overlapping copy inside std::string's operator+ at -O2 and above, where there
  # is none (GCC bug 105329, mended in GCC 13): the warning would flag every `"x" + name` of the tree.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<BOOL:${ARCKIT_WERROR}>:-Werror>)

# Gives every target built in DIR and the folders below it the warnings.
function(arckit_apply_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:arckit_warnings>)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    arckit_apply_warnings(${folder})
  endforeach()
endfunction()
