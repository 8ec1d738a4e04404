# The tool's PNM reader (the header, the input stream it reads from, the
# mapped and the stream row sources, the quoting of names in its messages, and
# the system calls under them) for the targets that build it from source: the
# PNM fuzz target and its replay.
set(SGI_PNM_READER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pnm_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pnm_row_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pnm_stream_row_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quoted_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_files_${SGI_PLATFORM}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_view_${SGI_PLATFORM}.cpp)
