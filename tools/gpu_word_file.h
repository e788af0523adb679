#pragma once
// Files of GPU words: one word a line in hex (an optional 0x prefix); a line starting with "gp1"
// sends its word to GP1, any other word goes to GP0. '#' starts a comment; blank lines are
// ignored.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct GpuFileWord {
    bool gp1;
    uint32_t value;
    int line;
};

// Reads the whole text first, so that a bad line stops a run before any word is sent. On a bad
// line returns false with `error` as "<name>:<line>: ...".
bool read_gpu_word_file(std::istream& in, const std::string& name, std::vector<GpuFileWord>* words,
                        std::string* error);

// Sends the words in order to the GPU. A word the GPU would stop the run on (an unknown command)
// is not sent: returns false with `error` naming its file and line.
bool send_gpu_words(const std::vector<GpuFileWord>& words, const std::string& name,
                    std::string* error);
