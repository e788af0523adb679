#pragma once
// PSX_SAVE_AT_FRAMES: savestates taken at chosen frames of a run, so that two runs (or two
// builds) can be compared image for image. The i-th listed frame saves slot i.
#include <stdint.h>

#include <string>

struct SaveAtFrames {
    uint64_t frames[12] = {};
    int count = 0;
    int next = 0; // index of the next frame to save at
};

// Reads a comma-separated list of at most 12 frame numbers, each 1 or more and larger than the
// one before, blanks allowed around each. Returns the count (0 for an empty list), or -1 with
// the reason in `why` for anything else, leaving `out` empty.
int parse_save_at_frames(const char* text, SaveAtFrames* out, std::string* why);
// Arms the frames PSX_SAVE_AT_FRAMES names; a value that is not such a list is reported on
// standard error and none are armed.
void save_at_frames_configure();
// Called once per vertical blank with the frame's number: asks for the save the frame is armed
// with, served at the next safe point like any slot save.
void save_at_frames_tick(uint64_t frame);
void save_at_frames_reset();
