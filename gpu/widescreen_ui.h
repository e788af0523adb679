#pragma once
/* UI squash of projection widescreen: the linked-list prepass's candidates and the group rule
 * (the transforms themselves are declared with the other primitive hooks in gpu/widescreen.h). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { WS_UI_PREPASS_MAX = 2048 };

typedef struct WsUiCandidate {
    uint32_t key; /* texture page, vertical band, CLUT and kind, mixed */
    int32_t x;    /* left edge, relative to the viewport base */
    int32_t width;
    int32_t anchor;  /* absolute x the candidate is squashed about */
    uint32_t packet; /* guest address of the packet's first word & 0x1FFFFC */
    uint16_t rank;   /* ordering-table rank of its node */
} WsUiCandidate;

/* This frame's interface candidates, found before it is drawn, and what the squash did. */
typedef struct WsUiState {
    WsUiCandidate prepass[WS_UI_PREPASS_MAX];
    uint32_t prepass_count;
    uint16_t prepass_rank; /* ordering-table rank the candidates share; 0xFFFF: none */
    int32_t dense;
    uint64_t candidate_count;
    uint64_t transform_count;
} WsUiState;
WsUiState* ws_ui_state(void);

/* Anchors each candidate by the group it forms with candidates of the same key less than 24
 * pixels apart: 0, width / 2 or width by the group's thirds (all width / 2 when dense). */
void ws_ui_group_assign(WsUiCandidate* records, uint32_t count, int32_t width, int dense);
/* The thirds rule with base 0: 0, width / 2 or width. */
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width);

#ifdef __cplusplus
}
#endif
