#pragma once
// A crash between writing a state file's temporary and renaming it over the target: after
// die_at_next_rename(), the next rename() in this process kills it with SIGKILL. Only
// death-test children call it.
#include <string>

void die_at_next_rename();
// The bytes of the temporary such a crash left beside `path` ("<path>.XXXXXX.tmp"); empty when
// there is none.
std::string interrupted_temporary(const std::string& path);
