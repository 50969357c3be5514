# The ZIP writer on libzip (members kept are copied as stored) and the zip dialect, for the DLLs
# that write ZIP archives: ZIP32J.DLL and LMZIP32.DLL. Included from archivers/formats/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
add_library(arczipwriter STATIC
  zip/ZipDialect.cpp
  zip/ZipOffsets.cpp
  zip/ZipSources.cpp
  zip/ZipVolumes.cpp
  zip/ZipWriter.cpp)
target_include_directories(arczipwriter PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/zip)
target_link_libraries(arczipwriter PUBLIC arczipformat arcengine PRIVATE arclzh PkgConfig::LIBZIP)
set_target_properties(arczipwriter PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
