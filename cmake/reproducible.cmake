# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Two builds of one commit give the same bytes wherever and whenever they run.
#
# SGI_SOURCE_DATE_EPOCH is the time written into packages instead of the
# files' own: SOURCE_DATE_EPOCH from the environment if set, else the last
# commit's time, else (a tree without .git, such as an exported archive) the
# date of the changelog's latest entry.
set(SGI_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(SGI_SOURCE_DATE_FROM "the environment")
if(SGI_SOURCE_DATE_EPOCH STREQUAL "" AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE SGI_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(SGI_SOURCE_DATE_FROM "the last commit")
  endif()
endif()
if(NOT SGI_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in SGI_CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^.*>  " "" SGI_CHANGELOG_DATE "${SGI_CHANGELOG_TRAILER}")
  execute_process(COMMAND date -u -d "${SGI_CHANGELOG_DATE}" +%s
    OUTPUT_VARIABLE SGI_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE SGI_DATE_RESULT)
  if(NOT SGI_DATE_RESULT EQUAL 0 OR NOT SGI_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no source date: cannot read the date of packaging/changelog.in's latest entry")
  endif()
  set(SGI_SOURCE_DATE_FROM "packaging/changelog.in")
endif()
message(STATUS "SOURCE_DATE_EPOCH ${SGI_SOURCE_DATE_EPOCH}, from ${SGI_SOURCE_DATE_FROM}")

# Neither the source folder nor the build folder reaches the objects:
# __FILE__, assertions and debug information name files relative to them
# (the later map wins, so a build folder inside the source folder is its own).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

# A target built with a run path of its own (the gdk-pixbuf loader) gets the
# build tree's library folder added to it: named from $ORIGIN, not by its
# absolute path, which would stay in the file's string table after install
# rewrites the path.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Folders that install makes are trimmed by the umask; cpack gives each
# staged folder its mode before it packs.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_directory_modes.cmake)
# So are the modes in the .deb's archive headers, which cpack takes from the
# files it writes; they are set after it packs.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_archive_modes.cmake)

# cpack takes the times in the packages from SOURCE_DATE_EPOCH.
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_source_date.cmake.in
  ${PROJECT_BINARY_DIR}/cpack_source_date.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_source_date.cmake)
