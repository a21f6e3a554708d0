# The export files of a library, made from the list of its names in its
# public header (one "    X(Name)" line each, inside its list macro): the
# module definition for Windows, the version script for Linux (with the extra
# names in ARGN, data the library exports beside its functions) and a plain
# list that the export tests hold the built library to. They are written to
# ${CMAKE_BINARY_DIR}/exports/NAME.def, NAME.map and NAME.txt.
function(vodrix_export_files header name library_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(READ ${header} content)
  string(REGEX MATCHALL "\n    X\\([A-Za-z0-9_]+\\)" lines "${content}")
  if(NOT lines)
    message(FATAL_ERROR "${header} lists no names")
  endif()
  set(def "LIBRARY ${library_file}\nEXPORTS\n")
  set(map "/* Made from ${header}. */\n{\n  global:\n")
  set(txt "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n    X\\(([A-Za-z0-9_]+)\\)$" "\\1" function "${line}")
    string(APPEND def "    ${function}\n")
    string(APPEND map "    ${function};\n")
    string(APPEND txt "${function}\n")
  endforeach()
  foreach(extra IN LISTS ARGN)
    string(APPEND map "    ${extra};\n")
  endforeach()
  string(APPEND map "  local: *;\n};\n")
  set(folder ${CMAKE_BINARY_DIR}/exports)
  # Written only when changed, so that a new configure relinks nothing.
  foreach(kind def map txt)
    file(WRITE ${folder}/${name}.${kind}.new "${${kind}}")
    file(COPY_FILE ${folder}/${name}.${kind}.new ${folder}/${name}.${kind} ONLY_IF_DIFFERENT)
    file(REMOVE ${folder}/${name}.${kind}.new)
  endforeach()
endfunction()
