# The embedding component's native library: a shared library beside the executable (and the test
# binaries, which share build/bin), opened by full path at start-up.
add_library(zavik_native_view_plugin SHARED ${CMAKE_CURRENT_LIST_DIR}/native_view_core.cpp)
target_link_libraries(zavik_native_view_plugin PRIVATE Qt6::Core)
set_target_properties(zavik_native_view_plugin PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(tesmora zavik_native_view_plugin)
