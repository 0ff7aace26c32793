// Message boxes. There is no desktop here: a box is logged to standard error (UTF-8) and answered at once by
// a policy, so a service never blocks on it.
//
// Contract:
// - MessageBoxW(owner, text, caption, type): writes "MessageBox: <caption>: <text>" to standard error and
//   returns the answer: the policy answer when it is one of the box's buttons (type & MB_TYPEMASK), else the
//   answer that lets the caller go on (IDIGNORE for MB_ABORTRETRYIGNORE, IDOK for MB_OK). Other button sets
//   and other flags (icons, modality, MB_SERVICE_NOTIFICATION) are accepted; the policy decides among their
//   buttons too, and their first button answers otherwise. An unknown button set returns 0 (the box could not
//   be shown). Any thread may call it.
// - user::SetMessageBoxAnswer(id): the policy answer for later boxes (0 restores the default "go on" answer);
//   returns the previous one.
// - user::LastMessageBoxType(): the `type` of the last box any thread showed (0 before the first), so tests
//   can see the style a caller asked for.
#pragma once

#include "platform/base/types.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_SERVICE_NOTIFICATION 0x00200000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace user {

int SetMessageBoxAnswer(int answer);
UINT LastMessageBoxType();

}  // namespace user
