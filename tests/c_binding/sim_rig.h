/* A simulated drive for a C host: an engine object on a simulated platform with one drive at
 * D: holding a generated disc, so that C code can drive the library's tables against a disc. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cdareader/cdareader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SimRig SimRig;

/* A disc of one audio track of trackSectors sectors; sectors [damageFirst, damageLast] are
 * damaged at the given rate and the drive's C2 pointers flag every wrong byte. */
SimRig* SimRigOpen(uint32_t trackSectors, uint32_t damageFirst, uint32_t damageLast,
                   double damageRate);
/* The engine object on the rig; the rig keeps one reference, released by SimRigClose. */
ICdAudioReader* SimRigReader(SimRig* rig);
/* The disc's own bytes from byte offset, as a drive that reads right would deliver them. */
void SimRigDiscBytes(const SimRig* rig, int64_t offset, uint8_t* out, size_t count);
void SimRigClose(SimRig* rig);

#ifdef __cplusplus
}
#endif
