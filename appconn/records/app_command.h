// Application commands: small typed messages that the directory and an application send each other.
// Every command has a kind (0 to 14) that selects its class and the layout of its body, and a one-byte
// code; what a command means is the business of the applications. TAppCommand is the base of every kind
// and itself the command of kind 0; the other kinds are in app_command_kinds.h, and the factory that
// builds, reads, writes and copies them in app_command_factory.h.
//
// Body (Stream, both directions): Code (tag 1), Guid (tag 8), Param1 (tag 3), Param2 (tag 3), then the
// kind's own part. A command's kind belongs to its class: no operation changes it. Commands are plain
// values, owned by whoever holds them; one thread at a time.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

class TTypedStream;

class TCommandRoot {
public:
    TCommandRoot(const TCommandRoot&) = default;
    virtual ~TCommandRoot() = default;

    virtual uint32_t GetKind() const { return Kind; }
    // Writes (bWrite true) or reads the body. A read that meets malformed input throws the typed
    // stream's exception; the command is then in a valid but unspecified state.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) = 0;

protected:
    explicit TCommandRoot(uint32_t kind) : Kind(kind) {}
    TCommandRoot& operator=(const TCommandRoot&) { return *this; }

private:
    uint32_t Kind;
};

class TAppCommand : public TCommandRoot {
public:
    static constexpr uint32_t kKind = 0;

    explicit TAppCommand(uint8_t code = 0) : TCommandRoot(kKind), Code(code) {}
    TAppCommand(const GUID& guid, uint8_t code, int32_t param1, int32_t param2)
        : TCommandRoot(kKind), Code(code), Guid(guid), Param1(param1), Param2(param2) {}
    TAppCommand(const TAppCommand&) = default;
    ~TAppCommand() override = default;

    // The base part of the body; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // out = this and true when the object is of the class of that kind (every class answers its own kind
    // and kind 0); otherwise out = null and false.
    virtual bool CastTo(uint32_t kind, TAppCommand** out);
    virtual void SetCode(uint8_t code) { Code = code; }
    // Unless other is this command: the base fields; then, when other is of this object's kind, the
    // kind's own fields.
    virtual void Assign(const TAppCommand& other);
    virtual bool IsCode(uint8_t code) const { return Code == code; }
    virtual bool IsNotCode(uint8_t code) const { return Code != code; }

    bool CastTo(uint32_t kind, const TAppCommand** out) const;

    uint8_t Code;
    GUID Guid = GUID_NULL;
    int32_t Param1 = 0;
    int32_t Param2 = 0;

protected:
    TAppCommand(uint32_t kind, uint8_t code) : TCommandRoot(kind), Code(code) {}
    TAppCommand& operator=(const TAppCommand&) = default;
};

// The frame of every kind above 0: its kind and default code, CastTo, and Stream and Assign as the base
// part followed by the kind's own (Self::StreamOwn, Self::AssignOwn).
template <class Self, uint32_t KindValue, uint8_t CodeValue>
class TAppCommandKind : public TAppCommand {
public:
    static constexpr uint32_t kKind = KindValue;
    static constexpr uint8_t kCode = CodeValue;
    using TAppCommand::CastTo;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override {
        TAppCommand::Stream(stream, bWrite, flags);
        static_cast<Self&>(*this).StreamOwn(stream, bWrite);
        return true;
    }
    bool CastTo(uint32_t kind, TAppCommand** out) override {
        if (kind != kKind) return TAppCommand::CastTo(kind, out);
        *out = this;
        return true;
    }
    void Assign(const TAppCommand& other) override {
        if (&other == this) return;
        TAppCommand::Assign(other);
        const TAppCommand* same = nullptr;
        if (other.CastTo(kKind, &same)) static_cast<Self&>(*this).AssignOwn(static_cast<const Self&>(*same));
    }

protected:
    TAppCommandKind() : TAppCommand(KindValue, CodeValue) {}
    TAppCommandKind(const TAppCommandKind&) = default;
    TAppCommandKind& operator=(const TAppCommandKind&) = default;
};
