// A refusal the player must see: one dialog over whatever view is showing, so nothing the
// launcher declines to do is left to standard error alone.
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"

extern "C" void launcher_model_show_notice(LauncherModel* m, const char* title, const char* text,
                                           int action) {
    if (m == nullptr) return;
    lm_set(m->notice_title, title != nullptr ? title : "");
    lm_set(m->notice_text, text != nullptr ? text : "");
    m->notice_action = action;
    m->notice_open = 1;
    lm_log("%s: %s", m->notice_title, m->notice_text);
}

extern "C" void launcher_model_close_notice(LauncherModel* m, int accept) {
    if (m == nullptr) return;
    const int action = accept != 0 ? m->notice_action : kLmNoticeNone;
    m->notice_open = 0;
    m->notice_action = kLmNoticeNone;
    if (action == kLmNoticeOpenMods) launcher_model_set_view(m, 4);
    if (action == kLmNoticeUseMemcard) lm_use_memcard(m, m->notice_slot, m->notice_path);
    m->notice_path[0] = '\0';
}
