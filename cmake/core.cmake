# The platform-neutral core: every .cpp under src/core, no <windows.h>.
file(GLOB PARLORA_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/core/*.cpp)
if(WIN32)
  # The Windows side of core/thread_start.h: the core starts its threads as the edge does.
  list(APPEND PARLORA_CORE_SOURCES ${CMAKE_SOURCE_DIR}/src/win/thread_start_win.cpp)
endif()

# parlora_add_core(name) builds one copy of the core library; the native build makes a
# sanitized one for tests and fuzzers and an optimised one for benchmarks.
function(parlora_add_core name)
  add_library(${name} STATIC ${PARLORA_CORE_SOURCES} ${GEN_DIR}/unicode_tables.inc)
  add_dependencies(${name} unicode_tables)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${PARLORA_DEPS_INCLUDE} ${GEN_DIR})
  target_compile_definitions(${name} PUBLIC PARLORA_VERSION="${PROJECT_VERSION}")
endfunction()
