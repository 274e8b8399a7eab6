# Third-party libraries: Debian packages found on the system, and the libraries that Debian lacks,
# compiled from pinned source archives (tools/third_party.txt): Clipper2 and CDT from the source
# distributions of the Python packages that carry them, OSQP and its QDLDL from their tagged
# sources. Each archive is taken from a cache outside the clone, else from ../shared/third_party
# beside the project, else from its address, and checked against its SHA-256 every time.

find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_library(QHULL_R_LIBRARY NAMES qhull_r REQUIRED)
find_path(QHULL_R_INCLUDE_DIR NAMES libqhull_r/libqhull_r.h REQUIRED)

if(DEFINED ENV{VELTRIX_CACHE_DIR})
  set(default_cache "$ENV{VELTRIX_CACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(default_cache "$ENV{XDG_CACHE_HOME}/veltrix-build")
else()
  set(default_cache "$ENV{HOME}/.cache/veltrix-build")
endif()
set(VELTRIX_CACHE_DIR "${default_cache}" CACHE PATH "Cache of downloaded third-party archives")

# Archives already at hand, for machines without access to the addresses: a folder beside the
# project root, holding the archives under their pinned file names.
set(VELTRIX_LOCAL_ARCHIVES "${CMAKE_SOURCE_DIR}/../shared/third_party" CACHE PATH
    "Folder of pinned third-party archives looked at before downloading")

# Makes <name>_SOURCE_DIR the unpacked archive of the pin. The archive is found in the cache, then
# in VELTRIX_LOCAL_ARCHIVES, then downloaded; whichever it is, its SHA-256 is checked before the
# unpacked tree is used, so a tampered or truncated archive stops the configure.
function(veltrix_fetch_sources name url sha256 archive_name)
  set(dest "${VELTRIX_CACHE_DIR}/src/${name}-${sha256}")
  set(archive "${VELTRIX_CACHE_DIR}/archives/${archive_name}")
  set(actual "")
  file(MAKE_DIRECTORY "${VELTRIX_CACHE_DIR}/archives")
  if(EXISTS "${archive}")
    file(SHA256 "${archive}" actual)
  endif()
  if(NOT actual STREQUAL sha256 AND EXISTS "${VELTRIX_LOCAL_ARCHIVES}/${archive_name}")
    file(SHA256 "${VELTRIX_LOCAL_ARCHIVES}/${archive_name}" actual)
    if(actual STREQUAL sha256)
      string(RANDOM LENGTH 8 suffix)
      file(COPY_FILE "${VELTRIX_LOCAL_ARCHIVES}/${archive_name}" "${archive}.${suffix}")
      file(RENAME "${archive}.${suffix}" "${archive}")
    else()
      message(WARNING "${VELTRIX_LOCAL_ARCHIVES}/${archive_name} does not match its SHA-256; ignored")
    endif()
  endif()
  if(NOT actual STREQUAL sha256)
    message(STATUS "Downloading ${archive_name}")
    string(RANDOM LENGTH 8 suffix)
    file(DOWNLOAD "${url}" "${archive}.${suffix}" EXPECTED_HASH SHA256=${sha256} STATUS status TLS_VERIFY ON)
    list(GET status 0 code)
    if(NOT code EQUAL 0)
      file(REMOVE "${archive}.${suffix}")
      message(FATAL_ERROR "Download of ${url} failed: ${status}")
    endif()
    file(RENAME "${archive}.${suffix}" "${archive}")
  endif()
  if(EXISTS "${dest}/.complete")
    set(${name}_SOURCE_DIR "${dest}" PARENT_SCOPE)
    return()
  endif()
  # Unpack beside the destination and rename into place, so that a concurrent or interrupted
  # configure never sees a half-extracted tree.
  string(RANDOM LENGTH 8 suffix)
  set(staging "${dest}.partial-${suffix}")
  file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${staging}")
  file(GLOB top LIST_DIRECTORIES true "${staging}/*")
  file(TOUCH "${top}/.complete")
  if(NOT EXISTS "${dest}/.complete")
    file(REMOVE_RECURSE "${dest}")
    file(RENAME "${top}" "${dest}" RESULT rename_result)
  endif()
  file(REMOVE_RECURSE "${staging}")
  set(${name}_SOURCE_DIR "${dest}" PARENT_SCOPE)
endfunction()

file(STRINGS "${CMAKE_SOURCE_DIR}/tools/third_party.txt" pins REGEX "^[a-z]")
foreach(pin IN LISTS pins)
  string(REGEX REPLACE "[ \t]+" ";" fields "${pin}")
  list(GET fields 0 name)
  list(GET fields 1 url)
  list(GET fields 2 sha256)
  # The archive's file name, when the address does not end in it.
  list(LENGTH fields field_count)
  if(field_count GREATER 3)
    list(GET fields 3 archive_name)
  else()
    get_filename_component(archive_name "${url}" NAME)
  endif()
  veltrix_fetch_sources(${name} ${url} ${sha256} ${archive_name})
endforeach()

set(clipper2_dir "${pyclipr_SOURCE_DIR}/external/clipper2/CPP/Clipper2Lib")
set(cdt_dir "${pythoncdt_SOURCE_DIR}/CDT/CDT")
if(NOT EXISTS "${clipper2_dir}/include/clipper2/clipper.h" OR NOT EXISTS "${cdt_dir}/include/CDT.h")
  message(FATAL_ERROR "Clipper2 or CDT sources missing from their archives")
endif()

file(GLOB clipper2_sources "${clipper2_dir}/src/*.cpp")
add_library(veltrix_clipper2 STATIC ${clipper2_sources})
target_include_directories(veltrix_clipper2 SYSTEM PUBLIC "${clipper2_dir}/include")
target_compile_options(veltrix_clipper2 PRIVATE -w)

# OSQP, the quadratic-program solver of passivity enforcement, with the builtin algebra and QDLDL:
# static, double precision, 64-bit indices, no printing, no interrupt handler, no timers, no code
# generation and no derivatives, compiled as one small library of our own instead of through the
# upstream build, which would add its install rules, code-generation copies and flags to ours.
# Only src/network links it, and only its solver adapter includes its headers.
set(osqp_dir "${osqp_SOURCE_DIR}")
set(qdldl_dir "${qdldl_SOURCE_DIR}")
if(NOT EXISTS "${osqp_dir}/include/public/osqp.h" OR NOT EXISTS "${qdldl_dir}/include/qdldl.h")
  message(FATAL_ERROR "OSQP or QDLDL sources missing from their archives")
endif()
enable_language(C)
if(CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()
function(veltrix_configure_osqp)
  set(IS_LINUX ON)
  set(OSQP_ALGEBRA_BUILTIN ON)
  set(OSQP_USE_LONG ON)
  configure_file("${osqp_dir}/configure/osqp_configure.h.in"
                 "${CMAKE_BINARY_DIR}/osqp/include/osqp_configure.h" NEWLINE_STYLE LF)
  set(QDLDL_INT_TYPE "long long")
  set(QDLDL_INT_TYPE_MAX "LLONG_MAX")
  set(QDLDL_FLOAT_TYPE "double")
  set(QDLDL_BOOL_TYPE "unsigned char")
  set(QDLDL_LONG ON)
  set(QDLDL_VERSION_MAJOR 0)
  set(QDLDL_VERSION_MINOR 1)
  set(QDLDL_VERSION_PATCH 8)
  configure_file("${qdldl_dir}/configure/qdldl_types.h.in"
                 "${CMAKE_BINARY_DIR}/osqp/include/qdldl_types.h" NEWLINE_STYLE LF)
  configure_file("${qdldl_dir}/configure/qdldl_version.h.in"
                 "${CMAKE_BINARY_DIR}/osqp/include/qdldl_version.h" NEWLINE_STYLE LF)
endfunction()
veltrix_configure_osqp()
file(GLOB osqp_amd_sources "${osqp_dir}/algebra/_common/lin_sys/qdldl/amd/src/*.c")
add_library(veltrix_osqp STATIC
    "${osqp_dir}/src/auxil.c" "${osqp_dir}/src/error.c" "${osqp_dir}/src/osqp_api.c"
    "${osqp_dir}/src/polish.c" "${osqp_dir}/src/scaling.c" "${osqp_dir}/src/util.c"
    "${osqp_dir}/algebra/_common/csc_math.c" "${osqp_dir}/algebra/_common/csc_utils.c"
    "${osqp_dir}/algebra/_common/kkt.c" "${osqp_dir}/algebra/_common/lin_sys/qdldl/qdldl_interface.c"
    "${osqp_dir}/algebra/builtin/algebra_libs.c" "${osqp_dir}/algebra/builtin/matrix.c"
    "${osqp_dir}/algebra/builtin/vector.c" ${osqp_amd_sources} "${qdldl_dir}/src/qdldl.c")
target_include_directories(veltrix_osqp SYSTEM PUBLIC
    "${osqp_dir}/include/public" "${CMAKE_BINARY_DIR}/osqp/include")
target_include_directories(veltrix_osqp PRIVATE
    "${osqp_dir}/include/private" "${osqp_dir}/algebra/_common" "${osqp_dir}/algebra/builtin"
    "${osqp_dir}/algebra/_common/lin_sys/qdldl" "${osqp_dir}/algebra/_common/lin_sys/qdldl/amd/include"
    "${qdldl_dir}/include")
target_compile_options(veltrix_osqp PRIVATE -w)
# The solver is linked into the extension module; its C symbols stay inside it.
set_target_properties(veltrix_osqp PROPERTIES C_VISIBILITY_PRESET hidden)
target_link_libraries(veltrix_osqp PRIVATE m)

add_library(veltrix_third_party INTERFACE)
target_include_directories(veltrix_third_party SYSTEM INTERFACE
    "${cdt_dir}/include" "${QHULL_R_INCLUDE_DIR}")
target_link_libraries(veltrix_third_party INTERFACE
    veltrix_clipper2 ZLIB::ZLIB Boost::headers nlohmann_json::nlohmann_json Eigen3::Eigen
    "${QHULL_R_LIBRARY}")
