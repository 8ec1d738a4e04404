# The sources of sgitool's check of an SGI file's structure (the walk over
# its bytes, the row walker, the header's fields), for the targets that build
# it without the rest of the tool: the check fuzz target and its replay.
set(SGITOOL_CHECK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sgi_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rle_row_walker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sgi_header_fields.cpp)
set(SGITOOL_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR})
