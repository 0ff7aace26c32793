// The registry calls the module makes, over one SQLite file ("hive") per machine.
//
// Where hives live: the folder named by the environment variable VEXA_REGISTRY_DIR, else
// $XDG_STATE_HOME/vexa/registry, else ~/.local/state/vexa/registry (created on first use). The local machine
// is "local.db"; another machine is "machine.<name>.db" in the same folder (that is our remote registry).
//
// Contract shared by every call:
// - Results are Windows error codes (ERROR_SUCCESS on success); nothing is thrown.
// - Any thread, any process: each call is atomic (it fully happens or changes nothing) and sees the
//   committed state of the hive. Reads never wait for a writer. A write that meets another process's
//   write lock waits for it, bounded by the busy time-out (VEXA_REGISTRY_BUSY_TIMEOUT_MS when set, else
//   10 s): then ERROR_BUSY.
// - A hive file that cannot be used fails the calls on it at once: ERROR_BADDB for a file that is no hive
//   or fails the check made when a process first opens it (cut, overwritten), ERROR_CANTWRITE for one that
//   cannot be opened (a folder in its place, no access). The calling thread can ask which file and why
//   (hive_problem.h). Damage to the log beside the file cannot always be told: what a damaged log holds is
//   lost silently, so the log is kept short (hive.h: checkpoints while running and at a normal exit).
// - Names of keys and values compare without case (Unicode upper-case folding of the common scripts) and
//   keep the case they were created with. Sub-keys enumerate in case-insensitive sorted order, values in
//   the order they were created (overwriting a value keeps its place).
// - Enumeration by index (RegEnumKeyExW, RegEnumValueW): index i + 1 asked by a thread right after index i
//   of the same key continues after the name answered for i, as the key stands then, so a walk of n
//   names costs O(n) and changes made meanwhile by other handles neither skip nor repeat a name before
//   the walk's place (names added after it are met, names removed after it are not). Any other index
//   counts from the start of the key's current order.
// - Handles are checked: an unknown or closed handle gives ERROR_INVALID_HANDLE, a handle whose key was
//   deleted meanwhile gives ERROR_KEY_DELETED, a handle opened without the access a call needs gives
//   ERROR_ACCESS_DENIED. Predefined keys (HKEY_*) need no opening and closing them does nothing.
// - Paths are relative to a key, components separated by '\'; an empty component or a component longer
//   than 255 characters gives ERROR_INVALID_PARAMETER. Value data is kept as the exact bytes written, with
//   its type; the types are not interpreted (REG_SZ sizes count the terminator the caller writes).
// - Transactions: see registry_transaction.h. A thread inside one makes every call of this file join it.
#pragma once

#include "platform/base/types.h"
#include "platform/base/win_error.h"

using REGSAM = DWORD;
using PHKEY = HKEY*;
using LSTATUS = LONG;
struct SECURITY_ATTRIBUTES;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000005u)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define RRF_RT_REG_NONE 0x00000001
#define RRF_RT_REG_SZ 0x00000002
#define RRF_RT_REG_EXPAND_SZ 0x00000004
#define RRF_RT_REG_BINARY 0x00000008
#define RRF_RT_REG_DWORD 0x00000010
#define RRF_RT_REG_MULTI_SZ 0x00000020
#define RRF_RT_REG_QWORD 0x00000040
#define RRF_RT_ANY 0x0000ffff
#define RRF_NOEXPAND 0x10000000

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

// A handle on the root `hKey` (HKEY_LOCAL_MACHINE or HKEY_USERS) of the machine's hive; close it with
// RegCloseKey. A null or empty name, ".", "localhost" or this host's own name (with or without a leading
// "\\") is the local machine, where every root may be connected. A name with characters other than
// letters, digits, '-', '_' and '.' (or "..") gives ERROR_BAD_NETPATH; the hive is created when missing.
LSTATUS RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult);

// Opens an existing key (a null or empty sub-key: a new handle on hKey's key). ERROR_FILE_NOT_FOUND when
// the key does not exist. ulOptions must be 0.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Opens the key, creating it and every missing key on its path (needs KEY_CREATE_SUB_KEY on hKey when
// anything is created). *lpdwDisposition (optional) tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
// Only REG_OPTION_NON_VOLATILE is offered; lpClass and lpSecurityAttributes are ignored.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);

LSTATUS RegCloseKey(HKEY hKey);

// lpValueName null or empty is the key's default value. With lpData null, only the type and the size are
// answered. A buffer smaller than the value gives ERROR_MORE_DATA with *lpcbData set to the size needed and
// the buffer left untouched.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);

// The value of the key at lpSubKey below hKey (null or empty: hKey's own key) as one call: the key is
// opened, the value read and the key closed as one atomic unit, with no handle left. dwFlags: the RRF_RT_*
// types accepted (a value of another type gives ERROR_UNSUPPORTED_TYPE; RRF_RT_ANY takes every type) and
// optionally RRF_NOEXPAND; anything else is ERROR_INVALID_PARAMETER. A missing key or value gives
// ERROR_FILE_NOT_FOUND. Environment strings are never expanded. A REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ
// value whose bytes do not end with a zero character is answered with one added (the size counts it).
// Buffer and size rules as RegQueryValueExW.
LSTATUS RegGetValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                     PVOID pvData, LPDWORD pcbData);

// Creates or replaces a value (needs KEY_SET_VALUE). lpData may be null only when cbData is 0.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Deletes the sub-key (an empty lpSubKey: hKey's own key) with its values. A key that still has sub-keys,
// and a root, are refused with ERROR_ACCESS_DENIED.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

// The index-th sub-key in enumeration order. *lpcchName is the buffer's size in characters on entry (the
// terminator included) and the name's length on return; a name that does not fit gives ERROR_MORE_DATA and
// writes nothing; past the end gives ERROR_NO_MORE_ITEMS. Keys have no class (an empty one is answered).
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);

// The index-th value in creation order: the name as RegEnumKeyExW answers it, the type and data as
// RegQueryValueExW answers them.
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Counts and longest lengths (names in characters without terminator, data in bytes); every output is
// optional. Class and security descriptor sizes are 0.
LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);
