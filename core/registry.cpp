#include "core/registry.h"

#include <cstring>
#include <vector>

#include "platform/base/wide_text.h"
#include "platform/registry/registry.h"

namespace {

constexpr DWORD kNameBufferSize = 512;

HKEY PredefinedKey(DWORD root) {
    switch (root) {
        case TRegistry::kClassesRoot: return HKEY_CLASSES_ROOT;
        case TRegistry::kCurrentConfig: return HKEY_CURRENT_CONFIG;
        case TRegistry::kCurrentUser: return HKEY_CURRENT_USER;
        case TRegistry::kLocalMachine: return HKEY_LOCAL_MACHINE;
        case TRegistry::kUsers: return HKEY_USERS;
        default: return nullptr;
    }
}

// A key handle closed when it goes.
class Key {
public:
    Key() = default;
    ~Key() {
        if (handle) RegCloseKey(handle);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY handle = nullptr;
};

// The key that sub-key paths start from: the predefined key of the root, or that root on the remote
// machine (connected for one step only).
class BaseKey {
public:
    BaseKey(DWORD root, bool remote, const WCHAR* machine) {
        HKEY predefined = PredefinedKey(root);
        if (!predefined) return;
        if (!remote) {
            handle_ = predefined;
            return;
        }
        if (RegConnectRegistryW(machine, predefined, &connected_.handle) == ERROR_SUCCESS) handle_ = connected_.handle;
    }
    HKEY Get() const { return handle_; }

private:
    Key connected_;
    HKEY handle_ = nullptr;
};

}  // namespace

TRegistry::TRegistry(DWORD root, const TStringEx& machine) : root(root), remote(machine.GetLength() ? 1 : 0) {
    if (remote) this->machine = machine;
}

TRegistry::~TRegistry() = default;

namespace {

bool OpenKeyHandle(DWORD root, bool remote, const WCHAR* machine, const WCHAR* subkey, REGSAM access, Key& key) {
    BaseKey base(root, remote, machine);
    return base.Get() && RegOpenKeyExW(base.Get(), subkey, 0, access, &key.handle) == ERROR_SUCCESS;
}

bool CreateKeyHandle(DWORD root, bool remote, const WCHAR* machine, const WCHAR* subkey, REGSAM access, Key& key) {
    BaseKey base(root, remote, machine);
    return base.Get() && RegCreateKeyExW(base.Get(), subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                         &key.handle, nullptr) == ERROR_SUCCESS;
}

// One enumerated name of the key at subkey, read into a buffer of kNameBufferSize characters.
template <class Enumerate>
bool ReadName(DWORD root, bool remote, const WCHAR* machine, const WCHAR* subkey, TStringEx& name,
              Enumerate enumerate) {
    Key key;
    if (!OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key)) return false;
    WCHAR buffer[kNameBufferSize];
    DWORD chars = kNameBufferSize;
    if (enumerate(key.handle, buffer, &chars) != ERROR_SUCCESS) return false;
    name = buffer;
    return true;
}

// The number of sub-keys or of values (whichever pointer is not null) of the key at subkey.
bool ReadCount(DWORD root, bool remote, const WCHAR* machine, const WCHAR* subkey, DWORD* subKeys, DWORD* values) {
    Key key;
    if (!OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key)) return false;
    return RegQueryInfoKeyW(key.handle, nullptr, nullptr, nullptr, subKeys, nullptr, nullptr, values, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

bool TRegistry::EnumKey(DWORD root, const WCHAR* subkey, DWORD index, TStringEx& name) const {
    return ReadName(root, remote, machine, subkey, name, [index](HKEY key, WCHAR* buffer, DWORD* chars) {
        return RegEnumKeyExW(key, index, buffer, chars, nullptr, nullptr, nullptr, nullptr);
    });
}

bool TRegistry::GetKeyCount(DWORD root, const WCHAR* subkey, DWORD& n) const {
    return ReadCount(root, remote, machine, subkey, &n, nullptr);
}

bool TRegistry::EnumValue(DWORD root, const WCHAR* subkey, DWORD index, TStringEx& name) const {
    return ReadName(root, remote, machine, subkey, name, [index](HKEY key, WCHAR* buffer, DWORD* chars) {
        return RegEnumValueW(key, index, buffer, chars, nullptr, nullptr, nullptr, nullptr);
    });
}

bool TRegistry::GetValueCount(DWORD root, const WCHAR* subkey, DWORD& n) const {
    return ReadCount(root, remote, machine, subkey, nullptr, &n);
}

bool TRegistry::GetValueType(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD& type) const {
    Key key;
    if (!OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key)) return false;
    DWORD stored = 0;
    if (RegQueryValueExW(key.handle, value, nullptr, &stored, nullptr, nullptr) != ERROR_SUCCESS) return false;
    switch (stored) {
        case REG_DWORD: type = kTypeDword; return true;
        case REG_SZ: type = kTypeString; return true;
        case REG_BINARY: type = kTypeBinary; return true;
        default: return false;
    }
}

bool TRegistry::GetValueSize(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD& bytes) const {
    Key key;
    if (!OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key)) return false;
    return RegQueryValueExW(key.handle, value, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS;
}

bool TRegistry::CreateKey(DWORD root, const WCHAR* subkey) const {
    Key key;
    return CreateKeyHandle(root, remote, machine, subkey, KEY_ALL_ACCESS, key);
}

bool TRegistry::DeleteKey(DWORD root, const WCHAR* subkey) const {
    if (!subkey || !*subkey) return false;
    // Deleted sub-keys leave the enumeration, so the next one to try sits at the count of failures.
    DWORD failures = 0;
    TStringEx name;
    while (EnumKey(root, subkey, failures, name)) {
        TStringEx path(subkey);
        path += u"\\";
        path += name;
        if (!DeleteKey(root, path)) ++failures;
    }
    BaseKey base(root, remote, machine);
    return base.Get() && RegDeleteKeyW(base.Get(), subkey) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(DWORD root, const WCHAR* subkey, const WCHAR* value) const {
    Key key;
    if (!OpenKeyHandle(root, remote, machine, subkey, KEY_SET_VALUE, key)) return false;
    return RegDeleteValueW(key.handle, value) == ERROR_SUCCESS;
}

bool TRegistry::ReadString(DWORD root, const WCHAR* subkey, const WCHAR* value, TStringEx& out) const {
    Key key;
    if (!OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key)) return false;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.handle, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
        out.Empty();
        return false;
    }
    if (size == 0) {
        out.Empty();
        return true;
    }
    out.Allocate(size / 2 + 1);
    WCHAR* text = out.GetBuffer();
    DWORD read = size;
    if (RegQueryValueExW(key.handle, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &read) != ERROR_SUCCESS ||
        type != REG_SZ) {
        out.Empty();
        return false;
    }
    text[read / 2] = u'\0';
    return true;
}

bool TRegistry::WriteString(DWORD root, const WCHAR* subkey, const WCHAR* value, const WCHAR* text) const {
    Key key;
    if (!CreateKeyHandle(root, remote, machine, subkey, KEY_ALL_ACCESS, key)) return false;
    if (!value) return true;
    DWORD bytes = text ? static_cast<DWORD>((crt::wcslen(text) + 1) * sizeof(WCHAR)) : 0;
    return RegSetValueExW(key.handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

bool TRegistry::ReadDword(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD& out) const {
    Key key;
    if (!OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key)) return false;
    DWORD type = 0, data = 0, size = sizeof(data);
    if (RegQueryValueExW(key.handle, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(data))
        return false;
    out = data;
    return true;
}

bool TRegistry::WriteDword(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD data) const {
    Key key;
    if (!CreateKeyHandle(root, remote, machine, subkey, KEY_ALL_ACCESS, key)) return false;
    return RegSetValueExW(key.handle, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data)) ==
           ERROR_SUCCESS;
}

bool TRegistry::ReadBool(DWORD root, const WCHAR* subkey, const WCHAR* value, bool& out) const {
    DWORD data = 0;
    if (!ReadDword(root, subkey, value, data)) return false;
    out = data != 0;
    return true;
}

bool TRegistry::WriteBool(DWORD root, const WCHAR* subkey, const WCHAR* value, bool data) const {
    return WriteDword(root, subkey, value, data ? 1 : 0);
}

bool TRegistry::ReadBinary(DWORD root, const WCHAR* subkey, const WCHAR* value, void* buffer, DWORD& size) const {
    Key key;
    DWORD type = 0, stored = 0;
    if (!OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key) ||
        RegQueryValueExW(key.handle, value, nullptr, &type, nullptr, &stored) != ERROR_SUCCESS) {
        size = 0;
        return false;
    }
    if (type != REG_BINARY || stored > size) return false;
    // Read apart, so that a value changed in between never reaches the caller's buffer.
    std::vector<BYTE> data(stored);
    DWORD read = stored;
    if (RegQueryValueExW(key.handle, value, nullptr, &type, data.data(), &read) != ERROR_SUCCESS) {
        size = 0;
        return false;
    }
    if (type != REG_BINARY || read > size) return false;
    if (read) std::memcpy(buffer, data.data(), read);
    size = read;
    return true;
}

bool TRegistry::WriteBinary(DWORD root, const WCHAR* subkey, const WCHAR* value, const void* data, DWORD size) const {
    Key key;
    if (!CreateKeyHandle(root, remote, machine, subkey, KEY_WRITE, key)) return false;
    if (!value || !*value) return true;
    if (!data) return RegDeleteValueW(key.handle, value) == ERROR_SUCCESS;
    return RegSetValueExW(key.handle, value, 0, REG_BINARY, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool TRegistry::GetString(const WCHAR* subkey, const WCHAR* value, TStringEx& out) const {
    return ReadString(root, subkey, value, out);
}
bool TRegistry::SetString(const WCHAR* subkey, const WCHAR* value, const WCHAR* text) const {
    return WriteString(root, subkey, value, text);
}
bool TRegistry::GetDword(const WCHAR* subkey, const WCHAR* value, DWORD& out) const {
    return ReadDword(root, subkey, value, out);
}
bool TRegistry::SetDword(const WCHAR* subkey, const WCHAR* value, DWORD data) const {
    return WriteDword(root, subkey, value, data);
}
bool TRegistry::SetBool(const WCHAR* subkey, const WCHAR* value, bool data) const {
    return WriteBool(root, subkey, value, data);
}
