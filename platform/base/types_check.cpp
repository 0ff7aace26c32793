/*
 * Compile-time checks that the type sizes and HRESULT success tests hold on this build; nothing
 * runs.
 */
#include "platform/base/hresult.h"
#include "platform/base/types.h"

static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(WPARAM) == sizeof(void*));
static_assert(E_FAIL == static_cast<HRESULT>(0x80004005u) && FAILED(E_FAIL) && SUCCEEDED(S_FALSE));
