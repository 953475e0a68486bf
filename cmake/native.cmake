# Native Linux build: core tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# libFuzzer targets (clang) and Google Benchmark side-by-side measurements.
include(cmake/core.cmake)
include(GoogleTest)

set(PARLORA_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_compile_options(-Wall -Wextra)

parlora_add_core(parlora_core)
target_compile_options(parlora_core PUBLIC ${PARLORA_SANITIZE})
target_link_options(parlora_core PUBLIC ${PARLORA_SANITIZE})

parlora_add_core(parlora_core_opt)
target_compile_options(parlora_core_opt PRIVATE -O2)

# The settings window, tested headless: ImGui reports every item to the test-engine hooks
# (tests/ui/driver.cpp) and its assertions end the test (tests/ui/imgui_test_config.h).
include(cmake/ui.cmake)
set(PARLORA_IMGUI_TEST_DEFS IMGUI_ENABLE_TEST_ENGINE IMGUI_USER_CONFIG="${CMAKE_SOURCE_DIR}/tests/ui/imgui_test_config.h")
parlora_add_imgui(imgui_core)
target_compile_definitions(imgui_core PUBLIC ${PARLORA_IMGUI_TEST_DEFS})
target_compile_options(imgui_core PUBLIC ${PARLORA_SANITIZE})
parlora_add_ui(parlora_ui parlora_core imgui_core)
parlora_add_imgui(imgui_core_opt)
target_compile_definitions(imgui_core_opt PUBLIC ${PARLORA_IMGUI_TEST_DEFS})
target_compile_options(imgui_core_opt PRIVATE -O2)
parlora_add_ui(parlora_ui_opt parlora_core_opt imgui_core_opt)
target_compile_options(parlora_ui_opt PRIVATE -O2)
# Built only for the benchmark that links them.
set_target_properties(imgui_core_opt parlora_ui_opt PROPERTIES EXCLUDE_FROM_ALL TRUE)

# GoogleTest from Debian's source package (googletest), built with the same flags.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE ${PARLORA_SANITIZE})
endforeach()

file(GLOB NATIVE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/*.cpp)
add_executable(core_tests ${NATIVE_TEST_SOURCES})
target_link_libraries(core_tests PRIVATE parlora_core gmock gtest_main pthread)
gtest_discover_tests(core_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "native." DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)

# The settings window's tests: every .cpp of tests/ui (tests, the headless driver, fakes).
file(GLOB UI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/ui/*.cpp)
add_executable(ui_tests ${UI_TEST_SOURCES})
target_include_directories(ui_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ui_tests PRIVATE parlora_ui gmock gtest_main pthread)
target_compile_definitions(ui_tests PRIVATE PARLORA_FONT_DIR="${PARLORA_FONT_DIR}" PARLORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(ui_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "native.ui." DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120)
# ui_snapshot <folder>: every tab in both themes as PNG files, rasterised without a GPU.
add_executable(ui_snapshot EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/ui/tools/ui_snapshot.cpp ${CMAKE_SOURCE_DIR}/tests/ui/driver.cpp)
target_include_directories(ui_snapshot PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ui_snapshot PRIVATE parlora_ui)
# Tests that replace the global allocator get an executable of their own: tests/ui/alloc.
file(GLOB UI_ALLOC_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/ui/alloc/*_test.cpp)
if(UI_ALLOC_TEST_SOURCES)
  list(FILTER UI_TEST_SOURCES EXCLUDE REGEX "_test\\.cpp$")
  add_executable(ui_alloc_tests ${UI_ALLOC_TEST_SOURCES} ${UI_TEST_SOURCES})
  target_include_directories(ui_alloc_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(ui_alloc_tests PRIVATE parlora_ui gmock gtest_main pthread)
  gtest_discover_tests(ui_alloc_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "native.ui_alloc." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endif()

# Fuzz targets: fuzz/fuzz_<name>.cpp, each run for a bounded time by ctest.
set(PARLORA_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs under ctest")
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The fuzzers link a copy of the core built with coverage instrumentation, so that libFuzzer is
  # guided by the branches of the code under test and not only by those of the target itself.
  parlora_add_core(parlora_core_fuzz)
  target_compile_options(parlora_core_fuzz PUBLIC ${PARLORA_SANITIZE})
  target_compile_options(parlora_core_fuzz PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(parlora_core_fuzz PUBLIC ${PARLORA_SANITIZE})
  file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(src ${FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE parlora_core_fuzz)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    add_test(NAME fuzz.${name}
             COMMAND ${name} -max_total_time=${PARLORA_FUZZ_SECONDS} -print_final_stats=1
                     ${CMAKE_BINARY_DIR}/fuzz-corpus/${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endforeach()
endif()

# Benchmarks: bench/bench_<name>.cpp against the optimised core, run once by ctest.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/bench_*.cpp)
  foreach(src ${BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -O2)
    target_link_libraries(${name} PRIVATE parlora_core_opt benchmark::benchmark pthread)
    if(name MATCHES "^bench_settings")
      # Frames of the settings window, drawn by the headless driver.
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/driver.cpp)
      target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
      target_link_libraries(${name} PRIVATE parlora_ui_opt)
    endif()
    add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.01)
    set_tests_properties(bench.${name} PROPERTIES TIMEOUT 600 LABELS bench RUN_SERIAL TRUE)
  endforeach()
endif()

# The committed icons (settings window, tray menu) are what their generators draw.
add_test(NAME native.ui_icons_generated
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_ui_icons.py --check ${CMAKE_SOURCE_DIR}/src/res/ui)
add_test(NAME native.menu_icons_generated
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_menu_icons.py --check ${CMAKE_SOURCE_DIR}/src/res/icons)

# The setup script takes its deb-src mirror and key from the machine's own apt entries.
add_test(NAME native.setup_apt_entry COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/apt_deb_entry_test.sh)
