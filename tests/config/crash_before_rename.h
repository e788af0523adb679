#pragma once
// A crash between writing a state file's temporary and renaming it over the target: after
// die_at_next_rename(), the next rename() in this process kills it with SIGKILL. Only
// death-test children call it.
void die_at_next_rename();
