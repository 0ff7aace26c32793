// TRegistry: reads and writes registry values on the local machine or on a remote one, opening and closing
// its keys on every call (it holds no handle between calls).
//
// Every operation takes a root code (kClassesRoot .. kUsers; any other code fails every call), a sub-key
// path and, for values, a value name; results are true on success. GetLastError tells why the last one
// failed, so that a caller can tell a key or value that is not there from a hive that cannot be read.
// Outputs are unchanged on failure unless an operation says otherwise. A machine name other than empty
// goes through RegConnectRegistryW first (which offers only HKEY_LOCAL_MACHINE and HKEY_USERS remotely).
// One thread at a time per object.
#pragma once

#include <vector>

#include "core/string_ex.h"
#include "platform/base/types.h"
#include "platform/registry/registry_subtree.h"
#include "platform/registry/registry_values.h"

class TRegistry {
public:
    static constexpr DWORD kClassesRoot = 0;
    static constexpr DWORD kCurrentConfig = 1;
    static constexpr DWORD kCurrentUser = 2;
    static constexpr DWORD kLocalMachine = 3;
    static constexpr DWORD kUsers = 4;

    // Value types answered by GetValueType.
    static constexpr DWORD kTypeDword = 1;
    static constexpr DWORD kTypeString = 2;
    static constexpr DWORD kTypeBinary = 3;

    TRegistry(DWORD root, const TStringEx& machine);
    ~TRegistry();

    const WCHAR* GetMachineName() const { return machine; }

    // The registry's answer to this object's last operation: ERROR_SUCCESS after a success, else the code
    // that made it fail (ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_NO_MORE_ITEMS past the last
    // name, ERROR_INVALID_PARAMETER for a root code that maps to no key, ERROR_BADDB or ERROR_BUSY for a
    // hive that cannot be used, ...). After a read that answered true without reading (see the reads),
    // ERROR_UNSUPPORTED_TYPE or ERROR_MORE_DATA: a caller that needs the value itself checks it.
    LONG GetLastError() const { return lastError; }
    // True when that error means that the hive could not be read or written (damaged, unreachable, locked
    // past the busy time-out), not that something was missing.
    static bool IsHiveFailure(LONG error);

    // Names are read into a buffer of 512 characters: a longer one, or an index past the end, fails.
    [[nodiscard]] bool EnumKey(DWORD root, const WCHAR* subkey, DWORD index, TStringEx& name) const;
    [[nodiscard]] bool GetKeyCount(DWORD root, const WCHAR* subkey, DWORD& n) const;
    // Every sub-key name in enumeration order, the key opened once for all of them (names read as EnumKey
    // reads them). False with names emptied when the key cannot be opened or a name cannot be read.
    [[nodiscard]] bool EnumKeys(DWORD root, const WCHAR* subkey, std::vector<TStringEx>& names) const;
    [[nodiscard]] bool EnumValue(DWORD root, const WCHAR* subkey, DWORD index, TStringEx& name) const;
    [[nodiscard]] bool GetValueCount(DWORD root, const WCHAR* subkey, DWORD& n) const;
    // kTypeDword, kTypeString or kTypeBinary; false for any other type.
    [[nodiscard]] bool GetValueType(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD& type) const;
    [[nodiscard]] bool GetValueSize(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD& bytes) const;

    // Creates the key and its missing parents.
    [[nodiscard]] bool CreateKey(DWORD root, const WCHAR* subkey) const;
    // Deletes the key with everything below it. A sub-key that cannot be deleted is left (with the key) and
    // the result is false; the others go. An empty or null sub-key fails: a root is never emptied.
    [[nodiscard]] bool DeleteKey(DWORD root, const WCHAR* subkey) const;
    [[nodiscard]] bool DeleteValue(DWORD root, const WCHAR* subkey, const WCHAR* value) const;

    // Reads answer true whenever the value exists, also when they read nothing (another type, a binary
    // value larger than the buffer); GetLastError then tells.
    // A REG_SZ value: out holds its text up to the first zero. A value of another type answers true with
    // out emptied, a missing one false with out emptied; a key that cannot be opened answers false with out
    // unchanged.
    [[nodiscard]] bool ReadString(DWORD root, const WCHAR* subkey, const WCHAR* value, TStringEx& out) const;
    // Creates the key; with a value name writes REG_SZ with its terminator (a null text: 0 bytes).
    [[nodiscard]] bool WriteString(DWORD root, const WCHAR* subkey, const WCHAR* value,
                                   const WCHAR* text) const;
    // A REG_DWORD value of 4 bytes into out; any other value answers true and leaves out unchanged.
    [[nodiscard]] bool ReadDword(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD& out) const;
    [[nodiscard]] bool WriteDword(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD data) const;
    [[nodiscard]] bool ReadBool(DWORD root, const WCHAR* subkey, const WCHAR* value, bool& out) const;
    [[nodiscard]] bool WriteBool(DWORD root, const WCHAR* subkey, const WCHAR* value, bool data) const;
    // A REG_BINARY value of at most size bytes: read into buffer, size set to the bytes read. A value of
    // another type or larger than size answers true with size and buffer unchanged; a failure of the
    // platform calls (a missing value too) answers false and sets size to 0.
    [[nodiscard]] bool ReadBinary(DWORD root, const WCHAR* subkey, const WCHAR* value, void* buffer,
                                  DWORD& size) const;
    // Creates the key; with a non-empty value name writes REG_BINARY, or deletes the value when data is null.
    [[nodiscard]] bool WriteBinary(DWORD root, const WCHAR* subkey, const WCHAR* value, const void* data,
                                   DWORD size) const;

    // Creates the key; writes the values as one registry call (platform/registry/registry_values.h): all of
    // them, or none when that call fails.
    [[nodiscard]] bool WriteValues(DWORD root, const WCHAR* subkey, const registry::ValueWrite* values,
                                   size_t count) const;
    // Inside a registry transaction of the calling thread (registry_transaction.h): reads the key with
    // everything below it at once, for the transaction's later calls on it. False for a missing key.
    [[nodiscard]] bool ReadAhead(DWORD root, const WCHAR* subkey) const;
    // Inside a registry transaction of the calling thread: the key with everything below it (or its own
    // values only), for the caller to answer its own reads from (platform/registry/registry_subtree.h).
    // False for a missing key (ERROR_FILE_NOT_FOUND) and for a subtree past the bounds there
    // (ERROR_MORE_DATA).
    [[nodiscard]] bool ReadSubtree(DWORD root, const WCHAR* subkey, registry::Subtree& out,
                                   registry::SubtreeReach reach = registry::SubtreeReach::kWhole) const;

    // The same with the object's own root.
    [[nodiscard]] bool GetString(const WCHAR* subkey, const WCHAR* value, TStringEx& out) const;
    [[nodiscard]] bool SetString(const WCHAR* subkey, const WCHAR* value, const WCHAR* text) const;
    [[nodiscard]] bool GetDword(const WCHAR* subkey, const WCHAR* value, DWORD& out) const;
    [[nodiscard]] bool SetDword(const WCHAR* subkey, const WCHAR* value, DWORD data) const;
    [[nodiscard]] bool SetBool(const WCHAR* subkey, const WCHAR* value, bool data) const;

private:
    // Keeps err as the last error; true for ERROR_SUCCESS.
    bool Answer(LONG err) const;

    DWORD root;
    DWORD remote;
    TStringEx machine;
    mutable LONG lastError = 0;
};
