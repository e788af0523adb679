#pragma once
// Child windows that grow to their content. This Dear ImGui cannot fit a child's height to
// what it holds, so each one takes the height its content needed in the frame before (the
// first frame draws it one line high).
#include <imgui.h>

bool grow_child_begin(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void grow_child_end();
// A bordered card of the full width that grows to its content.
bool card_begin(const char* id);
void card_end();
