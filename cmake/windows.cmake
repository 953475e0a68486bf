# Windows build (MinGW-w64): the two deliverables and the tests that ctest runs through Wine.
include(cmake/core.cmake)
include(GoogleTest)

# Every Windows test runs inside the harness's Wine prefix, display and audio server.
set(PARLORA_HARNESS_DIR ${CMAKE_BINARY_DIR}/harness)
configure_file(${CMAKE_SOURCE_DIR}/tests/harness/wine-run.in ${PARLORA_HARNESS_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PARLORA_HARNESS_DIR}/wine-run)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
add_compile_options(-Wall -Wextra)
# Programs whose entry is wWinMain or wmain link with -municode.
function(parlora_unicode_entry target)
  target_link_options(${target} PRIVATE -municode)
endfunction()

# A deliverable ships without its debug information (20 MB, which Wine keeps resident): the
# linked file is split into <exe>.debug beside it (symbols and DWARF, for addr2line or gdb on a
# crash address) and the stripped program, which names the .debug file in a .gnu_debuglink
# section. Call before any POST_BUILD copy of the target.
function(parlora_split_debug target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE_NAME:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

parlora_add_core(parlora_core)

add_library(parlora_winlibs INTERFACE)
target_link_libraries(parlora_winlibs INTERFACE
  user32 gdi32 shell32 ole32 oleaut32 uuid winhttp crypt32 msimg32 advapi32
  opengl32 dwmapi ksuser winmm ws2_32 comctl32 shlwapi version imm32)

# The Win32 edge: every .cpp under src/win.
file(GLOB PARLORA_WIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/win/*.cpp)
list(REMOVE_ITEM PARLORA_WIN_SOURCES ${CMAKE_SOURCE_DIR}/src/win/thread_start_win.cpp)  # in the core
add_library(parlora_win STATIC ${PARLORA_WIN_SOURCES})
target_link_libraries(parlora_win PUBLIC parlora_core parlora_winlibs)

# The settings window: ImGui's core and the platform-neutral window code (cmake/ui.cmake);
# `imgui` is the Win32 + OpenGL3 back ends over that core.
include(cmake/ui.cmake)
parlora_add_imgui(imgui_core)
parlora_add_ui(parlora_ui parlora_core imgui_core)
add_library(imgui STATIC
  ${PARLORA_IMGUI_DIR}/backends/imgui_impl_win32.cpp ${PARLORA_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${PARLORA_IMGUI_DIR}/backends)
target_compile_options(imgui PRIVATE -w)
target_link_libraries(imgui PUBLIC imgui_core parlora_winlibs)

# Parlora.exe: entry, the settings window's Win32 side and resources (manifest, version, icon).
file(GLOB PARLORA_UI_WIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/*_win.cpp)
# The resource script and manifest carry the project's version; their paths are filled in too.
set(PARLORA_RES_DIR ${CMAKE_SOURCE_DIR}/src/res)
set(PARLORA_MANIFEST ${GEN_DIR}/parlora.manifest)
configure_file(${PARLORA_RES_DIR}/parlora.manifest.in ${PARLORA_MANIFEST} @ONLY)
configure_file(${PARLORA_RES_DIR}/parlora.rc.in ${GEN_DIR}/parlora.rc @ONLY)
file(GLOB PARLORA_MENU_ICONS ${PARLORA_RES_DIR}/icons/*.png)
set_source_files_properties(${GEN_DIR}/parlora.rc PROPERTIES OBJECT_DEPENDS
  "${PARLORA_MANIFEST};${CMAKE_SOURCE_DIR}/installer/parlora.ico;${PARLORA_RES_DIR}/resource_ids.h;${PARLORA_MENU_ICONS}")
add_executable(Parlora WIN32 ${CMAKE_SOURCE_DIR}/src/main_win.cpp ${PARLORA_UI_WIN_SOURCES}
               ${GEN_DIR}/parlora.rc)
target_link_libraries(Parlora PRIVATE parlora_ui imgui parlora_win)
set_target_properties(Parlora PROPERTIES OUTPUT_NAME Parlora)
parlora_unicode_entry(Parlora)

parlora_split_debug(Parlora)

set(PARLORA_DIST_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH "Where the deliverables are copied")
add_custom_command(TARGET Parlora POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARLORA_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Parlora> ${PARLORA_DIST_DIR}/Parlora.exe)

# parlora_setup.exe: carries Parlora.exe and the icon file as resources.
if(EXISTS ${CMAKE_SOURCE_DIR}/installer/CMakeLists.txt)
  add_subdirectory(installer)
endif()

# ---- Tests under Wine --------------------------------------------------------------
# wine-run starts the harness (Xvfb, a Wine prefix with a virtual desktop, a PulseAudio daemon)
# on first use in a run, test discovery included; the cleanup fixture stops exactly that.
add_test(NAME harness.stop COMMAND ${CMAKE_SOURCE_DIR}/tests/harness/stop.sh ${PARLORA_HARNESS_DIR})
set_tests_properties(harness.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The core tests again, built by MinGW and run under Wine: they catch what differs on Windows.
file(GLOB NATIVE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/*.cpp)
add_executable(core_tests ${NATIVE_TEST_SOURCES})
target_link_libraries(core_tests PRIVATE parlora_core gmock gtest_main)
gtest_discover_tests(core_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "wine.core." DISCOVERY_TIMEOUT 120
                     PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)

# Win32-side tests (GoogleTest) against parlora_win.
file(GLOB WIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*.cpp)
# Tests that bring windows to the front or make top-level windows of the shared desktop hold it,
# as the scenarios do: beside a scenario they would take its window's focus and keys.
set(WIN_DESKTOP_TEST_SOURCES ${CMAKE_SOURCE_DIR}/tests/wine/app_win_test.cpp)
list(REMOVE_ITEM WIN_TEST_SOURCES ${WIN_DESKTOP_TEST_SOURCES})
add_executable(win_desktop_tests ${WIN_DESKTOP_TEST_SOURCES})
target_link_libraries(win_desktop_tests PRIVATE parlora_win gmock gtest_main)
gtest_discover_tests(win_desktop_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "wine." DISCOVERY_TIMEOUT 120
                     PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 180 RESOURCE_LOCK desktop)
add_executable(win_tests ${WIN_TEST_SOURCES})
target_link_libraries(win_tests PRIVATE parlora_win gmock gtest_main)
# The settings window's Win32 side too (its SettingsSystem against the real system).
target_sources(win_tests PRIVATE ${PARLORA_UI_WIN_SOURCES})
target_link_libraries(win_tests PRIVATE parlora_ui imgui)
target_compile_definitions(win_tests PRIVATE PARLORA_TEST_TOOLS_DIR="${CMAKE_BINARY_DIR}")
gtest_discover_tests(win_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "wine." DISCOVERY_TIMEOUT 120
                     PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 180)

# Small console tools the harness runs inside Wine: tests/wine/tools/<name>.cpp -> <name>.exe.
file(GLOB WIN_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/tools/*.cpp)
foreach(src ${WIN_TOOL_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE parlora_win)
  parlora_unicode_entry(${name})  # tools use wmain
endforeach()
# The settings window itself, as Parlora.exe runs it (same window sources, entry and resources),
# with the frame log, the item dump and the update check's test server that the scenarios use.
target_sources(settings_window_host PRIVATE ${PARLORA_UI_WIN_SOURCES} ${GEN_DIR}/parlora.rc)
target_link_libraries(settings_window_host PRIVATE parlora_ui imgui)
set_target_properties(settings_window_host PROPERTIES WIN32_EXECUTABLE TRUE)

# Whole-program scenarios: tests/scenarios/test_<name>.py, driven from Linux with the harness.
file(GLOB SCENARIOS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scenarios/test_*.py)
foreach(src ${SCENARIOS})
  get_filename_component(name ${src} NAME_WE)
  add_test(NAME scenario.${name} COMMAND ${Python3_EXECUTABLE} ${src})
  # A scenario whose timing matters (audio played or captured in real time) says so with a
  # line "# ctest: run alone" and then runs with nothing else beside it.
  file(STRINGS ${src} alone REGEX "^# ctest: run alone")
  if(alone)
    set_tests_properties(scenario.${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  set_tests_properties(scenario.${name} PROPERTIES
    FIXTURES_REQUIRED wine TIMEOUT 300 RESOURCE_LOCK desktop
    ENVIRONMENT "PARLORA_HARNESS=${PARLORA_HARNESS_DIR};PARLORA_BUILD=${CMAKE_BINARY_DIR};PARLORA_SOURCE=${CMAKE_SOURCE_DIR};PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/harness")
endforeach()

# Benchmark fixtures run under Wine: bench/<name>_win.cpp -> <name>.exe (GUI programs).
file(GLOB BENCH_WIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_win.cpp)
foreach(src ${BENCH_WIN_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_win$" "" name ${name})
  add_executable(${name} WIN32 ${src})
  target_link_libraries(${name} PRIVATE parlora_winlibs)
  parlora_unicode_entry(${name})
endforeach()

# The stop-path benchmark built by MinGW, run under Wine by bench/stop_path_matrix.sh.
add_executable(bench_stop_path ${CMAKE_SOURCE_DIR}/bench/bench_stop_path.cpp)
target_link_libraries(bench_stop_path PRIVATE parlora_core)
# From the end of a stop to the upload (WinHTTP): MinGW only, run by the same script.
add_executable(bench_upload_start ${CMAKE_SOURCE_DIR}/bench/upload_start.cpp)
target_link_libraries(bench_upload_start PRIVATE parlora_win)

# The paste from the answer to the text in Notepad, Parlora's and the smallest one side by side
# (bench/paste_latency.py runs them under Wine).
add_executable(paste_latency ${CMAKE_SOURCE_DIR}/bench/paste_latency.cpp)
target_link_libraries(paste_latency PRIVATE parlora_win)
add_executable(paste_reference ${CMAKE_SOURCE_DIR}/bench/paste_reference.cpp)
target_link_libraries(paste_reference PRIVATE parlora_winlibs)
foreach(t paste_latency paste_reference)
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  parlora_unicode_entry(${t})
endforeach()
