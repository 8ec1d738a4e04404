# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Run by cpack on its staging tree before it packs: install makes folders
# through mkdir, which the umask trims, so each folder is given its mode here.
file(GLOB_RECURSE SGI_STAGED LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN LISTS SGI_STAGED)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
