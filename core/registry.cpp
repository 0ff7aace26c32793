/*
 * Wraps the Win32 registry API behind TRegistry calls. Each call names a root code and a sub-key
 * path, reports success as a bool, and keeps the Win32 error in lastError through Answer. Each
 * call resolves the root to a predefined key, or to that root on a remote machine through BaseKey
 * when a machine name was given. It opens or creates the sub-key for that call alone and closes
 * every handle through Key before returning. Value reads use RegGetValueW with a type filter. A
 * value of another type counts as present: the read answers true with lastError set to
 * ERROR_UNSUPPORTED_TYPE, and ReadBool relies on this. DeleteKey removes a whole tree by recursing
 * over sub-keys.
 */
#include "core/registry.h"

#include <cstring>
#include <vector>

#include "platform/base/wide_text.h"
#include "platform/registry/hive_problem.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_transaction.h"
#include "platform/registry/registry_values.h"

namespace {

// A name longer than this makes the enumeration call fail with ERROR_MORE_DATA, which then ends
// the walk with an error.
constexpr DWORD kNameBufferSize = 512;

// An unknown root code yields nullptr, which BaseKey reports as ERROR_INVALID_PARAMETER.
HKEY PredefinedKey(DWORD root) {
    switch (root) {
        case TRegistry::kClassesRoot:
            return HKEY_CLASSES_ROOT;
        case TRegistry::kCurrentConfig:
            return HKEY_CURRENT_CONFIG;
        case TRegistry::kCurrentUser:
            return HKEY_CURRENT_USER;
        case TRegistry::kLocalMachine:
            return HKEY_LOCAL_MACHINE;
        case TRegistry::kUsers:
            return HKEY_USERS;
        default:
            return nullptr;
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

    // Null means nothing is owned; the destructor closes only a handle that was actually opened.
    HKEY handle = nullptr;
};

// The key that sub-key paths start from: the predefined key of the root, or that root on the remote
// machine (connected for one step only).
class BaseKey {
public:
    // A local root uses the predefined handle directly and never closes it. Only a remote
    // connection lands in connected_, so it alone is closed when the BaseKey goes.
    BaseKey(DWORD root, bool remote, const WCHAR* machine) {
        HKEY predefined = PredefinedKey(root);
        if (!predefined) return;
        if (!remote) {
            handle_ = predefined;
            return;
        }
        // On failure handle_ stays null and error_ keeps the connect error for the caller to
        // report.
        error_ = RegConnectRegistryW(machine, predefined, &connected_.handle);
        if (error_ == ERROR_SUCCESS) handle_ = connected_.handle;
    }
    HKEY Get() const { return handle_; }
    // Why there is no key.
    LONG Error() const { return error_; }

private:
    Key connected_;
    HKEY handle_ = nullptr;
    // The default error applies only when the root code maps to no predefined key.
    LONG error_ = ERROR_INVALID_PARAMETER;
};

}  // namespace

// remote is 1 exactly when a machine name is given, and only then is the name stored; an empty
// name means the local machine.
TRegistry::TRegistry(DWORD root, const TStringEx& machine) : root(root), remote(machine.GetLength() ? 1 : 0) {
    if (remote) this->machine = machine;
}

TRegistry::~TRegistry() = default;

bool TRegistry::IsHiveFailure(LONG error) {
    return registry::IsHiveFailure(error);
}

// Stores the error even on success, so lastError always describes the latest registry step of the
// call; lastError is assigned from const methods.
bool TRegistry::Answer(LONG err) const {
    lastError = err;
    return err == ERROR_SUCCESS;
}

namespace {

// A failed connect to another machine answers its own error; a root code without a key,
// ERROR_INVALID_PARAMETER.
LONG OpenKeyHandle(DWORD root, bool remote, const WCHAR* machine, const WCHAR* subkey, REGSAM access,
                   Key& key) {
    BaseKey base(root, remote, machine);
    if (!base.Get()) return base.Error();
    return RegOpenKeyExW(base.Get(), subkey, 0, access, &key.handle);
}

LONG CreateKeyHandle(DWORD root, bool remote, const WCHAR* machine, const WCHAR* subkey, REGSAM access,
                     Key& key) {
    BaseKey base(root, remote, machine);
    if (!base.Get()) return base.Error();
    // Opens the key if it exists, otherwise creates every missing key on the path;
    // REG_OPTION_NON_VOLATILE makes the keys persist across restarts.
    return RegCreateKeyExW(base.Get(), subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           &key.handle, nullptr);
}

// One enumerated name of the key at subkey, read into a buffer of kNameBufferSize characters.
template <class Enumerate>
LONG ReadName(DWORD root, bool remote, const WCHAR* machine, const WCHAR* subkey, TStringEx& name,
              Enumerate enumerate) {
    Key key;
    if (LONG err = OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key); err != ERROR_SUCCESS)
        return err;
    // chars goes in as the buffer size and comes back as the name's length without the terminator;
    // name = buffer relies on the terminator the enumeration call writes.
    WCHAR buffer[kNameBufferSize];
    DWORD chars = kNameBufferSize;
    if (LONG err = enumerate(key.handle, buffer, &chars); err != ERROR_SUCCESS) return err;
    name = buffer;
    return ERROR_SUCCESS;
}

// The number of sub-keys or of values (whichever pointer is not null) of the key at subkey.
LONG ReadCount(DWORD root, bool remote, const WCHAR* machine, const WCHAR* subkey, DWORD* subKeys,
               DWORD* values) {
    Key key;
    if (LONG err = OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key); err != ERROR_SUCCESS)
        return err;
    // RegQueryInfoKeyW fills only the out pointers that are not null, so one helper serves both
    // counts.
    return RegQueryInfoKeyW(key.handle, nullptr, nullptr, nullptr, subKeys, nullptr, nullptr, values, nullptr,
                            nullptr, nullptr, nullptr);
}

// A value's type and bytes in one query: small values land in the stack buffer, larger ones are read again
// at their size.
class ValueBytes {
public:
    // The value of the key at subkey below base, of a type flags accept, as one registry call.
    LONG Get(HKEY base, const WCHAR* subkey, const WCHAR* value, DWORD flags) {
        // The first call tries the 256-byte stack buffer. On ERROR_MORE_DATA, size holds the
        // length needed and the value is read again into the vector. A second ERROR_MORE_DATA, if
        // the value grew in between, is passed back as the error.
        DWORD size = sizeof(small);
        LONG err = RegGetValueW(base, subkey, value, flags, &type, small, &size);
        if (err == ERROR_MORE_DATA) {
            large.resize(size);
            err = RegGetValueW(base, subkey, value, flags, &type, large.data(), &size);
            data = large.data();
        } else {
            data = small;
        }
        // bytes is set whatever err is; callers look at it only after success.
        bytes = size;
        return err;
    }

    DWORD type = 0;
    DWORD bytes = 0;
    const BYTE* data = nullptr;

private:
    BYTE small[256];
    std::vector<BYTE> large;
};

}  // namespace

// An index past the last sub-key answers false with lastError ERROR_NO_MORE_ITEMS, and DeleteKey's
// loop relies on that to tell a normal end from a failure.
bool TRegistry::EnumKey(DWORD root, const WCHAR* subkey, DWORD index, TStringEx& name) const {
    return Answer(
        ReadName(root, remote, machine, subkey, name, [index](HKEY key, WCHAR* buffer, DWORD* chars) {
            return RegEnumKeyExW(key, index, buffer, chars, nullptr, nullptr, nullptr, nullptr);
        }));
}

bool TRegistry::GetKeyCount(DWORD root, const WCHAR* subkey, DWORD& n) const {
    return Answer(ReadCount(root, remote, machine, subkey, &n, nullptr));
}

// Opens the key once and walks the indices until ERROR_NO_MORE_ITEMS, which counts as success.
bool TRegistry::EnumKeys(DWORD root, const WCHAR* subkey, std::vector<TStringEx>& names) const {
    names.clear();
    Key key;
    if (!Answer(OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key))) return false;
    for (DWORD i = 0;; ++i) {
        WCHAR buffer[kNameBufferSize];
        DWORD chars = kNameBufferSize;
        const LONG err = RegEnumKeyExW(key.handle, i, buffer, &chars, nullptr, nullptr, nullptr, nullptr);
        if (err == ERROR_NO_MORE_ITEMS) return Answer(ERROR_SUCCESS);
        if (!Answer(err)) {
            // Any other error empties names, so the caller never receives a partial list.
            names.clear();
            return false;
        }
        // Uses the returned chars as the length, so the name's terminator is not stored.
        names.emplace_back(buffer, chars);
    }
}

bool TRegistry::EnumValue(DWORD root, const WCHAR* subkey, DWORD index, TStringEx& name) const {
    return Answer(
        ReadName(root, remote, machine, subkey, name, [index](HKEY key, WCHAR* buffer, DWORD* chars) {
            return RegEnumValueW(key, index, buffer, chars, nullptr, nullptr, nullptr, nullptr);
        }));
}

bool TRegistry::GetValueCount(DWORD root, const WCHAR* subkey, DWORD& n) const {
    return Answer(ReadCount(root, remote, machine, subkey, nullptr, &n));
}

bool TRegistry::GetValueType(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD& type) const {
    Key key;
    if (!Answer(OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key))) return false;
    DWORD stored = 0;
    // Passing null data and size makes RegQueryValueExW report only the stored type.
    if (!Answer(RegQueryValueExW(key.handle, value, nullptr, &stored, nullptr, nullptr))) return false;
    switch (stored) {
        case REG_DWORD:
            type = kTypeDword;
            return true;
        case REG_SZ:
            type = kTypeString;
            return true;
        case REG_BINARY:
            type = kTypeBinary;
            return true;
        default:
            // Any type other than these three answers false with ERROR_UNSUPPORTED_TYPE, and type
            // is left unchanged.
            return Answer(ERROR_UNSUPPORTED_TYPE);
    }
}

bool TRegistry::GetValueSize(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD& bytes) const {
    Key key;
    if (!Answer(OpenKeyHandle(root, remote, machine, subkey, KEY_READ, key))) return false;
    // bytes is the stored size in bytes as RegQueryValueExW reports it.
    return Answer(RegQueryValueExW(key.handle, value, nullptr, nullptr, nullptr, &bytes));
}

bool TRegistry::CreateKey(DWORD root, const WCHAR* subkey) const {
    Key key;
    // An existing key counts as success; the handle is only needed to create the key and is closed
    // on return.
    return Answer(CreateKeyHandle(root, remote, machine, subkey, KEY_ALL_ACCESS, key));
}

bool TRegistry::DeleteKey(DWORD root, const WCHAR* subkey) const {
    // Refusing an empty path keeps the call from ever deleting the root key itself.
    if (!subkey || !*subkey) return Answer(ERROR_INVALID_PARAMETER);
    BaseKey base(root, remote, machine);
    if (!base.Get()) return Answer(base.Error());
    // Most keys have no sub-keys: try the key itself first.
    LONG err = RegDeleteKeyW(base.Get(), subkey);
    // Any answer other than ERROR_ACCESS_DENIED, success included, is final.
    if (err != ERROR_ACCESS_DENIED) return Answer(err);
    // Deleted sub-keys leave the enumeration, so the next one to try sits at the count of failures.
    DWORD failures = 0;
    TStringEx name;
    while (EnumKey(root, subkey, failures, name)) {
        TStringEx path(subkey);
        path += u"\\";
        path += name;
        // Each child is deleted through the same recursion, so a child's own sub-keys go first. If
        // sub-keys A and B are enumerated and A fails, failures becomes 1 and the next EnumKey
        // asks for index 1.
        if (!DeleteKey(root, path)) ++failures;
    }
    // A walk that ended on a failure other than its end leaves the key, and the result says why.
    if (lastError != ERROR_NO_MORE_ITEMS) return false;
    // If some child could not be deleted, this last delete fails and its error becomes the answer.
    return Answer(RegDeleteKeyW(base.Get(), subkey));
}

bool TRegistry::DeleteValue(DWORD root, const WCHAR* subkey, const WCHAR* value) const {
    Key key;
    // KEY_SET_VALUE is the only access needed to delete a value.
    if (!Answer(OpenKeyHandle(root, remote, machine, subkey, KEY_SET_VALUE, key))) return false;
    return Answer(RegDeleteValueW(key.handle, value));
}

bool TRegistry::ReadString(DWORD root, const WCHAR* subkey, const WCHAR* value, TStringEx& out) const {
    BaseKey base(root, remote, machine);
    if (!base.Get()) return Answer(base.Error());
    // Opened, read and closed in one call.
    ValueBytes read;
    // RRF_RT_REG_SZ makes RegGetValueW answer ERROR_UNSUPPORTED_TYPE for any stored type other
    // than REG_SZ.
    const LONG err = read.Get(base.Get(), subkey, value, RRF_RT_REG_SZ);
    if (err == ERROR_UNSUPPORTED_TYPE) {
        // A value of another type exists: true, with nothing read.
        out.Empty();
        Answer(err);
        return true;
    }
    if (err == ERROR_FILE_NOT_FOUND) {
        // A missing value empties out, a missing key leaves it: only worth telling apart when out holds text.
        Key key;
        // Both a missing key and a missing value give ERROR_FILE_NOT_FOUND, so the key is opened
        // once more to tell them apart. The call answers false either way.
        if (out.GetLength() && RegOpenKeyExW(base.Get(), subkey, 0, KEY_READ, &key.handle) == ERROR_SUCCESS)
            out.Empty();
        return Answer(err);
    }
    if (err != ERROR_SUCCESS) return Answer(err);
    // The byte count includes the terminator RegGetValueW reports, so for "ab" it is 6 and chars
    // is 3.
    const DWORD chars = read.bytes / 2;
    out.Allocate(chars + 1);
    WCHAR* text = out.GetBuffer();
    if (chars) std::memcpy(text, read.data, chars * sizeof(WCHAR));
    // Writing one more null after the copied characters ends the buffer in a terminator whatever
    // was stored.
    text[chars] = u'\0';
    return Answer(ERROR_SUCCESS);
}

bool TRegistry::WriteString(DWORD root, const WCHAR* subkey, const WCHAR* value, const WCHAR* text) const {
    Key key;
    if (!Answer(CreateKeyHandle(root, remote, machine, subkey, KEY_ALL_ACCESS, key))) return false;
    // A null value name only ensures that the key exists.
    if (!value) return true;
    // The size counts the terminator: "ab" is stored as 6 bytes. Null text stores an empty REG_SZ
    // of 0 bytes.
    DWORD bytes = text ? static_cast<DWORD>((crt::wcslen(text) + 1) * sizeof(WCHAR)) : 0;
    return Answer(RegSetValueExW(key.handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes));
}

bool TRegistry::ReadDword(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD& out) const {
    BaseKey base(root, remote, machine);
    if (!base.Get()) return Answer(base.Error());
    ValueBytes read;
    const LONG err = read.Get(base.Get(), subkey, value, RRF_RT_REG_DWORD);
    // The value exists: true, but out changes only for a dword.
    if (err == ERROR_UNSUPPORTED_TYPE) return !Answer(err);
    if (!Answer(err)) return false;
    // A result that is not 4 bytes is treated like another type: true, out unchanged, lastError
    // ERROR_UNSUPPORTED_TYPE.
    if (read.bytes != sizeof(DWORD)) return !Answer(ERROR_UNSUPPORTED_TYPE);
    std::memcpy(&out, read.data, sizeof(DWORD));
    return true;
}

bool TRegistry::WriteDword(DWORD root, const WCHAR* subkey, const WCHAR* value, DWORD data) const {
    Key key;
    if (!Answer(CreateKeyHandle(root, remote, machine, subkey, KEY_ALL_ACCESS, key))) return false;
    return Answer(
        RegSetValueExW(key.handle, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data)));
}

bool TRegistry::ReadBool(DWORD root, const WCHAR* subkey, const WCHAR* value, bool& out) const {
    DWORD data = 0;
    if (!ReadDword(root, subkey, value, data)) return false;
    // ReadDword also answers true for a value of another type without reading it, so lastError
    // decides whether out changes.
    if (lastError == ERROR_SUCCESS) out = data != 0;
    return true;
}

bool TRegistry::WriteBool(DWORD root, const WCHAR* subkey, const WCHAR* value, bool data) const {
    // Stored as a dword holding 1 or 0, so ReadBool reads any non-zero dword as true.
    return WriteDword(root, subkey, value, data ? 1 : 0);
}

bool TRegistry::ReadBinary(DWORD root, const WCHAR* subkey, const WCHAR* value, void* buffer,
                           DWORD& size) const {
    BaseKey base(root, remote, machine);
    // size is an in-out parameter: on entry it is the buffer's capacity, on success the number of
    // bytes copied. Errors set it to 0.
    if (!base.Get()) {
        size = 0;
        return Answer(base.Error());
    }
    ValueBytes read;
    const LONG err = read.Get(base.Get(), subkey, value, RRF_RT_REG_BINARY);
    // A value of another type or size never reaches the caller's buffer; it exists all the same, so the
    // answer is true with nothing read.
    if (err == ERROR_UNSUPPORTED_TYPE) return !Answer(err);
    if (!Answer(err)) {
        size = 0;
        return false;
    }
    // A value larger than the buffer answers true with lastError ERROR_MORE_DATA, leaving the
    // buffer and size unchanged. For example, size 16 with a 20-byte value copies nothing.
    if (read.bytes > size) return !Answer(ERROR_MORE_DATA);
    if (read.bytes) std::memcpy(buffer, read.data, read.bytes);
    size = read.bytes;
    return true;
}

bool TRegistry::WriteBinary(DWORD root, const WCHAR* subkey, const WCHAR* value, const void* data,
                            DWORD size) const {
    Key key;
    if (!Answer(CreateKeyHandle(root, remote, machine, subkey, KEY_WRITE, key))) return false;
    // A null or empty value name only ensures that the key exists.
    if (!value || !*value) return true;
    // Null data deletes the value instead of writing one.
    if (!data) return Answer(RegDeleteValueW(key.handle, value));
    return Answer(RegSetValueExW(key.handle, value, 0, REG_BINARY, static_cast<const BYTE*>(data), size));
}

bool TRegistry::WriteValues(DWORD root, const WCHAR* subkey, const registry::ValueWrite* values,
                            size_t count) const {
    Key key;
    if (!Answer(CreateKeyHandle(root, remote, machine, subkey, KEY_ALL_ACCESS, key))) return false;
    // Every write in the batch goes through the one key handle opened here.
    return Answer(registry::SetValues(key.handle, values, count));
}

bool TRegistry::ReadAhead(DWORD root, const WCHAR* subkey) const {
    BaseKey base(root, remote, machine);
    if (!base.Get()) return Answer(base.Error());
    return Answer(registry::ReadAhead(base.Get(), subkey));
}

bool TRegistry::ReadSubtree(DWORD root, const WCHAR* subkey, registry::Subtree& out,
                            registry::SubtreeReach reach) const {
    BaseKey base(root, remote, machine);
    if (!base.Get()) {
        // With no base key, out is cleared so it never holds an earlier result next to a failure.
        out.Clear();
        return Answer(base.Error());
    }
    return Answer(registry::ReadSubtree(base.Get(), subkey, &out, reach));
}

bool TRegistry::GetString(const WCHAR* subkey, const WCHAR* value, TStringEx& out) const {
    // The short forms use the root given at construction; the sub-key path and value name are
    // passed through unchanged.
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
