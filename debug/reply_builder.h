#pragma once
// A reply text built piece by piece with printf formats, for handlers that send one long line
// or cut their output by its length. Growth that fails throws std::bad_alloc; the handlers
// answer their "out of memory" form then.
#include <cstdarg>
#include <cstddef>
#include <string>

class ReplyBuilder {
  public:
    explicit ReplyBuilder(size_t reserve) { text_.reserve(reserve); }
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void raw(const char* text) { text_ += text; }
    size_t size() const { return text_.size(); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};
