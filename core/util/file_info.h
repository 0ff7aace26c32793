// Single files and folders: tests, sizes, times, deletion, the write test and free space. Paths are
// TStringEx texts (a backslash reads as "/"); a path of PATH_MAX bytes or more is refused. Nothing throws.
//
// - FileExists: the path names something (a file or a folder; a link counts by what it names).
// - IsFolder: it names a folder.
// - SetHiddenAttribute: false: there is no hidden attribute here (a leading dot is part of the name).
// - DeleteFileEx(path, bForce): removes a file or a link (never a folder). bForce changes nothing: a file's
//   read-only mode does not keep it from being removed here, and its folder's rights are not widened.
// - GetFileSize: both halves / the size set to 0 first; false for a folder or a path that cannot be read.
// - GetFileTime(path, which, out): out reset to the zero date; which 0 creation (false where the file system
//   does not keep it), 1 last access, 2 last write, any other value leaves the zero date (true); UTC, to the
//   millisecond.
// - CanWriteToFolder: creates a new file of a fresh unique name in the folder and removes it again; true when
//   that works or fails only for want of space. Nothing that exists is opened, changed or followed.
// - GetFreeSpace(path, free, bRequireWritable): free = 0; with bRequireWritable false unless
// CanWriteToFolder;
//   else the bytes free for this user on the path's file system.
// - SetCurrentFolder: the process's working folder.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/string_ex.h"

bool FileExists(const TStringEx& path);
bool IsFolder(const TStringEx& path);
bool SetHiddenAttribute(const TStringEx& path);
bool DeleteFileEx(const TStringEx& path, bool bForce);
bool GetFileSize(const TStringEx& path, uint32_t& low, uint32_t& high);
bool GetFileSize(const TStringEx& path, uint64_t& size);
bool GetFileTime(const TStringEx& path, uint32_t which, TDateTime& out);
bool CanWriteToFolder(const TStringEx& folder);
bool GetFreeSpace(const TStringEx& path, uint64_t& free, bool bRequireWritable);
bool SetCurrentFolder(const TStringEx& path);
