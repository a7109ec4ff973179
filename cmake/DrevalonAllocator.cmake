# The programs allocate through jemalloc, told to back its memory with transparent huge pages.
#
#   drevalon_program(drevalon)
#
# A large structured document becomes millions of small allocations. With the C library's
# allocator every 4 KiB page of them is faulted in on its own (and a worker thread's heap grows a
# page at a time), which costs more than the parsing itself; jemalloc's huge-page extents cut the
# faults by a factor of 512 and halve such comparisons. The setting is compiled in
# (src/allocator_settings.cpp), so no environment is needed.
#
# Only executables link it: a library we ship into another program (the preview plug-in) keeps
# its host's allocator. Sanitizer and fuzzing builds keep the C library's allocator, which the
# sanitizers replace with their own.
option(DREVALON_JEMALLOC "Link the programs against jemalloc (ignored with sanitizers or fuzzing)" ON)

set(DREVALON_USE_JEMALLOC OFF)
if(DREVALON_JEMALLOC AND NOT DREVALON_SANITIZE AND NOT DREVALON_BUILD_FUZZ)
  find_library(DREVALON_JEMALLOC_LIBRARY NAMES jemalloc)
  if(NOT DREVALON_JEMALLOC_LIBRARY)
    message(FATAL_ERROR "jemalloc not found: run scripts/install-deps.sh (package libjemalloc-dev), "
                        "or configure with -DDREVALON_JEMALLOC=OFF")
  endif()
  set(DREVALON_USE_JEMALLOC ON)
endif()

function(drevalon_program target)
  if(DREVALON_USE_JEMALLOC)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/allocator_settings.cpp)
    target_link_libraries(${target} PRIVATE ${DREVALON_JEMALLOC_LIBRARY})
  endif()
endfunction()
