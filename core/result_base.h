// TResultBase: the root of results and error objects, which the result factory creates, streams, clones
// and releases by type id (0 for TResult; the error objects have their own).
#pragma once

#include <cstdint>

class TTypedStream;

class TResultBase {
public:
    explicit TResultBase(uint32_t id) : typeId(id) {}
    TResultBase(const TResultBase&) = default;
    TResultBase& operator=(const TResultBase&) = delete;
    virtual ~TResultBase() = default;

    virtual uint32_t GetTypeId() const { return typeId; }
    // The object's fields as typed elements, written when bWrite is true, read otherwise.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) = 0;

private:
    uint32_t typeId;
};
