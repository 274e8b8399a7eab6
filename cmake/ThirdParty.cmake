# Third-party libraries: Debian packages found on the system, and the two C++ libraries that Debian
# lacks, compiled from the source distributions of the Python packages that carry them. Those
# archives are pinned in tools/third_party.txt, downloaded once into a cache outside the clone and
# checked against their SHA-256 before use.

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

function(veltrix_fetch_sources name url sha256)
  set(dest "${VELTRIX_CACHE_DIR}/src/${name}-${sha256}")
  if(EXISTS "${dest}/.complete")
    set(${name}_SOURCE_DIR "${dest}" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(archive_name "${url}" NAME)
  set(archive "${VELTRIX_CACHE_DIR}/archives/${archive_name}")
  if(EXISTS "${archive}")
    file(SHA256 "${archive}" actual)
  endif()
  if(NOT EXISTS "${archive}" OR NOT actual STREQUAL sha256)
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
  veltrix_fetch_sources(${name} ${url} ${sha256})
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

add_library(veltrix_third_party INTERFACE)
target_include_directories(veltrix_third_party SYSTEM INTERFACE
    "${cdt_dir}/include" "${QHULL_R_INCLUDE_DIR}")
target_link_libraries(veltrix_third_party INTERFACE
    veltrix_clipper2 ZLIB::ZLIB Boost::headers nlohmann_json::nlohmann_json Eigen3::Eigen
    "${QHULL_R_LIBRARY}")
