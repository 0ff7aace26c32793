/*
 * Maps a kind number to its class through a table indexed by kind, and marshals a command as the
 * stamp, the kind element, then the command's own Stream body. Reading first builds the command
 * for the kind just read and then lets it stream its body, so the kind has to come before the
 * body. Cloning builds a default command of the source's kind and copies into it with Assign.
 */
#include "appconn/records/app_command_factory.h"

#include <iterator>

#include "appconn/records/app_command_kinds.h"
#include "appconn/records/record_elements.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"

namespace {

template <class Command>
std::unique_ptr<TAppCommand> Create() {
    return std::make_unique<Command>();
}

using Creator = std::unique_ptr<TAppCommand> (*)();

// One row per kind, in kind order.
constexpr Creator kKinds[] = {
    &Create<TAppCommand>,         &Create<TGuidByteCommand>,   &Create<TShortGuidsCommand>,
    &Create<TInfoRecordCommand>,  &Create<TValuesGuidCommand>, &Create<TFourDwordCommand>,
    &Create<TPlainCommand6>,      &Create<TPlainCommand7>,     &Create<TIntCommand>,
    &Create<TGuidIntCommand>,     &Create<TDwordCommand>,      &Create<TDwordGuidsCommand>,
    &Create<TEventActionCommand>, &Create<TDwordGuidCommand>,  &Create<TGuidListCommand>,
};

}  // namespace

std::unique_ptr<TAppCommand> TAppCommandFactory::CreateCommand(uint32_t kind) {
    // Kinds past the table, from 15 up to 0xFFFFFFFF, fall back to kind 0 instead of failing, so a
    // message of such a kind yields only its base part when read.
    return kind < std::size(kKinds) ? kKinds[kind]() : std::make_unique<TAppCommand>();
}

void TAppCommandFactory::WriteCommand(const TAppCommand& command, TMemoryStream& bytes) {
    TTypedStream stream(bytes);
    WriteCommandToTypedStream(command, stream);
}

void TAppCommandFactory::WriteCommandToTypedStream(const TAppCommand& command, TTypedStream& stream) {
    WriteObjectStamp(stream);
    uint32_t kind = command.GetKind();
    // GetKind returns a value, so the kind is copied into a local before it goes to StreamTag3.
    StreamTag3(stream, kind, true);
    // Writing never changes the command.
    const_cast<TAppCommand&>(command).Stream(stream, true, 0);
}

std::unique_ptr<TAppCommand> TAppCommandFactory::ReadCommand(TMemoryStream& bytes) {
    TTypedStream stream(bytes);
    return ReadCommandFromTypedStream(stream);
}

std::unique_ptr<TAppCommand> TAppCommandFactory::ReadCommandFromTypedStream(TTypedStream& stream) {
    if (!ReadObjectStamp(stream)) return nullptr;
    uint32_t kind = 0;
    StreamTag3(stream, kind, false);
    std::unique_ptr<TAppCommand> command = CreateCommand(kind);
    command->Stream(stream, false, 0);
    return command;
}

std::unique_ptr<TAppCommand> TAppCommandFactory::CloneCommand(const TAppCommand& source) {
    std::unique_ptr<TAppCommand> copy = CreateCommand(source.GetKind());
    // The copy has the source's kind, so the CastTo inside Assign succeeds and the kind's own
    // fields are copied along with the base ones.
    copy->Assign(source);
    return copy;
}

bool TAppCommandFactory::ReleaseCommand(std::unique_ptr<TAppCommand>& command) {
    command.reset();
    return true;
}

std::unique_ptr<TAppCommand> TAppCommandFactory::NewCommand(uint8_t code) {
    return std::make_unique<TAppCommand>(code);
}

std::unique_ptr<TAppCommand> TAppCommandFactory::NewCommand(const GUID& guid, uint8_t code, int32_t param1,
                                                            int32_t param2) {
    return std::make_unique<TAppCommand>(guid, code, param1, param2);
}
