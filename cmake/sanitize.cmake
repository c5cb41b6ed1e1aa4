# A build of the service and its tests under the address and undefined-behaviour sanitizers
# (scripts/sanitize makes one in build-asan/): any finding ends the process with an error.
option(OSTREL_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)
if(OSTREL_SANITIZE)
  # GCC's flow analysis misreads the instrumented code (std::regex's states "may be used
  # uninitialized"); the normal build still checks for it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                      -Wno-maybe-uninitialized)
  # The runtime linked statically: sanitizer_fork.cpp reaches locks a shared runtime keeps to itself.
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all -static-libasan)
  # Every program made from here on carries sanitizer_fork.cpp (libraries carry it unused).
  add_library(ostrel_sanitizer_fork INTERFACE)
  target_sources(ostrel_sanitizer_fork INTERFACE ${CMAKE_CURRENT_LIST_DIR}/sanitizer_fork.cpp)
  link_libraries(ostrel_sanitizer_fork)
endif()
