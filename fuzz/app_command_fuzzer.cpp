// Reads arbitrary bytes the ways the application connection reads what a directory sends: as a marshalled
// application command (command factory), as a marshalled object (object factory, this layer's classes
// registered), and as each stamped archive query record. Readers may only fail with TVexaException.
// Whatever reads back must write, read and write again to the same bytes; a command's clone writes the
// same bytes as the command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "appconn/records/app_command_factory.h"
#include "appconn/records/appconn_classes.h"
#include "appconn/records/command_info_record.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "core/vexa_exception.h"
#include "fuzz/stream_images.h"

namespace {

using fuzz::SameImage;
using fuzz::StreamOf;

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckCommand(const TAppCommand& command) {
    TMemoryStream first(512);
    TAppCommandFactory::WriteCommand(command, first);
    TMemoryStream copy(first.GetData(), first.GetSize());
    std::unique_ptr<TAppCommand> again = TAppCommandFactory::ReadCommand(copy);
    Check(again && copy.GetReadPosition() == copy.GetSize());
    TMemoryStream second(512);
    TAppCommandFactory::WriteCommand(*again, second);
    Check(SameImage(first, second));
    std::unique_ptr<TAppCommand> clone = TAppCommandFactory::CloneCommand(command);
    TMemoryStream cloned(512);
    TAppCommandFactory::WriteCommand(*clone, cloned);
    Check(SameImage(first, cloned));
}

// The stamped form of a record argument: the stamp, then the record's body.
template <class Record>
void Write(Record& record, TMemoryStream& bytes) {
    TTypedStream stream(bytes);
    WriteObjectStamp(stream);
    record.Stream(stream, true, 0);
}

template <class Record>
void ReadStampedRecord(const uint8_t* data, size_t size) {
    auto bytes = StreamOf(data, size);
    TTypedStream stream(*bytes);
    Record record;
    try {
        if (!ReadObjectStamp(stream)) return;
        record.Stream(stream, false, 0);
    } catch (const TVexaException&) {
        return;
    }
    TMemoryStream first(512);
    Write(record, first);
    TMemoryStream copy(first.GetData(), first.GetSize());
    TTypedStream reader(copy);
    Record again;
    Check(ReadObjectStamp(reader));
    again.Stream(reader, false, 0);
    Check(copy.GetReadPosition() == copy.GetSize());
    TMemoryStream second(512);
    Write(again, second);
    Check(SameImage(first, second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterApplicationConnectionClasses(), true);
    (void)registered;
    if (size > (1u << 20)) return 0;

    auto bytes = StreamOf(data, size);
    try {
        if (std::unique_ptr<TAppCommand> command = TAppCommandFactory::ReadCommand(*bytes))
            CheckCommand(*command);
    } catch (const TVexaException&) {
    }

    auto again = StreamOf(data, size);
    try {
        if (std::unique_ptr<TStreamable> object = TObjectFactory::ReadObject(*again))
            fuzz::CheckRewriteIsStable(*object, 0);
    } catch (const TVexaException&) {
    }

    ReadStampedRecord<TEventQuery>(data, size);
    ReadStampedRecord<TSequenceQuery>(data, size);
    ReadStampedRecord<TMotionQuery>(data, size);
    ReadStampedRecord<TCommandInfoRecord>(data, size);
    return 0;
}
