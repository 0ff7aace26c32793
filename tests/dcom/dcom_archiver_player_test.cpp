// The DCOM archiver and player of a connection, bound to the directory object its transport made: what
// reaches IDCOMArchiver and IDCOMPlayer, in which form, and what each answer does to the proxy.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "appconn/dcom/dcom_directory_proxy.h"
#include "appconn/interfaces/transport.h"
#include "appconn/records/callback_blob.h"
#include "appconn/records/event_query.h"
#include "appconn/records/motion_query.h"
#include "appconn/records/sequence_query.h"
#include "appconn/records/stream_command.h"
#include "core/streamable_test_support.h"
#include "entities/values/connection_info.h"
#include "entities/values/event_action_record_list.h"
#include "entities/values/video_sequence.h"
#include "entities/values/video_sequence_list.h"
#include "platform/icmp/icmp_test_seams.h"
#include "tests/dcom/dcom_directory_fake_testing.h"
#include "tests/dcom/dcom_directory_fixture_testing.h"

using namespace streamable_test;
using dcom_directory_testing::TDirectoryCall;
using icmp::testing::Reachability;
using icmp::testing::ScopedReachability;

namespace {

// The directory host of the shared fixture namespace. Every Connect in these tests names it.
constexpr const WCHAR* kHost = dcom_directory_testing::kDirectoryHost;
// Two failing HRESULTs the tests set as directory answers. The player tolerates kUnreadable and is
// unbound by kServerUnavailable, as AFailedPlayerCallUnbindsThePlayer checks.
constexpr HRESULT kServerUnavailable = VexaHr(0x800706BA);
constexpr HRESULT kUnreadable = VexaHr(0x8004000C);

// Wraps the recorded bytes of blob i. If the call carried fewer blobs, at() throws
// std::out_of_range and the test ends there.
TCallbackBlob BlobOf(const TDirectoryCall& call, size_t i) {
    const std::vector<BYTE>& bytes = call.blobs.at(i);
    return TCallbackBlob(bytes.data(), static_cast<DWORD>(bytes.size()));
}

// Blob i of the call, read in bare form into a T made by make.
template <class T>
T Bare(
    const TDirectoryCall& call, size_t i, std::function<T()> make = [] { return T(); }) {
    // make lets a type with no usable default constructor, such as the record lists, be built with
    // its arguments before the bare read fills it.
    T object = make();
    TCallbackBlob blob = BlobOf(call, i);
    EXPECT_TRUE(blob.ReadBare(object)) << "blob " << i << " of " << call.method;
    return object;
}

// Reads blob i as a result object and returns its code. If the blob does not read, it returns ~0u,
// so an unreadable result never matches an expected code such as 2.
uint32_t ResultCode(const TDirectoryCall& call, size_t i) {
    TResultPointer outcome = BlobOf(call, i).ReadResult();
    EXPECT_TRUE(outcome) << "blob " << i << " of " << call.method;
    return outcome ? static_cast<const TResult&>(*outcome).GetCode() : ~0u;
}

// One archiver request: the method name the fake records, the call made through the proxy, and the
// check run on the single recorded call.
struct ArchiverCase {
    const char* method;
    std::function<TResult*(TDCOMArchiverProxy&)> call;
    std::function<void(const TDirectoryCall&)> check;
};

class DcomArchiverPlayer : public dcom_directory_testing::DcomDirectoryTest {
protected:
    // Gives each request argument its own value (9, 7, 3, 41, 8080, 4 and 12), so each check can
    // tell which field reached the directory.
    void SetUp() override {
        DcomDirectoryTest::SetUp();
        sequence.Guid = kGuidB;
        sequence.Value = 41;
        connection.Port = 8080;
        query.W5 = 9;
        motion.M1 = 7;
        sequenceQuery.A1 = 3;
        command.Kind = 4;
        command.Value = 12;
    }
    void TearDown() override {
        // Destroys the transport before the base teardown runs, so its hold on the directory
        // object ends first.
        transport.reset();
        DcomDirectoryTest::TearDown();
    }

    // The eight requests, each with what must reach the directory.
    std::vector<ArchiverCase> ArchiverCases();

    // Each call makes a new transport and destroys any earlier one. Connect must answer code 0.
    // The calls it made are then cleared, so a test sees only the calls of its own requests.
    TDCOMDirectoryProxy& Connected() {
        transport = std::make_unique<TDCOMDirectoryProxy>();
        EXPECT_EQ(transport->Connect(kGuidA, kHost)->GetCode(), 0u);
        directory.ClearCalls();
        return *transport;
    }

    std::unique_ptr<TDCOMDirectoryProxy> transport;
    TVideoSequence sequence;
    TConnectionInfo connection;
    TEventQuery query;
    TMotionQuery motion;
    TSequenceQuery sequenceQuery;
    TStreamCommand command;
};

std::vector<ArchiverCase> DcomArchiverPlayer::ArchiverCases() {
    // Every request except StreamCommand carries exactly one GUID, kGuidA. StreamCommand carries
    // kGuidA and kGuidC.
    const auto guidIs = [](const TDirectoryCall& call) { EXPECT_EQ(call.guids, std::vector<GUID>{kGuidA}); };
    return {
        {"QueryEvent", [this](TDCOMArchiverProxy& a) { return a.QueryEvent(kGuidA, query); },
         [=](const TDirectoryCall& call) {
             guidIs(call);
             EXPECT_EQ(Bare<TEventQuery>(call, 0).W5, 9u);
         }},
        {"QueryMotion", [this](TDCOMArchiverProxy& a) { return a.QueryMotion(kGuidA, motion); },
         [=](const TDirectoryCall& call) {
             guidIs(call);
             EXPECT_EQ(Bare<TMotionQuery>(call, 0).M1, 7);
         }},
        {"QuerySequence", [this](TDCOMArchiverProxy& a) { return a.QuerySequence(kGuidA, sequenceQuery); },
         [=](const TDirectoryCall& call) {
             guidIs(call);
             EXPECT_EQ(Bare<TSequenceQuery>(call, 0).A1, 3);
         }},
        // Sequence then connection; the two flags as 0 or 1.
        {"ExportSequence",
         [this](TDCOMArchiverProxy& a) {
             return a.ExportSequence(kGuidA, 5, sequence, true, false, connection);
         },
         [=](const TDirectoryCall& call) {
             guidIs(call);
             // In ExportSequence's recorded values, index 0 is the number passed (5), and indexes
             // 2 and 3 are the flags (true as 1, false as 0). Index 1 is not checked.
             EXPECT_EQ(call.values[0], 5u);
             EXPECT_EQ(call.values[2], 1u);
             EXPECT_EQ(call.values[3], 0u);
             EXPECT_EQ(Bare<TVideoSequence>(call, 0).Value, 41);
             EXPECT_EQ(Bare<TConnectionInfo>(call, 1).Port, 8080);
         }},
        {"OpenSequence",
         [this](TDCOMArchiverProxy& a) { return a.OpenSequence(kGuidA, 6, sequence, true, connection); },
         [=](const TDirectoryCall& call) {
             guidIs(call);
             // OpenSequence has one flag, at index 2. Its sequence is identified by Guid rather
             // than Value.
             EXPECT_EQ(call.values[0], 6u);
             EXPECT_EQ(call.values[2], 1u);
             EXPECT_EQ(Bare<TVideoSequence>(call, 0).Guid, kGuidB);
             EXPECT_EQ(Bare<TConnectionInfo>(call, 1).Port, 8080);
         }},
        {"StreamCommand", [this](TDCOMArchiverProxy& a) { return a.StreamCommand(kGuidA, kGuidC, command); },
         [=](const TDirectoryCall& call) {
             EXPECT_EQ(call.guids, (std::vector<GUID>{kGuidA, kGuidC}));
             const TStreamCommand read = Bare<TStreamCommand>(call, 0);
             EXPECT_EQ(read.Kind, 4);
             EXPECT_EQ(read.Value, 12);
         }},
        {"QueryMotion2", [this](TDCOMArchiverProxy& a) { return a.QueryMotion2(kGuidA, motion); },
         [=](const TDirectoryCall& call) {
             guidIs(call);
             EXPECT_EQ(Bare<TMotionQuery>(call, 0).M1, 7);
         }},
        {"NotifyGuid", [this](TDCOMArchiverProxy& a) { return a.NotifyGuid(kGuidA); },
         [=](const TDirectoryCall& call) {
             guidIs(call);
             EXPECT_TRUE(call.blobs.empty());
         }},
    };
}

// Two unbound archivers are tried: one never given a transport, and the archiver of a transport
// whose Connect failed on an unreachable host. Every request answers kInterfaceNotSupported as the
// archiver's current result, and none reaches the directory.
TEST_F(DcomArchiverPlayer, AnUnboundArchiverAnswersCode6AndSendsNothing) {
    TDCOMArchiverProxy unbound;
    TDCOMDirectoryProxy& bound = Connected();
    // Reachability changes only after bound has connected, so bound keeps its archiver until the
    // Disconnect below.
    ScopedReachability silent(Reachability::kUnreachable);
    TDCOMDirectoryProxy neverConnected;
    ASSERT_EQ(neverConnected.Connect(kGuidA, kHost)->GetCode(), TDCOMDirectoryProxy::kHostUnreachable);
    for (const ArchiverCase& c : ArchiverCases()) {
        SCOPED_TRACE(c.method);
        for (TDCOMArchiverProxy* archiver : {&unbound, &neverConnected.GetArchiver()}) {
            const TResult* result = c.call(*archiver);
            // The returned pointer must be the archiver's current result, the same object
            // GetResult returns.
            EXPECT_EQ(result, archiver->GetResult());
            EXPECT_EQ(result->GetCode(), TDCOMArchiverProxy::kInterfaceNotSupported);
        }
    }
    EXPECT_TRUE(directory.Calls().empty());
    EXPECT_FALSE(unbound.IsBound());

    // Unbound by the transport's disconnect: the last result stays and nothing is sent.
    EXPECT_EQ(bound.GetArchiver().QueryEvent(kGuidA, query)->GetCode(), 0u);
    // After Disconnect the archiver keeps the code 0 of its last request and sends nothing. It
    // does not switch to the kInterfaceNotSupported answer of an archiver that was never bound.
    bound.Disconnect();
    // Cleared so the check below sees only what the request after the disconnect sent.
    directory.ClearCalls();
    EXPECT_EQ(bound.GetArchiver().QueryEvent(kGuidA, query)->GetCode(), 0u);
    EXPECT_TRUE(directory.Calls().empty());
}

// 0 and 1 are the directory's two answers to a request: both successes. A failure is reported, and the
// archiver stays bound.
TEST_F(DcomArchiverPlayer, ArchiveRequestsReachIDCOMArchiverInBareFormAndFailuresKeepItBound) {
    // Fails if ArchiverCases gains or loses a request without this test being updated.
    const std::vector<ArchiverCase> cases = ArchiverCases();
    ASSERT_EQ(cases.size(), 8u);
    TDCOMArchiverProxy& archiver = Connected().GetArchiver();
    ASSERT_TRUE(archiver.IsBound());
    for (const ArchiverCase& c : cases) {
        // Each request gets two successes and two failures. Each result is compared with the
        // answer the fake was set to give.
        for (HRESULT answer : {HRESULT{0}, HRESULT{1}, kUnreadable, kServerUnavailable}) {
            SCOPED_TRACE(std::string(c.method) + " answered " + std::to_string(answer));
            directory.ClearCalls();
            directory.SetAnswer(c.method, answer);
            const TResult* result = c.call(archiver);
            // The sign of the HRESULT decides the outcome: a negative answer gives code 8, and 0
            // or 1 gives code 0. GetHResult keeps the answer unchanged either way.
            EXPECT_EQ(result->GetCode(), answer < 0 ? 8u : 0u);
            EXPECT_EQ(result->GetHResult(), answer);
            EXPECT_EQ(result->IsSuccess(), answer >= 0);
            const std::vector<TDirectoryCall> calls = directory.Calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].method, c.method);
            c.check(calls[0]);
            EXPECT_TRUE(archiver.IsBound());
        }
        // Sets this method back to S_OK, so its answer does not stay a failure for the rest of the
        // test.
        directory.SetAnswer(c.method, S_OK);
    }
    EXPECT_TRUE(transport->IsConnected()) << "an archive failure is not the directory's";
}

TEST_F(DcomArchiverPlayer, AnObjectWithoutTheArchiveInterfacesLeavesBothUnbound) {
    // With both archive interfaces withheld, the directory still connects. The archiver and player
    // stay unbound, with E_NOINTERFACE as their result, and a later request repeats it.
    directory.SetOffers({.archiver = false, .player = false});
    TDCOMDirectoryProxy& connected = Connected();
    EXPECT_TRUE(connected.IsConnected());
    TDCOMArchiverProxy& archiver = connected.GetArchiver();
    EXPECT_EQ(archiver.GetResult()->GetCode(), 8u);
    EXPECT_EQ(archiver.GetResult()->GetHResult(), E_NOINTERFACE);
    EXPECT_EQ(archiver.QueryEvent(kGuidA, query)->GetHResult(), E_NOINTERFACE);
    EXPECT_EQ(connected.GetPlayer().GetResult()->GetHResult(), E_NOINTERFACE);
    EXPECT_FALSE(connected.GetPlayer().IsAvailable());
    const TResult outcome(0, GUID_NULL);
    (void)connected.GetPlayer().SequenceCompleted(kGuidA, kGuidB, 1, &outcome);
    EXPECT_TRUE(directory.Calls().empty());
}

// One player method, called once with its list or result object and once with null in its place.
// The null call must send nothing.
struct PlayerCase {
    const char* method;
    std::function<TResult*(TDCOMPlayerProxy&)> call;
    std::function<TResult*(TDCOMPlayerProxy&)> callWithNothing;  // null list or result object
    std::function<void(const TDirectoryCall&)> check;
};

TEST_F(DcomArchiverPlayer, ArchiveResultsReachIDCOMPlayerInTheirForms) {
    // One event record with id 33, and two sequences, the first a copy of the fixture's sequence
    // (Value 41). The checks can then count what was read back and identify the first item.
    TEventActionRecordList events(0, 0);
    events.Append(std::make_unique<TEventActionRecord>(33, kGuidC, 0, nullptr));
    TVideoSequenceList sequences(0, 0, GUID_NULL);
    sequences.Append(std::make_unique<TVideoSequence>(sequence));
    sequences.Append(std::make_unique<TVideoSequence>());
    const TResult outcome(2, kGuidC);
    const auto guidsAre = [](const TDirectoryCall& call) {
        EXPECT_EQ(call.guids, (std::vector<GUID>{kGuidA, kGuidB}));
    };
    const PlayerCase cases[] = {
        {"QueryEventResult",
         [&](TDCOMPlayerProxy& p) { return p.QueryEventResult(kGuidA, kGuidB, &events, 4); },
         [&](TDCOMPlayerProxy& p) { return p.QueryEventResult(kGuidA, kGuidB, nullptr, 4); },
         [&](const TDirectoryCall& call) {
             guidsAre(call);
             // For the two list methods the count argument sits at values index 1. Index 0 is not
             // checked.
             EXPECT_EQ(call.values[1], 4u);
             const auto read =
                 Bare<TEventActionRecordList>(call, 0, [] { return TEventActionRecordList(0, 0); });
             ASSERT_EQ(read.GetCount(), 1u);
             EXPECT_EQ(read[0].GetId(), 33u);
         }},
        {"OpenSequenceResult",
         [&](TDCOMPlayerProxy& p) { return p.OpenSequenceResult(kGuidA, kGuidB, 5, &outcome, connection); },
         [&](TDCOMPlayerProxy& p) { return p.OpenSequenceResult(kGuidA, kGuidB, 5, nullptr, connection); },
         [&](const TDirectoryCall& call) {
             guidsAre(call);
             // The result-object methods carry their number at values index 0 and the result
             // object as blob 0. ResultCode reads that blob back as outcome's code 2.
             EXPECT_EQ(call.values[0], 5u);
             EXPECT_EQ(ResultCode(call, 0), 2u);
             EXPECT_EQ(Bare<TConnectionInfo>(call, 1).Port, 8080);
         }},
        {"QuerySequenceResult",
         [&](TDCOMPlayerProxy& p) { return p.QuerySequenceResult(kGuidA, kGuidB, &sequences, 6); },
         [&](TDCOMPlayerProxy& p) { return p.QuerySequenceResult(kGuidA, kGuidB, nullptr, 6); },
         [&](const TDirectoryCall& call) {
             guidsAre(call);
             EXPECT_EQ(call.values[1], 6u);
             const auto read =
                 Bare<TVideoSequenceList>(call, 0, [] { return TVideoSequenceList(0, 0, GUID_NULL); });
             ASSERT_EQ(read.GetCount(), 2u);
             EXPECT_EQ(read[0].Value, 41);
         }},
        {"SequenceCompleted",
         [&](TDCOMPlayerProxy& p) { return p.SequenceCompleted(kGuidA, kGuidB, 7, &outcome); },
         [&](TDCOMPlayerProxy& p) { return p.SequenceCompleted(kGuidA, kGuidB, 7, nullptr); },
         [&](const TDirectoryCall& call) {
             guidsAre(call);
             EXPECT_EQ(call.values[0], 7u);
             EXPECT_EQ(ResultCode(call, 0), 2u);
         }},
        {"ExportSequenceResult",
         [&](TDCOMPlayerProxy& p) { return p.ExportSequenceResult(kGuidA, kGuidB, 8, &outcome, connection); },
         [&](TDCOMPlayerProxy& p) { return p.ExportSequenceResult(kGuidA, kGuidB, 8, nullptr, connection); },
         [&](const TDirectoryCall& call) {
             guidsAre(call);
             EXPECT_EQ(call.values[0], 8u);
             EXPECT_EQ(ResultCode(call, 0), 2u);
             EXPECT_EQ(Bare<TConnectionInfo>(call, 1).Port, 8080);
         }},
        {"ExportSequenceCompleted",
         [&](TDCOMPlayerProxy& p) { return p.ExportSequenceCompleted(kGuidA, kGuidB, 9, &outcome); },
         [&](TDCOMPlayerProxy& p) { return p.ExportSequenceCompleted(kGuidA, kGuidB, 9, nullptr); },
         [&](const TDirectoryCall& call) {
             guidsAre(call);
             EXPECT_EQ(call.values[0], 9u);
             EXPECT_EQ(ResultCode(call, 0), 2u);
         }},
    };
    TDCOMPlayerProxy& player = Connected().GetPlayer();
    ASSERT_TRUE(player.IsAvailable());
    for (const PlayerCase& c : cases) {
        SCOPED_TRACE(c.method);
        directory.ClearCalls();
        EXPECT_EQ(c.call(player)->GetCode(), 0u);
        const std::vector<TDirectoryCall> calls = directory.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, c.method);
        c.check(calls[0]);

        // Nothing to send: nothing is sent.
        directory.SetAnswer(c.method, E_FAIL);
        // The answer was set to E_FAIL first, so code 0 shows no call reached the directory. The
        // recorded count stays at the one call from before.
        EXPECT_EQ(c.callWithNothing(player)->GetCode(), 0u);
        EXPECT_EQ(directory.Calls().size(), 1u);
        directory.SetAnswer(c.method, S_OK);
    }
}

// A failed call unbinds the player, so nothing more goes out until the transport binds it again; a failure
// the module tolerates keeps it.
TEST_F(DcomArchiverPlayer, AFailedPlayerCallUnbindsThePlayer) {
    const TResult outcome(0, GUID_NULL);
    TDCOMPlayerProxy& player = Connected().GetPlayer();

    // A failure the player tolerates: the result carries the HRESULT, and the player stays
    // available.
    directory.SetAnswer("SequenceCompleted", kUnreadable);
    EXPECT_EQ(player.SequenceCompleted(kGuidA, kGuidB, 1, &outcome)->GetHResult(), kUnreadable);
    EXPECT_TRUE(player.IsAvailable());

    // This failure unbinds the player and gives code 8. The directory connection is untouched.
    directory.SetAnswer("SequenceCompleted", kServerUnavailable);
    const TResult* result = player.SequenceCompleted(kGuidA, kGuidB, 1, &outcome);
    EXPECT_EQ(result->GetCode(), 8u);
    EXPECT_EQ(result->GetHResult(), kServerUnavailable);
    EXPECT_FALSE(player.IsAvailable());
    EXPECT_TRUE(transport->IsConnected()) << "the directory stays connected";

    directory.ClearCalls();
    // Even with the directory answering S_OK again, the unbound player returns its stored failed
    // result for any method and sends nothing.
    directory.SetAnswer("SequenceCompleted", S_OK);
    EXPECT_EQ(player.SequenceCompleted(kGuidA, kGuidB, 1, &outcome)->GetHResult(), kServerUnavailable);
    EXPECT_EQ(player.ExportSequenceCompleted(kGuidA, kGuidB, 1, &outcome)->GetHResult(), kServerUnavailable);
    EXPECT_TRUE(directory.Calls().empty());

    // A new Connect on the same transport binds the player again. The next call then reaches the
    // directory exactly once.
    EXPECT_EQ(transport->Connect(kGuidA, kHost)->GetCode(), 0u);
    EXPECT_TRUE(player.IsAvailable());
    EXPECT_EQ(player.SequenceCompleted(kGuidA, kGuidB, 1, &outcome)->GetHResult(), S_OK);
    EXPECT_EQ(directory.CallsOf("SequenceCompleted").size(), 1u);
}

// The archiver and player are parts of their transport: deleting either through its own interface deletes
// the whole transport, which lets go of the directory's object.
TEST_F(DcomArchiverPlayer, DeletingTheArchiverOrPlayerDeletesItsTransport) {
    // Runs once per interface, each time with a fresh transport whose directory object the fake
    // counts as live.
    for (const bool archiver : {true, false}) {
        SCOPED_TRACE(archiver ? "archiver" : "player");
        TTransport made = TDCOMDirectoryProxy::MakeTransport();
        ASSERT_EQ(made.directory->Connect(kGuidA, kHost)->GetCode(), 0u);
        ASSERT_EQ(directory.LiveObjects(), 1);
        (void)made.directory.release();  // its archiver and player own it now
        if (archiver) {
            delete made.archiver;
        } else {
            delete made.player;
        }
        EXPECT_EQ(directory.LiveObjects(), 0);
    }
    // One without a transport deletes only itself.
    delete static_cast<TArchiverProxy*>(new TDCOMArchiverProxy);
    delete static_cast<TPlayerProxy*>(new TDCOMPlayerProxy);
}

}  // namespace
