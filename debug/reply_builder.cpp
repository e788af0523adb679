#include "debug/reply_builder.h"

#include <cstdio>

void ReplyBuilder::add(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (size_t(n) < sizeof small) {
        text_.append(small, size_t(n));
    } else {
        const size_t at = text_.size();
        text_.resize(at + size_t(n) + 1);
        std::vsnprintf(&text_[at], size_t(n) + 1, format, again);
        text_.resize(at + size_t(n));
    }
    va_end(again);
}
