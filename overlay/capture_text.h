#pragma once
// The capture file's text and the page choice it is made from.
#include <cstdint>
#include <string>

// Selects the pages of [first, end) holding executed words (one page of margin on each side
// when asked) into `pages` (16 words).
void capture_executed_pages(const uint32_t* exec_bitmap, uint32_t first, uint32_t end, int margin,
                            uint32_t* pages);

// The JSON array of windows for the selected pages, from copies of RAM and both maps.
std::string capture_text(const uint32_t* pages, const uint32_t* dispatch_bitmap,
                         const uint32_t* exec_bitmap, const uint8_t* ram_copy);

// Standard Base64 with padding, no line breaks.
std::string base64_encode(const uint8_t* data, size_t size);
