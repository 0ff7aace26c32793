// File access of the Os layer: thin synchronous wrappers over POSIX file descriptors behind opaque handles.
//
// Contract:
// - Names are UTF-16 paths, converted to UTF-8 as given (no separator translation).
// - Opening calls return true and a valid handle, or false and INVALID_HANDLE_VALUE. Every valid handle is
//   closed exactly once with TFile_Close; closing a null or invalid handle does nothing.
// - TFile_Open: read-only, the file must exist. TFile_Create: read-write, created or truncated.
//   TFile_CreateNew: read-write, fails when the name exists in any form (a file, a folder or a link, even a
//   dangling one); never follows a link. Sharing modes are not enforced. After a failed open errno holds
//   the reason (EEXIST: the name exists).
// - TFile_Read/TFile_Write: synchronous; count is the bytes transferred (Write writes all of them unless an
//   error stops it). False on error.
// - TFile_Seek: a 32-bit distance from FILE_BEGIN, FILE_CURRENT or FILE_END; false when the position would be
//   invalid. TFile_Tell: false without a position variable; otherwise the current position.
#pragma once

#include "platform/base/types.h"

#ifndef FILE_BEGIN
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#endif

bool TFile_Open(const WCHAR* name, HANDLE& handle);
bool TFile_Create(const WCHAR* name, HANDLE& handle);
bool TFile_CreateNew(const WCHAR* name, HANDLE& handle);
void TFile_Close(HANDLE handle);
void TFile_Flush(HANDLE handle);
bool TFile_Read(HANDLE handle, void* buffer, DWORD size, DWORD& count);
bool TFile_Write(HANDLE handle, const void* buffer, DWORD size, DWORD& count);
bool TFile_Seek(HANDLE handle, LONG distance, DWORD method);
bool TFile_Tell(HANDLE handle, DWORD* position);
void TFile_SetEnd(HANDLE handle);
