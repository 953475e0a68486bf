# The settings window for both builds: Dear ImGui's core (imgui_core), the platform-neutral window
# code (src/ui/*.cpp but the *_win.cpp files) and the data compiled into it: DejaVu Sans and
# DejaVu Sans Bold from Debian's fonts-dejavu-core, and the PNG icons of src/res/ui.

set(PARLORA_FONT_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder of DejaVuSans.ttf and DejaVuSans-Bold.ttf")
foreach(f DejaVuSans.ttf DejaVuSans-Bold.ttf)
  if(NOT EXISTS ${PARLORA_FONT_DIR}/${f})
    message(FATAL_ERROR "${PARLORA_FONT_DIR}/${f} is missing (Debian package fonts-dejavu-core)")
  endif()
endforeach()

# parlora_embed(<output.cpp> <function> NAME=PATH...): a generated source defining
# `std::string_view <function>(std::string_view name)` over the bytes of the files.
function(parlora_embed output function)
  set(paths)
  foreach(pair ${ARGN})
    string(REGEX REPLACE "^[^=]*=" "" path "${pair}")
    list(APPEND paths ${path})
  endforeach()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/embed_files.py ${output} ${function} ${ARGN}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/embed_files.py ${paths}
    COMMENT "Embedding ${function}")
endfunction()

parlora_embed(${GEN_DIR}/embedded_fonts.cpp embedded_font_file
              regular=${PARLORA_FONT_DIR}/DejaVuSans.ttf bold=${PARLORA_FONT_DIR}/DejaVuSans-Bold.ttf)
file(GLOB PARLORA_UI_ICONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/res/ui/*.png)
set(icon_args)
foreach(png ${PARLORA_UI_ICONS})
  get_filename_component(icon ${png} NAME_WE)
  list(APPEND icon_args ${icon}=${png})
endforeach()
parlora_embed(${GEN_DIR}/embedded_icons.cpp embedded_icon_file ${icon_args})

# parlora_add_imgui(name): one copy of Dear ImGui's core with the std::string text fields.
function(parlora_add_imgui name)
  add_library(${name} STATIC
    ${PARLORA_IMGUI_DIR}/imgui.cpp ${PARLORA_IMGUI_DIR}/imgui_draw.cpp
    ${PARLORA_IMGUI_DIR}/imgui_tables.cpp ${PARLORA_IMGUI_DIR}/imgui_widgets.cpp
    ${PARLORA_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp)
  target_include_directories(${name} SYSTEM PUBLIC ${PARLORA_IMGUI_DIR} ${PARLORA_IMGUI_DIR}/misc/cpp)
  # 32-bit characters: a pasted or typed emoji (a UTF-16 surrogate pair) reaches a field intact.
  target_compile_definitions(${name} PUBLIC IMGUI_USE_WCHAR32)
  target_compile_options(${name} PRIVATE -w)
endfunction()

file(GLOB PARLORA_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/*.cpp)
list(FILTER PARLORA_UI_SOURCES EXCLUDE REGEX "_win\\.cpp$")

# parlora_add_ui(name core imgui): the window's platform-neutral code over one core and one ImGui.
function(parlora_add_ui name core imgui)
  add_library(${name} STATIC ${PARLORA_UI_SOURCES} ${GEN_DIR}/embedded_fonts.cpp ${GEN_DIR}/embedded_icons.cpp)
  target_link_libraries(${name} PUBLIC ${core} ${imgui})
  # Row code fills the toolkit's style structs by aggregate initialisation, leaving the tail.
  target_compile_options(${name} PUBLIC -Wno-missing-field-initializers)
endfunction()
