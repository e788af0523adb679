#pragma once
// A reply built in one heap area of a fixed size, as the long debug replies are: a piece that
// would not fit is dropped whole, so the text is cut at a piece boundary.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

class ReplyText {
  public:
    explicit ReplyText(size_t capacity)
        : buf_(static_cast<char*>(std::malloc(capacity))), cap_(buf_ ? capacity : 0) {
        if (buf_) buf_[0] = 0;
    }
    ~ReplyText() { std::free(buf_); }
    ReplyText(const ReplyText&) = delete;
    ReplyText& operator=(const ReplyText&) = delete;

    bool ok() const { return buf_ != nullptr; }
    size_t size() const { return len_; }
    const char* c_str() const { return buf_ ? buf_ : ""; }

    // Returns false (and adds nothing) when the piece does not fit.
    bool add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!buf_) return false;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buf_ + len_, cap_ - len_, format, args);
        va_end(args);
        if (n < 0 || size_t(n) >= cap_ - len_) {
            buf_[len_] = 0;
            return false;
        }
        len_ += size_t(n);
        return true;
    }

  private:
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
};
