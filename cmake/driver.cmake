# The driver: every source of common/, sqlbuild/, query/, saveddata/ and library/ goes
# into one object library that the shared library and the unit tests share.
# Files named *_posix.cpp build on Linux only, *_win32.cpp on Windows only.
file(GLOB VODRIX_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/common/*.cpp
  ${CMAKE_SOURCE_DIR}/library/*.cpp
  ${CMAKE_SOURCE_DIR}/sqlbuild/*.cpp
  ${CMAKE_SOURCE_DIR}/query/*.cpp
  ${CMAKE_SOURCE_DIR}/saveddata/*.cpp)
if(WIN32)
  list(FILTER VODRIX_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER VODRIX_SOURCES EXCLUDE REGEX "_win32\\.cpp$")
endif()

add_library(vodrix_objects OBJECT ${VODRIX_SOURCES})
target_compile_options(vodrix_objects PRIVATE ${VODRIX_CONVERSION_WARNINGS})
target_include_directories(vodrix_objects PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
target_link_libraries(vodrix_objects PUBLIC vodrix_platform)
if(NOT WIN32)
  # FreeTDS's DB-Library with the Microsoft names and records.
  target_compile_definitions(vodrix_objects PUBLIC MSDBLIB)
  target_link_libraries(vodrix_objects PUBLIC sybdb)
  set_target_properties(vodrix_objects PROPERTIES CXX_VISIBILITY_PRESET hidden
                                                  VISIBILITY_INLINES_HIDDEN ON)
endif()

# The library's own string table: a STRINGTABLE resource on Windows, the
# exported table vodrix_strings on Linux; both from resources/strings.inc.
if(WIN32)
  set(VODRIX_OWN_STRINGS ${CMAKE_SOURCE_DIR}/resources/vodrix.rc)
else()
  set(VODRIX_OWN_STRINGS ${CMAKE_SOURCE_DIR}/resources/strings_table.cpp)
endif()

add_library(vodrix SHARED ${VODRIX_OWN_STRINGS})
target_compile_options(vodrix PRIVATE ${VODRIX_CONVERSION_WARNINGS})
target_link_libraries(vodrix PRIVATE vodrix_objects)
if(WIN32)
  target_sources(vodrix PRIVATE ${CMAKE_BINARY_DIR}/exports/vodrix.def)
  target_link_options(vodrix PRIVATE -Wl,--enable-stdcall-fixup)
else()
  target_link_options(vodrix PRIVATE
    -Wl,--version-script=${CMAKE_BINARY_DIR}/exports/vodrix.map -Wl,--no-undefined)
  set_target_properties(vodrix PROPERTIES LINK_DEPENDS ${CMAKE_BINARY_DIR}/exports/vodrix.map)
endif()

# Under the fuzz preset the driver's objects are instrumented too, so that the
# statement fuzz target's coverage and sanitizers reach into the builder (the
# preset builds only the fuzz programs, not the library).
if(VODRIX_FUZZ)
  target_compile_options(vodrix_objects PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
endif()
