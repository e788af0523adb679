#pragma once
/* JSON reports written into a caller's buffer. Nothing is ever written past the buffer: a piece
   that does not fit ends the report there, the containers still open are closed and the report
   gains the member "cut":true, so a short buffer still holds valid JSON that says it is partial.
   Room for that tail is kept back from the first piece on. */
#include <stddef.h>

#ifdef __cplusplus

class ReportJson {
  public:
    /* How a cut report ends: the default closes everything and puts "cut":true where it is
       described below; kMemberList is a run of members each ending ",\n" (spliced into a
       larger object), which gets every container closed and a last member "cut":true,\n. */
    enum Shape { kDocument, kMemberList };
    /* A null buffer or a size below the tail's room gets an empty text and stays cut. */
    ReportJson(char* buf, int size, Shape shape = kDocument);

    /* One printf piece, added whole or not at all (then the report is cut and adds nothing
       more). */
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    /* The piece opens or closes an object or array ('{', '[', '}' or ']' as its last, resp.
       first, character) so the closing tail knows what is still open. */
    void open(const char* piece, char closer);
    void close();

    bool cut() const { return cut_; }
    /* Closes what is still open and returns the length of the text. A cut report first closes
       its inner containers and gains "cut":true as the last member of its outermost object (the
       string "cut" as the last element of an outermost array, a last member of a fragment). */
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
