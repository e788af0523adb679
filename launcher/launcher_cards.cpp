#include "launcher/launcher_cards.h"

#include <imgui_internal.h>

#include <unordered_map>
#include <vector>

namespace {

// Content heights by child id; a handful of panels, kept for the process.
std::unordered_map<ImGuiID, float> s_heights;
std::vector<ImGuiID> s_open;

} // namespace

bool grow_child_begin(const char* id, float width, bool border, ImGuiWindowFlags flags) {
    const ImGuiID key = ImGui::GetID(id);
    const auto it = s_heights.find(key);
    const float h = it != s_heights.end() ? it->second : ImGui::GetFrameHeightWithSpacing();
    s_open.push_back(key);
    return ImGui::BeginChild(id, ImVec2(width, h), border,
                             flags | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse);
}

void grow_child_end() {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    const float content = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y + 2 * w->WindowPadding.y;
    if (!s_open.empty()) {
        s_heights[s_open.back()] = content > 1 ? content : 1;
        s_open.pop_back();
    }
    ImGui::EndChild();
}

bool card_begin(const char* id) {
    return grow_child_begin(id, 0, true);
}

void card_end() {
    grow_child_end();
}
