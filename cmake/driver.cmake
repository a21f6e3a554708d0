# The driver: one static library per layer (see cmake/layers.cmake), each
# folder listing its own files; the shared library holds every object of
# every layer, and the unit tests link the layers they use.
set(VODRIX_DRIVER_LAYERS vodrix_common vodrix_sqlbuild vodrix_query vodrix_saveddata vodrix_library)
foreach(folder common sqlbuild query saveddata library)
  add_subdirectory(${folder})
endforeach()
vodrix_write_layer_list(${CMAKE_BINARY_DIR}/layers.txt)

# The library's own string table: a STRINGTABLE resource on Windows, the
# exported table vodrix_strings on Linux; both from resources/strings.inc.
if(WIN32)
  set(VODRIX_OWN_STRINGS ${CMAKE_SOURCE_DIR}/resources/vodrix.rc)
else()
  set(VODRIX_OWN_STRINGS ${CMAKE_SOURCE_DIR}/resources/strings_table.cpp)
endif()

set(driver_objects)
foreach(layer IN LISTS VODRIX_DRIVER_LAYERS)
  list(APPEND driver_objects $<TARGET_OBJECTS:${layer}>)
endforeach()
add_library(vodrix SHARED ${VODRIX_OWN_STRINGS} ${driver_objects})
target_compile_options(vodrix PRIVATE ${VODRIX_CONVERSION_WARNINGS})
target_link_libraries(vodrix PRIVATE vodrix_library)
if(WIN32)
  target_sources(vodrix PRIVATE ${CMAKE_BINARY_DIR}/exports/vodrix.def)
  target_link_options(vodrix PRIVATE -Wl,--enable-stdcall-fixup)
else()
  target_link_options(vodrix PRIVATE
    -Wl,--version-script=${CMAKE_BINARY_DIR}/exports/vodrix.map -Wl,--no-undefined)
  set_target_properties(vodrix PROPERTIES LINK_DEPENDS ${CMAKE_BINARY_DIR}/exports/vodrix.map)
endif()
