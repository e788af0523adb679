#pragma once
/* The switch commands: "switch_get" {"name"} answers a PSX_ switch's value, type, scope and
   source; "switch_set" {"name","value"} writes it in the debug server's layer, which comes before
   every other, and says whether the running program will see it. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_switch_get(int id, const char* line);
void handle_switch_set(int id, const char* line);

#ifdef __cplusplus
}
#endif
