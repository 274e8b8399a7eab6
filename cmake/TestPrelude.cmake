# Writes the prelude of a test-case library: every header that any of its sources includes, once,
# in the order first met (sources in name order). The library's precompiled header includes it, so
# every source of the library sees the same headers ahead of its own code, whichever files share a
# translation unit with it and whether it is compiled alone. Run at build time:
#   cmake -DSOURCES_FILE=<file listing the sources, one a line> -DOUTPUT=<prelude> -DSOURCE_DIR=<root>
#         -P TestPrelude.cmake
# A quoted include is looked up beside the including file, then under src/; one found nowhere is an
# error. The prelude names it by its path relative to the source root (which the test libraries have
# on their include path), so that it reads the same in every checkout. The prelude is rewritten only
# when its text changes, so an edit that adds no include rebuilds no precompiled header.
file(STRINGS "${SOURCES_FILE}" sources)
list(SORT sources)
set(headers "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  get_filename_component(dir "${source}" DIRECTORY)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      list(APPEND headers "<${CMAKE_MATCH_1}>")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name "${CMAKE_MATCH_1}")
      if(EXISTS "${dir}/${name}")
        get_filename_component(path "${dir}/${name}" ABSOLUTE)
      elseif(EXISTS "${SOURCE_DIR}/src/${name}")
        set(path "${SOURCE_DIR}/src/${name}")
      else()
        message(FATAL_ERROR "${source}: included \"${name}\" is neither beside it nor under src/")
      endif()
      file(RELATIVE_PATH path "${SOURCE_DIR}" "${path}")
      list(APPEND headers "\"${path}\"")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES headers)
set(text "// Generated from the #include lines of the library's sources; do not edit.\n")
foreach(header IN LISTS headers)
  string(APPEND text "#include ${header}\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
