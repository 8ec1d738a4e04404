# The sources of sgitool's PNG reader, for the targets that build the reader
# without the rest of the tool (the PNG fuzz target and its replay).
set(SGITOOL_PNG_READER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/png_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_chunk_walk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_read_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quoted_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_files_${SGI_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../host/host_bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../host/host_pixel_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../host/host_sample_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../../kernel/file_names.cpp)
set(SGITOOL_PNG_READER_INCLUDES ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../../host
  ${CMAKE_CURRENT_LIST_DIR}/../../kernel)
