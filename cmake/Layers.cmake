# Every source folder is one library, and the libraries stack in one direction.
#
# In a folder's CMakeLists.txt:
#   add_library(<target> STATIC)       (or INTERFACE for a header-only folder)
#   quorvin_layer(<target> [DEPS <lower layers>...] [LIBS <external libraries>...])
#
# quorvin_layer adds the folder's sources and gives the target an include root that holds
# links to the folder's own headers only; the roots of the layers below arrive through
# DEPS. A header of a higher layer, or of a sibling the layer does not link, is therefore
# not found: an include that points upwards fails to compile.
function(quorvin_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPS;LIBS")
  set(src ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${src})
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${src}/*.h)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${arg_DEPS} ${arg_LIBS})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${src}/*.cc)
    target_sources(${target} PRIVATE ${sources})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${arg_DEPS} ${arg_LIBS})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()
