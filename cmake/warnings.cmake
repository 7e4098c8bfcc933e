# Warnings for our own targets: on everywhere, errors unless TOSUKAYA_WERROR is off.
function(tosukaya_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(TOSUKAYA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
