// Dear ImGui's configuration in the native build: a failed ImGui assertion (an unbalanced
// push/pop, a misuse of the API) ends the test with its expression and place.
#pragma once
void parlora_imgui_assert_failed(const char* expression, const char* file, int line);
#define IM_ASSERT(_EXPR) ((_EXPR) ? (void)0 : parlora_imgui_assert_failed(#_EXPR, __FILE__, __LINE__))
