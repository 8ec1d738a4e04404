# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The tool's two lower rooms as static libraries: sgitool_io (files and
# streams) and sgitool_formats (each format's readers and writers), built
# from whatever their folders hold. A function, so that the fuzz build makes
# its own copies under another prefix, instrumented and sanitized with its
# own flags, over its own copies of the kernel and the host.
#
# Each library's include folders are its own: io sees only io/, formats sees
# formats/ and io/, so an include pointing up the tree does not compile.
#
# sgitool_libraries(PREFIX p KERNEL k HOST h FILE_NAMES f PNG png [OPTIONS flags...])
set(SGITOOL_TREE ${CMAKE_CURRENT_LIST_DIR})
find_package(ZLIB REQUIRED)
# ISA-L (Debian's libisal-dev) compresses PNG output with --png-fast; the
# Windows build, which has no ISA-L for mingw, compresses it as the default.
find_path(ISAL_INCLUDE_DIR isa-l/igzip_lib.h)
find_library(ISAL_LIBRARY isal)

# The C++ sources of `folder`, of the platform files only this platform's.
function(sgitool_folder_sources out folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(posix|win32)\\.cpp$")
  file(GLOB platform CONFIGURE_DEPENDS ${folder}/*_${SGI_PLATFORM}.cpp)
  set(${out} ${sources} ${platform} PARENT_SCOPE)
endfunction()

function(sgitool_libraries)
  cmake_parse_arguments(arg "" "PREFIX;KERNEL;HOST;FILE_NAMES;PNG" "OPTIONS" ${ARGN})
  set(io ${arg_PREFIX}_io)
  set(formats ${arg_PREFIX}_formats)

  sgitool_folder_sources(io_sources ${SGITOOL_TREE}/io)
  add_library(${io} STATIC ${io_sources})
  target_include_directories(${io} PUBLIC ${SGITOOL_TREE}/io)
  # The file names come before the kernel, whose own copy of them they stand in for.
  target_link_libraries(${io} PUBLIC ${arg_FILE_NAMES} ${arg_KERNEL} Threads::Threads)
  if(WIN32)
    target_link_libraries(${io} PUBLIC sgi_system_errors)
  endif()
  target_compile_options(${io} PRIVATE ${arg_OPTIONS})

  set(format_folders ${SGITOOL_TREE}/formats ${SGITOOL_TREE}/formats/png ${SGITOOL_TREE}/formats/pnm
    ${SGITOOL_TREE}/formats/sgi)
  set(format_sources)
  foreach(folder ${format_folders})
    sgitool_folder_sources(sources ${folder})
    list(APPEND format_sources ${sources})
  endforeach()
  add_library(${formats} STATIC ${format_sources})
  target_include_directories(${formats} PUBLIC ${format_folders})
  target_link_libraries(${formats} PUBLIC ${io} ${arg_HOST} sgi_format ${arg_PNG} ZLIB::ZLIB)
  if(ISAL_INCLUDE_DIR AND ISAL_LIBRARY)
    target_include_directories(${formats} PRIVATE ${ISAL_INCLUDE_DIR})
    target_link_libraries(${formats} PRIVATE ${ISAL_LIBRARY})
    target_compile_definitions(${formats} PRIVATE SGITOOL_HAVE_ISAL=1)
  endif()
  target_compile_options(${formats} PRIVATE ${arg_OPTIONS})
  # The row filters are loops over independent bytes, which vectorise fully at -O3.
  set_source_files_properties(${SGITOOL_TREE}/formats/png/png_filters.cpp
    ${SGITOOL_TREE}/formats/png/png_unfilter.cpp PROPERTIES COMPILE_OPTIONS -O3)
endfunction()
