// The layout version of each section this build writes and the newest it reads. The device
// sections take theirs from the device, whose one field walk reads every version up to it; the
// memory sections are byte copies with a single layout.
#include "core/cpu/cpu_state.h"
#include "core/dma.h"
#include "core/event_queue.h"
#include "core/timers.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "media/cdrom.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "core/cpu/cpu_snapshot.h"
#include "core/dma_snapshot.h"
#include "core/timers_snapshot.h"
#include "gpu/gpu_snapshot.h"
#include "input/sio_snapshot.h"
#include "media/cdrom_snapshot.h"
#include "media/mdec_snapshot.h"
#include "media/spu_snapshot.h"
#include "state/boot_state.h"

extern "C" uint32_t boot_state_section_version(uint32_t id) {
    switch (id) {
    case BOOT_STATE_SEC_CPU:
        return cpu_snapshot_version();
    case BOOT_STATE_SEC_TIMERS:
        return timers_snapshot_version();
    case BOOT_STATE_SEC_GPU:
        return gpu_snapshot_version();
    case BOOT_STATE_SEC_SPU:
        return uint32_t(spu_snapshot_version());
    case BOOT_STATE_SEC_CDROM:
        return cdrom_snapshot_version();
    case BOOT_STATE_SEC_DMA:
        return dma_snapshot_version();
    case BOOT_STATE_SEC_SIO:
        return sio_snapshot_version();
    case BOOT_STATE_SEC_MDEC:
        return mdec_snapshot_version();
    case BOOT_STATE_SEC_EVENTS:
        return psx_event_queue_snapshot_version();
    default:
        return 0;
    }
}
