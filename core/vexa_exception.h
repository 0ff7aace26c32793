// TVexaException: what the typed stream reader throws when an element cannot be read. It holds its own
// clone of a result (normally HRESULT 0x8004000C).
//
// Thrown and caught by value: `catch (const TVexaException& e)`. The exception owns its result, so no
// catcher has anything to delete.
#pragma once

class TResultBase;
class TStringEx;

class TVexaException {
public:
    explicit TVexaException(const TResultBase& result);
    TVexaException(const TVexaException& other);
    virtual ~TVexaException();

    // The held result; null only when the result could not be cloned.
    virtual const TResultBase* GetResult() const;
    // The held result's description; false when no result is held or it has no description.
    virtual bool GetDescription(TStringEx& out) const;
    virtual TVexaException& operator=(const TVexaException& other);

private:
    TResultBase* result = nullptr;
};
