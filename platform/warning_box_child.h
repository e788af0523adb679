#pragma once
/* The process a warning box runs in. SDL shows an X11 message box from a forked child that the
   calling thread waits for; that child would inherit this program's stop handlers (a SIGTERM
   that only sets a flag in a copy nobody reads) and its open files (the card folders' locks), and
   outlive the program. Around a box, every child the box's thread forks ends with its parent,
   takes SIGINT and SIGTERM with their default action and closes the files named here; a stop
   signal ends the box at once, so the program goes on to its normal shutdown. */

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the calling thread as showing a box until warning_box_child_end. 0, or -1 when a stop
   signal already came (no box should be shown then). */
int warning_box_child_begin(void);
void warning_box_child_end(void);
/* Ends a box being shown, if any (its process gets SIGTERM). Async-signal-safe. */
void warning_box_child_stop(void);
/* A file descriptor a box's process must not keep open (a lock it would hold), and its removal. */
void warning_box_child_keep_out_fd(int fd);
void warning_box_child_forget_fd(int fd);

#ifdef __cplusplus
}
#endif
