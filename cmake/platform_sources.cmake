# Platform code lives in files of its own: NAME_posix.cpp for POSIX systems,
# NAME_win32.cpp for Windows. sgi_platform_sources(VAR) keeps in the list VAR
# only the files of the platform being built for.
function(sgi_platform_sources var)
  set(sources ${${var}})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
