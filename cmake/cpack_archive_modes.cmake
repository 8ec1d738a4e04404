# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Run by cpack after it packs: a .deb is an ar archive whose member headers
# carry the modes that the umask gave cpack's own files; each is set to 644.
# A member header is 60 ASCII bytes: name 16, time 12, owner 6, group 6,
# mode 8, size 10, then "`\n"; members start at even offsets.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  set(offset 8)
  while(offset LESS size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND printf "100644  "
      COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc status=none
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "cannot set the member modes of ${package}")
    endif()
    math(EXPR offset "${offset} + 60 + ${member_size} + (${member_size} % 2)")
  endwhile()
endforeach()
