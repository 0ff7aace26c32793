// TAppCommandFactory: builds application commands by kind, reads and writes their marshalled form,
// copies and releases them. Stateless (a table of kinds): any thread.
//
// Marshalled command: the stamp 0x0002014F as 4 raw bytes, the kind as one element of tag 3, then the
// body (Stream with flags 0). Inside a memory stream these bytes follow its 8-byte header.
#pragma once

#include <cstdint>
#include <memory>

#include "appconn/records/app_command.h"
#include "platform/base/types.h"

class TMemoryStream;
class TTypedStream;

class TAppCommandFactory {
public:
    // A default command of the class of that kind; any kind above 14 gives a TAppCommand (kind 0, code 0).
    static std::unique_ptr<TAppCommand> CreateCommand(uint32_t kind);

    static void WriteCommand(const TAppCommand& command, TMemoryStream& bytes);
    static void WriteCommandToTypedStream(const TAppCommand& command, TTypedStream& stream);

    // Reads a marshalled command; null when the stamp is wrong (4 bytes consumed). An unknown kind reads
    // as a TAppCommand holding the base part; the rest of the message stays unread. A malformed body
    // throws the typed stream's exception; nothing that was built survives.
    static std::unique_ptr<TAppCommand> ReadCommand(TMemoryStream& bytes);
    static std::unique_ptr<TAppCommand> ReadCommandFromTypedStream(TTypedStream& stream);

    // A command of the source's kind holding the source's fields.
    static std::unique_ptr<TAppCommand> CloneCommand(const TAppCommand& source);

    // Destroys the command when there is one and empties the pointer; true.
    static bool ReleaseCommand(std::unique_ptr<TAppCommand>& command);

    // A new command of kind 0.
    static std::unique_ptr<TAppCommand> NewCommand(uint8_t code);
    static std::unique_ptr<TAppCommand> NewCommand(const GUID& guid, uint8_t code, int32_t param1,
                                                   int32_t param2);
};
