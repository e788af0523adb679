// Starting a setup job. The job thread and its polling come with the job operations; until
// then a started job only shows as running in the model.
#include "setup/launcher_model.h"
#include "setup/launcher_text.h"

#include <cstring>

extern "C" void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (m == nullptr || m->job_running || path == nullptr || path[0] == '\0') return;
    if (m->generate == nullptr && m->prepare_disc == nullptr) return;
    if (std::strcmp(path, m->media_path) != 0) launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    m->job_running = 1;
    m->job_anim = 0.0f;
    m->job_progress = -1.0f;
    m->error_text[0] = '\0';
    m->job_title[0] = '\0';
    lm_set(m->status_text,
           m->prepare_start_text != nullptr ? m->prepare_start_text : "Preparing disc image…");
}
