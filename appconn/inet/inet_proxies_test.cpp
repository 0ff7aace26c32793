// The INet proxies through the capturing seam: for each of the 28 methods, the invoke class, the method ID
// and the argument block, built here element by element from the protocol's rules; then what the results
// say without a connection, with a refused send, and for the answers GetEntity may get.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "appconn/inet/inet_archiver_proxy.h"
#include "appconn/inet/inet_capture_testing.h"
#include "appconn/inet/inet_method_ids.h"
#include "appconn/inet/inet_player_proxy.h"
#include "appconn/records/app_command_factory.h"
#include "appconn/records/appconn_classes.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/entity_list.h"
#include "core/result.h"
#include "core/streamable_test_support.h"
#include "entities/applications/user_login.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"
#include "platform/winsock/wsa_error.h"

namespace {

using streamable_test::Bytes;
using streamable_test::GuidBytes;
using streamable_test::Hex;
using streamable_test::Join;
using streamable_test::kGuidA;
using streamable_test::kGuidB;
using streamable_test::kGuidC;

// The elements of an argument block, each from the protocol's own description.
Bytes Stamp() {
    // Every stamped element opens with these four bytes; Stamped and Factory both start with them,
    // so a change to the stamp changes every expected block that uses them.
    return Hex("4F 01 02 00");
}
// A GUID element is 17 bytes: tag 0x08, then the GUID's 16 bytes as GuidBytes lays them out.
Bytes Guid(const GUID& guid) {
    return Join({{0x08}, GuidBytes(guid)});
}
// Tag 0x06, then the value low byte first: Dword(21) is 06 15 00 00 00, and 0xFFFFFFFE gives 06 FE
// FF FF FF.
Bytes Dword(uint32_t value) {
    return {0x06, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}
// Tag 0x0C and one byte: 01 for true, 00 for false.
Bytes Bool(bool value) {
    return {0x0C, static_cast<uint8_t>(value ? 1 : 0)};
}
template <class Object>
Bytes Body(const Object& object, uint32_t flags = 0) {
    // The object streams itself into a scratch memory stream with the given timestamps flag;
    // Stream is non-const, hence the const_cast, and PayloadOf yields the element bytes that Block
    // later frames.
    TMemoryStream bytes(512);
    TTypedStream stream(bytes);
    (void)const_cast<Object&>(object).Stream(stream, true, flags);
    return streamable_test::PayloadOf(bytes);
}
template <class Object>
Bytes Stamped(const Object& object) {
    return Join({Stamp(), Body(object)});
}
// The factory form: stamp, class id or kind as tag 3, body.
template <class Object>
Bytes Factory(uint32_t classId, const Object& object, uint32_t flags = 0) {
    // Only the low 16 bits of classId are written after tag 0x03; the next two bytes are always
    // zero.
    return Join({Stamp(),
                 {0x03, static_cast<uint8_t>(classId), static_cast<uint8_t>(classId >> 8), 0, 0},
                 Body(object, flags)});
}
// The block: the memory stream's header (total length, tag 0) and the elements.
Bytes Block(std::initializer_list<Bytes> elements) {
    const Bytes payload = Join(elements);
    // The length counts the 8-byte header too. Method108's payload is one 17-byte GUID element, so
    // total is 25 (0x19), written low byte first and followed by four zero bytes.
    const uint32_t total = static_cast<uint32_t>(payload.size()) + 8;
    return Join({{static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                  static_cast<uint8_t>(total >> 16), static_cast<uint8_t>(total >> 24), 0, 0, 0, 0},
                 payload});
}

// The arguments of the 28 calls.
struct Arguments {
    TEntity entity{kGuidC, 13};
    TEntityList list;
    TConnectionInfo connection;
    TUserLogin login;
    TResult probe{2, GUID_NULL};
    TResult outcome{3, kGuidB};
    // The command comes from the factory, and its GetKind value is what SendCommand's expected
    // block puts in the tag-3 slot.
    std::unique_ptr<TAppCommand> command = TAppCommandFactory::NewCommand(kGuidA, 5, 7, -8);
    TEventQuery eventQuery;
    TMotionQuery motionQuery;
    TSequenceQuery sequenceQuery;
    TVideoSequence sequence;
    TStreamCommand streamCommand;
    TEventActionRecordList events{1, 2};
    TVideoSequenceList sequences{3, 4, kGuidA};

    Arguments() {
        // Called in every Arguments, before any method case streams these objects.
        RegisterApplicationConnectionClasses();
        entity.SetName(u"camera");
        (void)list.Add(entity);
        connection.IpAddress = 0x7F000001;
        connection.Port = 7001;
        login.SetUserName(u"operator");
        login.SetPasswordHash(0x1234);
        eventQuery.W5 = 55;
        motionQuery.M3 = 33;
        sequenceQuery.A1 = 11;
        sequence.Value = 9;
        streamCommand.Kind = 4;
        // One record and one sequence, so each stamped list streams at least one element.
        events.Append(std::make_unique<TEventActionRecord>(17, kGuidB, 3, u"note"));
        sequences.Append(std::make_unique<TVideoSequence>(sequence));
    }
};

// player and archiver take the link of directory, which is declared first and so constructed
// first; moving directory below them would hand them a link not yet built.
struct Proxies {
    inet_testing::CapturedDirectory directory;
    INetPlayerProxy player{directory.Link()};
    INetArchiverProxy archiver{directory.Link()};

    // Passing nullptr gives proxies with no proxy stub, which the no-connection test relies on.
    explicit Proxies(TObjectProxyStub* proxyStub) : directory(proxyStub) {}
};

// One row per protocol method: call runs it against fresh proxies, block rebuilds the bytes it
// must send from the same Arguments, and invokeClass is 0 for posts and 2 for GetEntity's
// synchronous call.
struct MethodCase {
    const char* name;
    WORD id;
    DWORD invokeClass;
    std::function<TResult*(Proxies&, Arguments&)> call;
    std::function<Bytes(Arguments&)> block;
};

std::vector<MethodCase> AllMethods() {
    using namespace inet_method;
    constexpr DWORD kPost = 0;
    constexpr DWORD kSync = 2;
    const GUID& app = kGuidA;
    return {
        {"Method105", kMethod105, kPost,
         [&](Proxies& p, Arguments& a) { return p.directory.Method105(app, a.list); },
         [&](Arguments& a) {
             return Block({Body(a.list, 0), Guid(app)});
         }},  // no stamp before the list
        {"Method106", kMethod106, kPost,
         [&](Proxies& p, Arguments& a) { return p.directory.Method106(app, a.connection); },
         [&](Arguments& a) {
             return Block({Stamped(a.connection), Guid(app)});
         }},
        {"Login", kLogin, kPost, [&](Proxies& p, Arguments& a) { return p.directory.Login(app, a.login); },
         [&](Arguments& a) {
             return Block({Stamped(a.login), Guid(app)});
         }},
        {"Method108", kMethod108, kPost, [&](Proxies& p, Arguments&) { return p.directory.Method108(app); },
         [&](Arguments&) { return Block({Guid(app)}); }},
        {"Method109", kMethod109, kPost,
         [&](Proxies& p, Arguments& a) { return p.directory.Method109(app, a.connection); },
         [&](Arguments& a) {
             return Block({Stamped(a.connection), Guid(app)});
         }},
        {"Method10A", kMethod10A, kPost,
         [&](Proxies& p, Arguments& a) { return p.directory.Method10A(app, a.connection); },
         [&](Arguments& a) {
             return Block({Stamped(a.connection), Guid(app)});
         }},
        {"TestConnection", kTestConnection, kPost,
         [&](Proxies& p, Arguments& a) { return p.directory.TestConnection(app, a.probe); },
         [&](Arguments& a) {
             // The probe travels in factory form with TResult's type id and flags 0.
             return Block({Factory(TResult::kTypeId, a.probe), Guid(app)});
         }},
        {"SendCommand", kSendCommand, kPost,
         [&](Proxies& p, Arguments& a) { return p.directory.SendCommand(app, *a.command); },
         [&](Arguments& a) {
             // The command's own kind fills the tag-3 slot, not a fixed type id.
             return Block({Factory(a.command->GetKind(), *a.command), Guid(app)});
         }},
        {"GetEntity", kGetEntity, kSync,
         [&](Proxies& p, Arguments& a) { return p.directory.GetEntity(app, kGuidB, a.entity); },
         [&](Arguments& a) {
             // GetEntity's request holds the out entity itself (flags 0), then the wanted GUID,
             // then the application GUID.
             return Block({Factory(a.entity.GetClassId(), a.entity, 0), Guid(kGuidB), Guid(app)});
         }},
        {"UpdateApplication", kUpdateApplication, kPost,
         [&](Proxies& p, Arguments& a) { return p.directory.UpdateApplication(app, a.entity); },
         [&](Arguments& a) {
             return Block({Factory(a.entity.GetClassId(), a.entity, 0), Guid(app)});
         }},
        {"PushNewEntity", kPushNewEntity, kPost,
         [&](Proxies& p, Arguments& a) { return p.directory.PushNewEntity(app, a.entity, 1); },
         [&](Arguments& a) {
             // PushNewEntity passes its flag 1 straight through, so its block equals PushEntity's;
             // only the method id differs.
             return Block({Factory(a.entity.GetClassId(), a.entity, 1), Guid(app)});
         }},
        {"Method110", kMethod110, kPost,
         [&](Proxies& p, Arguments&) { return p.directory.Method110(app, kGuidB); },
         [&](Arguments&) {
             return Block({Guid(kGuidB), Guid(app)});
         }},
        {"Method111", kMethod111, kPost,
         [&](Proxies& p, Arguments&) { return p.directory.Method111(app, kGuidB, kGuidC); },
         [&](Arguments&) {
             return Block({Guid(kGuidC), Guid(kGuidB), Guid(app)});
         }},  // C, B, then A
        {"Method112", kMethod112, kPost,
         [&](Proxies& p, Arguments&) { return p.directory.Method112(app, kGuidB, kGuidC); },
         [&](Arguments&) {
             return Block({Guid(kGuidC), Guid(kGuidB), Guid(app)});
         }},
        {"PushEntity", kPushEntity, kPost,
         [&](Proxies& p, Arguments& a) { return p.directory.PushEntity(app, a.entity); },
         [&](Arguments& a) {
             // PushEntity always writes the timestamps flag as 1.
             return Block({Factory(a.entity.GetClassId(), a.entity, 1), Guid(app)});
         }},

        {"QueryEventResult", kQueryEventResult, kPost,
         [&](Proxies& p, Arguments& a) { return p.player.QueryEventResult(kGuidA, kGuidB, &a.events, 21); },
         [&](Arguments& a) {
             // Player blocks run in call order, GUIDs first, the reverse of the directory methods'
             // layout.
             return Block({Guid(kGuidA), Guid(kGuidB), Stamped(a.events), Dword(21)});
         }},
        {"OpenSequenceResult", kOpenSequenceResult, kPost,
         [&](Proxies& p, Arguments& a) {
             return p.player.OpenSequenceResult(kGuidA, kGuidB, 22, &a.outcome, a.connection);
         },
         [&](Arguments& a) {
             // The result object in factory form sits between the u32 and the stamped connection
             // record.
             return Block({Guid(kGuidA), Guid(kGuidB), Dword(22), Factory(TResult::kTypeId, a.outcome),
                           Stamped(a.connection)});
         }},
        {"QuerySequenceResult", kQuerySequenceResult, kPost,
         [&](Proxies& p, Arguments& a) {
             return p.player.QuerySequenceResult(kGuidA, kGuidB, &a.sequences, 23);
         },
         [&](Arguments& a) {
             return Block({Guid(kGuidA), Guid(kGuidB), Stamped(a.sequences), Dword(23)});
         }},
        {"SequenceCompleted", kSequenceCompleted, kPost,
         [&](Proxies& p, Arguments& a) { return p.player.SequenceCompleted(kGuidA, kGuidB, 24, &a.outcome); },
         [&](Arguments& a) {
             return Block({Guid(kGuidA), Guid(kGuidB), Dword(24), Factory(TResult::kTypeId, a.outcome)});
         }},
        {"ExportSequenceResult", kExportSequenceResult, kPost,
         [&](Proxies& p, Arguments& a) {
             return p.player.ExportSequenceResult(kGuidA, kGuidB, 25, &a.outcome, a.connection);
         },
         [&](Arguments& a) {
             return Block({Guid(kGuidA), Guid(kGuidB), Dword(25), Factory(TResult::kTypeId, a.outcome),
                           Stamped(a.connection)});
         }},
        {"ExportSequenceCompleted", kExportSequenceCompleted, kPost,
         [&](Proxies& p, Arguments& a) {
             return p.player.ExportSequenceCompleted(kGuidA, kGuidB, 0xFFFFFFFE, &a.outcome);
         },
         [&](Arguments& a) {
             // 0xFFFFFFFE sets all four value bytes, so a dropped or reordered byte would show.
             return Block(
                 {Guid(kGuidA), Guid(kGuidB), Dword(0xFFFFFFFE), Factory(TResult::kTypeId, a.outcome)});
         }},

        {"QueryEvent", kQueryEvent, kPost,
         [&](Proxies& p, Arguments& a) { return p.archiver.QueryEvent(kGuidB, a.eventQuery); },
         [&](Arguments& a) {
             // Archiver blocks also keep call order: the GUID first, then the stamped query.
             return Block({Guid(kGuidB), Stamped(a.eventQuery)});
         }},
        {"QueryMotion", kQueryMotion, kPost,
         [&](Proxies& p, Arguments& a) { return p.archiver.QueryMotion(kGuidB, a.motionQuery); },
         [&](Arguments& a) {
             return Block({Guid(kGuidB), Stamped(a.motionQuery)});
         }},
        {"QuerySequence", kQuerySequence, kPost,
         [&](Proxies& p, Arguments& a) { return p.archiver.QuerySequence(kGuidB, a.sequenceQuery); },
         [&](Arguments& a) {
             return Block({Guid(kGuidB), Stamped(a.sequenceQuery)});
         }},
        {"ExportSequence", kExportSequence, kPost,
         [&](Proxies& p, Arguments& a) {
             return p.archiver.ExportSequence(kGuidB, 31, a.sequence, true, false, a.connection);
         },
         [&](Arguments& a) {
             // ExportSequence carries two Bool elements, true before false, so swapped flags would
             // show.
             return Block({Guid(kGuidB), Dword(31), Stamped(a.sequence), Bool(true), Bool(false),
                           Stamped(a.connection)});
         }},
        {"OpenSequence", kOpenSequence, kPost,
         [&](Proxies& p, Arguments& a) {
             return p.archiver.OpenSequence(kGuidB, 32, a.sequence, true, a.connection);
         },
         [&](Arguments& a) {
             // OpenSequence is laid out like ExportSequence with a single Bool.
             return Block({Guid(kGuidB), Dword(32), Stamped(a.sequence), Bool(true), Stamped(a.connection)});
         }},
        {"StreamCommand", kStreamCommand, kPost,
         [&](Proxies& p, Arguments& a) { return p.archiver.StreamCommand(kGuidB, kGuidC, a.streamCommand); },
         [&](Arguments& a) {
             return Block({Guid(kGuidB), Guid(kGuidC), Stamped(a.streamCommand)});
         }},
        {"QueryMotion2", kQueryMotion2, kPost,
         [&](Proxies& p, Arguments& a) { return p.archiver.QueryMotion2(kGuidB, a.motionQuery); },
         [&](Arguments& a) {
             // QueryMotion2 writes the same block as QueryMotion; only the method id tells them
             // apart.
             return Block({Guid(kGuidB), Stamped(a.motionQuery)});
         }},
    };
}

// Each method runs against its own capture, proxies and arguments, so the invoke list holds that
// method's call alone.
TEST(INetProxies, EachMethodSendsItsIdClassAndArgumentBlock) {
    const std::vector<MethodCase> methods = AllMethods();
    // 28 is 15 directory, 6 player and 7 archiver methods.
    ASSERT_EQ(28u, methods.size());
    for (const MethodCase& method : methods) {
        SCOPED_TRACE(method.name);
        inet_testing::CapturedRpc rpc;
        Proxies proxies(rpc.proxyStub.get());
        Arguments arguments;
        // GetEntity's answer here is empty, which holds no entity.
        EXPECT_EQ(method.invokeClass == TObjectProxyStub::kSync ? 1u : 0u,
                  method.call(proxies, arguments)->GetCode());
        const std::vector<inet_testing::Invoke> invokes = rpc.service->Invokes();
        ASSERT_EQ(1u, invokes.size());
        EXPECT_EQ(method.invokeClass, invokes[0].invokeClass);
        EXPECT_EQ(method.id, invokes[0].methodId);
        // The whole block, header included, must match byte for byte, so a reordered element,
        // missing tag or wrong length word fails here.
        EXPECT_EQ(method.block(arguments), Bytes(invokes[0].block.begin(), invokes[0].block.end()));
    }
}

// 25 is 8 header bytes plus the 17-byte GUID element; the length word 19 00 00 00 says 25, and tag
// 08 opens the GUID.
TEST(INetProxies, Method108IsTwentyFiveBytesWithTheLengthWordSayingSo) {
    inet_testing::CapturedRpc rpc;
    Proxies proxies(rpc.proxyStub.get());
    (void)proxies.directory.Method108(kGuidA);
    const std::vector<BYTE> block = rpc.service->Invokes().at(0).block;
    ASSERT_EQ(25u, block.size());
    EXPECT_EQ(Hex("19 00 00 00 00 00 00 00 08"), Bytes(block.begin(), block.begin() + 9));
}

// Each method fails two ways here: with no proxy stub at all, and with a stub whose service
// refuses sends.
TEST(INetProxies, WithoutAConnectionOrWhenTheSendFailsNothingGoesAndTheCodeIsOne) {
    Arguments arguments;
    inet_testing::CapturedRpc refusing;
    refusing.service->sendsSucceed = false;
    for (const MethodCase& method : AllMethods()) {
        SCOPED_TRACE(method.name);
        // A fresh unconnected Proxies per method, while the refusing capture is shared, so its
        // invokes add up over the loop.
        Proxies unconnected(nullptr);
        EXPECT_EQ(1u, method.call(unconnected, arguments)->GetCode());
        Proxies refused(refusing.proxyStub.get());
        EXPECT_EQ(1u, method.call(refused, arguments)->GetCode());
    }
    // The refusing service records each attempt even though the send fails, so 28 means every
    // method reached the link exactly once; the unconnected proxies are not counted here.
    EXPECT_EQ(28u, refusing.service->Invokes().size());  // each tried once, none went
}

TEST(INetProxies, ANullListSendsNothingAndTheArchiverStartsUnsupported) {
    inet_testing::CapturedRpc rpc;
    Proxies proxies(rpc.proxyStub.get());
    // The archiver's result starts at code 6, where the player's starts at 0.
    EXPECT_EQ(6u, proxies.archiver.GetResult()->GetCode());
    EXPECT_EQ(1u, proxies.player.QueryEventResult(kGuidA, kGuidB, nullptr, 1)->GetCode());
    EXPECT_EQ(1u, proxies.player.QuerySequenceResult(kGuidA, kGuidB, nullptr, 1)->GetCode());
    // Neither null-list call reached the link.
    EXPECT_TRUE(rpc.service->Invokes().empty());
}

// GetEntity's answer: the directory's bytes, read only within what came; a failure says why.
TEST(INetProxies, GetEntityTakesOnlyACompleteEntityImage) {
    Arguments arguments;
    TEntity stored(kGuidB, 13);
    stored.SetName(u"from the directory");
    TMemoryStream image(128);
    // The good image is what TEntityFactory writes for the stored entity; the three broken answers
    // below are derived from it.
    TEntityFactory::WriteEntity(stored, image, 1);
    const Bytes good(image.GetData(), image.GetData() + image.GetSize());
    Bytes badStamp = good;
    // Byte 8 is the first after the 8-byte header, the stamp's first byte; inverting it spoils the
    // stamp.
    badStamp[8] ^= 0xFF;
    Bytes pastTheSize = good;
    // Only the length word's low byte changes, to one more than the image's size, so the header
    // claims a byte that never came.
    pastTheSize[0] = static_cast<uint8_t>(good.size() + 1);
    struct Case {
        const char* name;
        std::optional<std::vector<BYTE>> answer;
        bool sends;
        uint32_t code;
        HRESULT cause;
    };
    constexpr HRESULT kBad = TINetDirectoryProxy::kBadAnswer;
    const Case cases[] = {
        {"good image", std::vector<BYTE>(good.begin(), good.end()), true, 0, S_OK},
        // The directory answers a GUID it does not hold with nothing.
        {"empty answer", std::vector<BYTE>(), true, 1, TINetDirectoryProxy::kNotStored},
        {"bad stamp", std::vector<BYTE>(badStamp.begin(), badStamp.end()), true, 1, kBad},
        {"length past the size", std::vector<BYTE>(pastTheSize.begin(), pastTheSize.end()), true, 1, kBad},
        {"cut short", std::vector<BYTE>(good.begin(), good.end() - 3), true, 1, kBad},
        {"not sent", std::nullopt, false, 1, TINetDirectoryProxy::kNotAnswered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inet_testing::CapturedRpc rpc;
        // nullopt with a failed send models a call that never went; an empty vector is an answer
        // that came with no bytes.
        rpc.service->answer = c.answer;
        rpc.service->sendsSucceed = c.sends;
        Proxies proxies(rpc.proxyStub.get());
        // out starts named "asked", so the name check below tells whether GetEntity touched it;
        // only the good image may change it.
        TEntity out(kGuidB, 13);
        out.SetName(u"asked");
        const TResult* result = proxies.directory.GetEntity(kGuidA, kGuidB, out);
        EXPECT_EQ(c.code, result->GetCode());
        // The HRESULT tells the failures apart; on success it must be S_OK.
        EXPECT_EQ(c.cause, result->GetHResult());
        EXPECT_EQ(std::u16string(c.code == 0 ? u"from the directory" : u"asked"),
                  std::u16string(static_cast<const WCHAR*>(out.GetName())));
    }
}

// A thread's GetEntity given up by another thread ends at once, and that thread's later calls end before
// anything is sent.
TEST(INetProxies, AGetEntityGivenUpByAnotherThreadEndsAtOnce) {
    using namespace std::chrono_literals;
    inet_testing::CapturedRpc rpc;
    // With no answer GetEntity would wait the full 8000 ms, so ending within the 2 s below shows
    // that the give-up cut it short.
    rpc.service->answer = std::nullopt;  // the directory never answers
    Proxies proxies(rpc.proxyStub.get());
    std::promise<std::thread::id> started;
    std::promise<uint32_t> first, second;
    std::thread caller([&] {
        started.set_value(std::this_thread::get_id());
        TEntity out(kGuidB, 13);
        first.set_value(proxies.directory.GetEntity(kGuidA, kGuidB, out)->GetCode());
        second.set_value(proxies.directory.GetEntity(kGuidA, kGuidB, out)->GetCode());
    });
    // The thread's id arrives through the promise before its call starts, so AbandonCallsOf can
    // name it.
    const std::thread::id thread = started.get_future().get();
    // Waiting for the first invoke makes sure GetEntity is already in its wait when the give-up
    // comes.
    ASSERT_TRUE(rpc.service->WaitForInvokes(1, 5s));
    ASSERT_EQ(1u, rpc.service->Invokes().size());
    inet_calls::AbandonCallsOf(thread);
    std::future<uint32_t> ended = first.get_future();
    ASSERT_EQ(std::future_status::ready, ended.wait_for(2s)) << "the wait went on";
    EXPECT_EQ(1u, ended.get());
    // The second GetEntity, made while the thread is still given up, also ends at once with code
    // 1.
    std::future<uint32_t> next = second.get_future();
    ASSERT_EQ(std::future_status::ready, next.wait_for(2s));
    EXPECT_EQ(1u, next.get());
    caller.join();
    // Resumed only after the join, so both calls ran while the thread was given up.
    inet_calls::ResumeCallsOf(thread);
    EXPECT_EQ(1u, rpc.service->Invokes().size()) << "nothing sent while given up";
}

// A wait that is no call (the connect's wait for the connection test) is woken by its thread's give-up:
// once, and only for that thread; a watch made while its thread is given up is woken at once.
TEST(INetProxies, AGiveUpWakesTheWatchesOfItsThreadOnce) {
    const std::thread::id self = std::this_thread::get_id();
    int woken = 0;
    std::atomic<int> otherWoken{0};
    std::promise<void> watching, done;
    std::thread other([&] {
        const inet_calls::TGiveUpWatch watch([&] { ++otherWoken; });
        watching.set_value();
        done.get_future().wait();
    });
    watching.get_future().wait();
    {
        // This thread holds this watch and, later, the late one; the other thread's watch must
        // never fire.
        const inet_calls::TGiveUpWatch watch([&] { ++woken; });
        EXPECT_EQ(woken, 0);
        inet_calls::AbandonCallsOf(self);
        // A second give-up of the same thread wakes nothing more, so woken stays 1.
        inet_calls::AbandonCallsOf(self);
        EXPECT_EQ(woken, 1);
        // Adding 10 keeps each wake distinguishable: 11 means the first watch fired once and this
        // one fired at construction.
        const inet_calls::TGiveUpWatch late([&] { woken += 10; });
        EXPECT_EQ(woken, 11) << "made while given up";
    }
    // Both watches are gone after the scope; a watch made after the resume must not fire, so woken
    // stays 11 where 111 would show a wake.
    inet_calls::ResumeCallsOf(self);
    const inet_calls::TGiveUpWatch resumed([&] { woken += 100; });
    EXPECT_EQ(woken, 11);
    // The other thread's watch existed throughout and was never woken, since only this thread was
    // given up.
    EXPECT_EQ(otherWoken.load(), 0);
    done.set_value();
    other.join();
}

TEST(INetProxies, ALossReportedMeanwhileReachesTheResultOnTheCallersSide) {
    inet_testing::CapturedRpc rpc;
    Proxies proxies(rpc.proxyStub.get());
    // Connected to begin with, so the post goes and the code is 0.
    ASSERT_EQ(0u, proxies.directory.Method108(kGuidA)->GetCode());
    constexpr HRESULT kFirst = HRESULT_FROM_WIN32(WSAECONNRESET);
    proxies.directory.ReportLoss(kFirst);
    EXPECT_FALSE(proxies.directory.IsConnected());
    // GetResult takes the pending loss in: code 0x302 with the reported cause.
    EXPECT_EQ(0x302u, proxies.directory.GetResult()->GetCode());
    EXPECT_EQ(kFirst, proxies.directory.GetResult()->GetHResult()) << "the cause rides in the result";
    // Answer sets only the code, so the result now reads code 1 over the loss.
    EXPECT_EQ(1u, proxies.directory.Method108(kGuidA)->GetCode());  // not connected any more
    proxies.directory.ReportLoss(E_FAIL);                           // not connected: nothing
    // No second loss is pending, so the code stays 1 from the last post.
    EXPECT_EQ(1u, proxies.directory.GetResult()->GetCode());
    // The loss keeps its first cause whatever the calls after it did to the result.
    const TResult loss = proxies.directory.GetLossCause();
    // With the flag clear, GetLossCause rebuilds 0x302 from the stored cause instead of reading
    // the result.
    EXPECT_EQ(0x302u, loss.GetCode());
    EXPECT_EQ(kFirst, loss.GetHResult());
}

}  // namespace
