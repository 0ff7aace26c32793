/*
 * Streams a login as its name and then its password hash, and keeps the typed password beside the
 * hash computed from it.
 */
#include "entities/applications/user_login.h"

#include "core/stream_field.h"
#include "entities/applications/password_hash.h"

bool TUserLogin::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, UserName, bWrite, 0);
    StreamField(stream, PasswordHash, bWrite, 0);
    return true;
}

void TUserLogin::SetPassword(const WCHAR* text) {
    Password = text;
    PasswordHash = ::PasswordHash(text);
}
