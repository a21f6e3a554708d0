# The driver's layers, from the bottom up: platform, common, sqlbuild, query,
# saveddata, library. Each is one static library that links only the layers
# below it, and every file of a layer is listed here, for both systems, so
# that tests/layers can check that no include runs up a layer.

# vodrix_layer(name FILES file... [BELOW layer...])
# Files are relative to the current folder; posix.cpp and *_posix.cpp build on
# Linux only, win32.cpp and *_win32.cpp on Windows only. BELOW names the
# layers this one uses.
function(vodrix_layer name)
  cmake_parse_arguments(ARG "" "" "FILES;BELOW" ${ARGN})
  get_property(rank GLOBAL PROPERTY VODRIX_LAYER_COUNT)
  if(NOT rank)
    set(rank 0)
  endif()
  math(EXPR rank "${rank} + 1")
  set_property(GLOBAL PROPERTY VODRIX_LAYER_COUNT ${rank})

  set(sources)
  foreach(file IN LISTS ARG_FILES)
    file(RELATIVE_PATH listed ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    set_property(GLOBAL APPEND PROPERTY VODRIX_LAYER_FILES "${rank} ${name} ${listed}")
    if(WIN32 AND file MATCHES "(^|_)posix\\.cpp$")
      continue()
    elseif(NOT WIN32 AND file MATCHES "(^|_)win32\\.cpp$")
      continue()
    endif()
    list(APPEND sources ${file})
  endforeach()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${VODRIX_CONVERSION_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_BELOW})
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  endif()
  # Under the fuzz preset the driver is instrumented too, so that the
  # statement fuzz target's coverage and sanitizers reach into the builder.
  if(VODRIX_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endif()
endfunction()

# Writes the list of every layer's files, one "rank layer path" a line, for
# the layer check.
function(vodrix_write_layer_list path)
  get_property(lines GLOBAL PROPERTY VODRIX_LAYER_FILES)
  list(JOIN lines "\n" text)
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}\n" @ONLY)
endfunction()
