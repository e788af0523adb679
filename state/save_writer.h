#pragma once
/* Slot saves finished off the emulation thread: the caller copies the machine, and one writer
   thread compresses the copy into the slot file's image and writes it, then the thumbnail, each
   through a temporary sibling renamed over the file. Results come back in submission order. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hands over a copy (boot_state_save_buffer_copy, freed by the writer) and the thumbnail's bytes
   (copied; none when `thumb` is null); `pc` comes back with the outcome. 0, with `copy` freed,
   when no thread could be had. */
int save_writer_submit(int slot, uint32_t pc, const char* path, uint8_t* copy, size_t size,
                       const char* thumb_path, const uint8_t* thumb, size_t thumb_size);
/* Saves handed over and not yet taken back. */
int save_writer_in_flight(void);
/* The oldest finished save: 1 with its slot, resume address and outcome (1 written), else 0. */
int save_writer_take_finished(int* slot, uint32_t* pc, int* ok);
/* Why the save taken last by save_writer_take_finished failed, as its log line ends (the
   system's reason: "No space left on device"); empty when it was written. */
void save_writer_last_failure(char* out, size_t size);
/* Blocks until every save handed over has finished. */
void save_writer_wait(void);

#ifdef __cplusplus
}
#endif
