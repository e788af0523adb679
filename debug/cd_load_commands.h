#pragma once
/* Debug commands about disc loading: the CD-ROM DMA log, the accelerated-load rate and its read
   bursts, sector-timing statistics, interrupt overwrites, the turbo-load and turbo audio-sink
   switches, the load/turbo transition log, and the status of the background compile. */

#ifdef __cplusplus
extern "C" {
#endif

void handle_cd_read_log(int id, const char* line);
void handle_cdrom_instant_rate(int id, const char* line);
void handle_cd_overwrite(int id, const char* line);
void handle_cdrom_bursts(int id, const char* line);
void handle_cdrom_timing(int id, const char* line);
void handle_turbo_loads(int id, const char* line);
void handle_turbo_audio_sink(int id, const char* line);
void handle_load_transitions(int id, const char* line);

#ifdef __cplusplus
}
#endif
