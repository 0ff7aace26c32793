// TAdoError: one error of a connection's Errors collection (TAdoConnection::GetError binds it).
#pragma once

#include <optional>

#include "platform/ado/session.h"
#include "platform/base/types.h"

class TAdoError {
public:
    TAdoError() = default;
    virtual ~TAdoError() = default;

    void Bind(ado::Error error) { bound = std::move(error); }

    // The error's HRESULT; 0 when nothing is bound.
    HRESULT GetNumber() const { return bound ? bound->number : 0; }
    // At most 256 characters of the description, terminated; empty when nothing is bound.
    const WCHAR* GetDescription();

private:
    std::optional<ado::Error> bound;
    WCHAR description[257] = {};
};
