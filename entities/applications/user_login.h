// TUserLogin (class id 66): what an application hands over when it connects as a user: a user name and
// the hash of a password (password_hash.h). The password text is kept in memory only and never travels.
// An empty record (no name, hash 0) stands for a plain connection. One thread at a time.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/streamable.h"
#include "core/string_ex.h"

class TUserLogin : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassUserLogin;

    TUserLogin() : TStreamable(kClassId) {}
    TUserLogin(const TUserLogin& other) = default;
    TUserLogin& operator=(const TUserLogin& other) = default;
    ~TUserLogin() override = default;

    // The user name (tag 15) and the hash (tag 3); the password text never. Flags unused; true.
    // Malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    const TStringEx& GetUserName() const { return UserName; }
    void SetUserName(const WCHAR* name) { UserName = name; }
    uint32_t GetPasswordHash() const { return PasswordHash; }
    void SetPasswordHash(uint32_t hash) { PasswordHash = hash; }
    // Keeps the text and stores its hash (a null text hashes as the empty one).
    void SetPassword(const WCHAR* text);
    const TStringEx& GetPassword() const { return Password; }

private:
    TStringEx UserName;
    uint32_t PasswordHash = 0;
    TStringEx Password;
};
