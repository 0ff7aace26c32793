/*
 * Thin timer functions. They store the callback, period and repeat count in the struct and leave
 * arming and disarming to the manager. TTimer_IsBefore compares two timers' due clocks for
 * ordering.
 */
#include "Os/timer.h"

#include "Os/allocator.h"
#include "Os/timer_manager.h"

TTimer* TTimer_New(TTimerManager* manager, TTimerCallback callback, uintptr_t arg) {
    return NEW_OBJECT_AT(TTimer, TTimer_Init, manager, callback, arg);
}

void TTimer_Init(TTimer* self, TTimerManager* manager, TTimerCallback callback, uintptr_t arg) {
    self->m_pTimerManager = manager;
    self->m_hTimer = 0;
    self->m_pfnCallback = callback;
    self->m_pArg = arg;
    self->m_nDueClock = 0;
    self->m_uTimePeriod = 0;
    self->m_nTimes = 0;
}

DWORD TTimer_Start(TTimer* self, DWORD uTimePeriod, INT nTimes) {
    self->m_uTimePeriod = uTimePeriod;
    self->m_nTimes = nTimes;
    return TTimerManager_Set(self->m_pTimerManager, self);
}

bool TTimer_Stop(TTimer* self) {
    return TTimerManager_Cancel(self->m_pTimerManager, self);
}

void TTimer_Delete(TTimer* self) {
    // Disarmed first, so a deleted timer is not left armed in its manager.
    TTimer_Stop(self);
    DELETE_AT("Delete(self)", self);
}

void TTimer_Free(TTimer* self) {
    // Only disarms; the struct's memory is not released here.
    TTimer_Stop(self);
}

bool TTimer_IsBefore(const void* a, const void* b) {
    return static_cast<const TTimer*>(a)->m_nDueClock < static_cast<const TTimer*>(b)->m_nDueClock;
}
