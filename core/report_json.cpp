#include "core/report_json.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

ReportJson::ReportJson(char* buf, int size, Shape shape)
    : buf_(buf), size_(size > 0 ? size_t(size) : 0), shape_(shape) {
    if (buf_ && size_ > 0) buf_[0] = 0;
    if (!buf_ || size_ < kTail + 2) {
        // Not even an empty object with its tail fits: the report is empty and nothing more is
        // added.
        cut_ = true;
        cut_marked_ = true;
    }
}

bool ReportJson::append(const char* text, size_t n, size_t limit) {
    if (cut_) return false;
    if (len_ + n >= limit) {
        mark_cut();
        return false;
    }
    std::memcpy(buf_ + len_, text, n);
    len_ += n;
    buf_[len_] = 0;
    return true;
}

void ReportJson::mark_cut() {
    cut_ = true;
}

void ReportJson::add(const char* fmt, ...) {
    if (cut_) return;
    char piece[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(piece, sizeof piece, fmt, ap);
    va_end(ap);
    if (n < 0 || size_t(n) >= sizeof piece) {
        mark_cut();
        return;
    }
    append(piece, size_t(n), size_ - kTail);
}

void ReportJson::open(const char* piece, char closer) {
    if (cut_) return;
    if (depth_ == kMaxDepth) {
        mark_cut();
        return;
    }
    if (append(piece, std::strlen(piece), size_ - kTail)) closers_[depth_++] = closer;
}

void ReportJson::close() {
    if (cut_ || depth_ == 0) return;
    // Closers may use the room kept for the tail: nothing can be opened there.
    if (append(&closers_[depth_ - 1], 1, size_)) --depth_;
}

int ReportJson::finish() {
    if (!buf_ || size_ == 0) return 0;
    if (cut_marked_) return int(len_);
    if (!cut_) {
        while (depth_ > 0)
            buf_[len_++] = closers_[--depth_];
        buf_[len_] = 0;
        return int(len_);
    }
    // Drop a dangling member separator, close inner containers down to the outermost one (or
    // the fragment's top level), then say there that the report was cut.
    while (len_ > 0 && (buf_[len_ - 1] == ',' || buf_[len_ - 1] == '\n' || buf_[len_ - 1] == ' '))
        --len_;
    while (depth_ > (shape_ == kMemberList ? 0 : 1))
        buf_[len_++] = closers_[--depth_];
    const char last = len_ > 0 ? buf_[len_ - 1] : '{';
    const bool first = last == '{' || last == '[';
    const char* member;
    if (shape_ == kMemberList)
        member = len_ == 0 ? "\"cut\":true,\n" : ",\n\"cut\":true,\n";
    else if (depth_ == 1 && closers_[0] == ']')
        member = first ? "\"cut\"" : ",\"cut\"";
    else
        member = first ? "\"cut\":true" : ",\"cut\":true";
    const size_t n = std::strlen(member);
    std::memcpy(buf_ + len_, member, n);
    len_ += n;
    while (depth_ > 0)
        buf_[len_++] = closers_[--depth_];
    buf_[len_] = 0;
    cut_marked_ = true;
    return int(len_);
}
