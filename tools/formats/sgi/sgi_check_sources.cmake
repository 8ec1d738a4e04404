# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The sources of sgitool's check of an SGI file's structure (the walk over
# its bytes, the row walker, the header's fields), for the targets that build
# it alone, without the formats library and the real kernel it links: the
# check fuzz target and its replay, which run the filter over the in-memory
# kernel. The library's glob takes only the .cpp files of this folder.
set(SGITOOL_CHECK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sgi_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rle_row_walker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sgi_header_fields.cpp)
set(SGITOOL_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR})
