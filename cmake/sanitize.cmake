# A build of the service and its tests under the address and undefined-behaviour sanitizers
# (scripts/sanitize makes one in build-asan/): any finding ends the process with an error.
option(OSTREL_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)
if(OSTREL_SANITIZE)
  # GCC's flow analysis misreads the instrumented code (std::regex's states "may be used
  # uninitialized"); the normal build still checks for it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                      -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
