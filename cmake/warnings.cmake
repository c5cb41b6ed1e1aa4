# The warnings every C++ target is built with: the main tree and the trees of their own (the
# statements benchmark, the fuzz targets) include this file. OSTREL_WERROR, on in scripts/test,
# makes them errors, so a new warning fails the tests instead of scrolling past.
option(OSTREL_WERROR "Treat compiler warnings as errors" OFF)
if(NOT TARGET ostrel_warnings)
  add_library(ostrel_warnings INTERFACE)
  target_compile_options(ostrel_warnings INTERFACE -Wall -Wextra -Wshadow
                         $<$<BOOL:${OSTREL_WERROR}>:-Werror>)
endif()
# Every target made from here on links it.
link_libraries(ostrel_warnings)
