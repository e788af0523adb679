#pragma once
/* JSON reports in a caller's buffer. A piece that does not fit ends the report: open containers
   are closed and "cut":true added, in room kept back from the start, so a short buffer still
   holds valid JSON that says it is partial. */
#include <stddef.h>

#ifdef __cplusplus

class ReportJson {
  public:
    /* kMemberList: members each ending ",\n", spliced into a larger object; cut, it ends with
       the member "cut":true,\n. */
    enum Shape { kDocument, kMemberList };
    /* A null buffer or a size below the tail's room gets an empty text and stays cut. */
    ReportJson(char* buf, int size, Shape shape = kDocument);

    /* Whole or not at all; then the report is cut and adds nothing more. */
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /* The piece ends with '{' or '[' / starts with '}' or ']': the tail knows what is open. */
    void open(const char* piece, char closer);
    void close();

    bool cut() const { return cut_; }
    /* Returns the text's length. A cut report's outermost object gains "cut":true as its last
       member (an outermost array the string "cut" as its last element). */
    int finish();

  private:
    bool append(const char* text, size_t n, size_t limit);
    void mark_cut();

    static constexpr int kMaxDepth = 8;
    /* ,"cut":true,\n plus one closer per open level and the terminating zero. */
    static constexpr size_t kTail = 14 + kMaxDepth + 1;

    char* buf_;
    size_t size_;
    Shape shape_;
    size_t len_ = 0;
    bool cut_ = false;
    bool cut_marked_ = false;
    char closers_[kMaxDepth];
    int depth_ = 0;
};

#endif
