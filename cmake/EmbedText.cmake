# Writes a C++ source that defines one `const std::string_view` holding the bytes of a file, so that
# a text kept as its own file in the source tree travels inside a library unchanged. Run as a build
# step:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DHEADER=<header declaring the name>
#         -DNAMESPACE=<namespace> -DNAME=<variable> -P EmbedText.cmake
# The output is replaced only when its content changes, so that an unchanged text compiles nothing.

foreach(argument INPUT OUTPUT HEADER NAMESPACE NAME)
  if(NOT DEFINED ${argument})
    message(FATAL_ERROR "EmbedText.cmake: ${argument} is not given")
  endif()
endforeach()

# Read as hexadecimal digits, the text holds nothing that CMake's strings or lists would interpret
# (semicolons, backslashes, brackets), and every byte is written back as a \x escape. A hex escape
# ends at the next backslash, so no byte can run into the one after it.
file(READ "${INPUT}" digits HEX)
string(LENGTH "${digits}" digit_count)
math(EXPR byte_count "${digit_count} / 2")

set(literals "")
set(line_digits 64)
set(offset 0)
while(offset LESS digit_count)
  string(SUBSTRING "${digits}" ${offset} ${line_digits} chunk)
  string(REGEX REPLACE "(..)" "\\\\x\\1" chunk "${chunk}")
  string(APPEND literals "    \"${chunk}\"\n")
  math(EXPR offset "${offset} + ${line_digits}")
endwhile()
if(literals STREQUAL "")
  set(literals "    \"\"\n")
endif()

cmake_path(GET INPUT FILENAME input_name)
set(text "// Generated at build time from ${input_name}: its ${byte_count} bytes, unchanged.\n")
string(APPEND text "#include \"${HEADER}\"\n\n")
string(APPEND text "namespace ${NAMESPACE} {\n\n")
string(APPEND text "const std::string_view ${NAME}{\n${literals}    , ${byte_count}};\n\n")
string(APPEND text "}  // namespace ${NAMESPACE}\n")

file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
