// Artwork images (window icon, bezel, launcher pictures): the header checks and the PNG/TGA
// decoder behind them.
#include "platform/artwork_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    uint8_t* pixels = platform::decode_artwork(data, size, &w, &h);
    if (pixels) {
        // Touch the last pixel: the buffer must hold every one the header promised.
        volatile uint8_t last = pixels[size_t(w) * size_t(h) * 4 - 1];
        (void)last;
        platform::free_artwork(pixels);
    }
    return 0;
}
