#pragma once
// The widescreen layer back to 4:3 with no site of any kind configured, for tests that set sites.
void reset_widescreen_sites();
