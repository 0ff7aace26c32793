// ICMP.DLL: the built-in library, echo handles, argument checks and the reachability seam.

#include "platform/icmp/icmp_api.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/icmp/icmp_test_seams.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/module_loader.h"

namespace {

using icmp::testing::Reachability;
using icmp::testing::ScopedReachability;

// htonl puts the address in network byte order, which is what IcmpSendEcho expects.
const IPAddr kLoopback = htonl(INADDR_LOOPBACK);

// Each test gets a fresh handle. TearDown expects the close to succeed, so a test that closed
// m_handle itself would fail.
class IcmpApiTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(IcmpCloseHandle(m_handle)); }
    // Room for one reply with `size` bytes of data and an error's 8.
    static std::vector<BYTE> ReplyBuffer(size_t size) {
        return std::vector<BYTE>(sizeof(ICMP_ECHO_REPLY) + size + 8);
    }
    // Opened as the fixture is built, before the test body runs.
    HANDLE m_handle = IcmpCreateFile();
};

TEST(IcmpLibraryTest, IsBuiltInUnderItsName) {
    // Lower case: the lookup ignores case.
    const HMODULE module = LoadLibraryW(u"icmp.dll");
    ASSERT_NE(module, nullptr);
    // GetProcAddress must answer the very functions this program calls, not copies of them.
    EXPECT_EQ(GetProcAddress(module, "IcmpCreateFile"), reinterpret_cast<FARPROC>(&IcmpCreateFile));
    EXPECT_EQ(GetProcAddress(module, "IcmpCloseHandle"), reinterpret_cast<FARPROC>(&IcmpCloseHandle));
    EXPECT_EQ(GetProcAddress(module, "IcmpSendEcho"), reinterpret_cast<FARPROC>(&IcmpSendEcho));
    // Only the three calls are exported; any other name gives null.
    EXPECT_EQ(GetProcAddress(module, "IcmpSendEcho2"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(IcmpApiTest, HandlesAreDistinctAndCloseOnce) {
    const HANDLE other = IcmpCreateFile();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_NE(other, m_handle);
    EXPECT_TRUE(IcmpCloseHandle(other));
    // Cleared first, so the error checked next comes from the second close.
    SetLastError(0);
    EXPECT_FALSE(IcmpCloseHandle(other));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    ScopedReachability reachable(Reachability::kReachable);
    std::vector<BYTE> reply = ReplyBuffer(0);
    // The reachable seam would answer, so the 0 can only come from the closed handle.
    EXPECT_EQ(IcmpSendEcho(other, kLoopback, nullptr, 0, nullptr, reply.data(), reply.size(), 10), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(IcmpApiTest, RefusedArgumentsSendNothing) {
    ScopedReachability reachable(Reachability::kReachable);
    BYTE data[16] = {};
    // Exactly enough room for 16 bytes of data plus the error's 8.
    std::vector<BYTE> reply = ReplyBuffer(sizeof data);
    struct Case {
        const char* name;
        LPVOID data;
        LPVOID reply;
        DWORD replySize;
        DWORD error;
    } const cases[] = {
        {"no room for the error's 8 bytes", data, reply.data(), static_cast<DWORD>(reply.size() - 1),
         IP_BUF_TOO_SMALL},
        {"a size without data", nullptr, reply.data(), static_cast<DWORD>(reply.size()),
         ERROR_INVALID_PARAMETER},
        {"no reply buffer", data, nullptr, static_cast<DWORD>(reply.size()), ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned before = icmp::testing::RequestCount();
        EXPECT_EQ(IcmpSendEcho(m_handle, kLoopback, c.data, sizeof data, nullptr, c.reply, c.replySize, 10),
                  0u);
        EXPECT_EQ(GetLastError(), c.error);
        // An unchanged count shows that each refusal came before the request was recorded.
        EXPECT_EQ(icmp::testing::RequestCount(), before);
    }
    // The same data and buffer succeed with valid arguments, so each refusal above came from its
    // one bad argument.
    EXPECT_EQ(IcmpSendEcho(m_handle, kLoopback, data, sizeof data, nullptr, reply.data(), reply.size(), 10),
              1u);
}

TEST_F(IcmpApiTest, AReachableHostEchoesTheDataIntoTheReplyBuffer) {
    ScopedReachability reachable(Reachability::kReachable);
    // A destination other than kLoopback, so the test shows that Address comes from the request.
    const IPAddr destination = htonl(0x7F000005);
    std::vector<BYTE> data = {'a', 'b', 'c', 0, 0xFF};
    BYTE routerAlert[] = {0x94, 0x04, 0x00, 0x00};
    // Ttl 7, Tos 16, the DF flag and 4 bytes of IP options, each checked below in the recorded
    // request.
    IP_OPTION_INFORMATION options{7, 16, IP_FLAG_DF, sizeof routerAlert, routerAlert};
    std::vector<BYTE> reply = ReplyBuffer(data.size());
    // The record is stored without any alignment of the caller's buffer.
    std::vector<BYTE> unaligned(reply.size() + 1);

    // The buffer starts one byte into unaligned, so the record lands at an odd address.
    ASSERT_EQ(IcmpSendEcho(m_handle, destination, data.data(), data.size(), &options, unaligned.data() + 1,
                           reply.size(), 250),
              1u);
    ICMP_ECHO_REPLY record;
    // Read through memcpy because the record is unaligned.
    std::memcpy(&record, unaligned.data() + 1, sizeof record);
    EXPECT_EQ(record.Address, destination);
    EXPECT_EQ(record.Status, static_cast<ULONG>(IP_SUCCESS));
    ASSERT_EQ(record.DataSize, data.size());
    // Data points right behind the record, inside the caller's buffer.
    EXPECT_EQ(record.Data, unaligned.data() + 1 + sizeof(ICMP_ECHO_REPLY));
    EXPECT_EQ(std::vector<BYTE>(unaligned.begin() + 1 + sizeof(ICMP_ECHO_REPLY),
                                unaligned.begin() + 1 + sizeof(ICMP_ECHO_REPLY) + data.size()),
              data);

    // LastRequest holds the request as RequestOf built it from the call's arguments.
    const auto request = icmp::testing::LastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->destination, destination);
    EXPECT_EQ(request->data, data);
    EXPECT_TRUE(request->hasOptions);
    EXPECT_EQ(request->ttl, 7);
    EXPECT_EQ(request->tos, 16);
    EXPECT_EQ(request->flags, IP_FLAG_DF);
    EXPECT_EQ(request->ipOptions, std::vector<BYTE>(routerAlert, routerAlert + 4));
    EXPECT_EQ(request->timeoutMs, 250u);
}

TEST_F(IcmpApiTest, AnUnreachableHostTimesOutAtOnce) {
    ScopedReachability unreachable(Reachability::kUnreachable);
    std::vector<BYTE> reply = ReplyBuffer(0);
    const unsigned before = icmp::testing::RequestCount();
    // A real wait of ten minutes would outlast the test's own time limit.
    EXPECT_EQ(IcmpSendEcho(m_handle, kLoopback, nullptr, 0, nullptr, reply.data(), reply.size(), 600000), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(IP_REQ_TIMED_OUT));
    // The request is recorded before the seam answers, so the count still grows by one.
    EXPECT_EQ(icmp::testing::RequestCount(), before + 1);
    // Null options: no options were recorded.
    EXPECT_FALSE(icmp::testing::LastRequest()->hasOptions);
}

TEST(IcmpSeamTest, ScopesRestoreTheEarlierMode) {
    // With no scope active the seam uses the real socket, so every scope in the other tests must
    // restore it.
    EXPECT_EQ(icmp::testing::CurrentReachability(), Reachability::kRealSocket);
    {
        ScopedReachability outer(Reachability::kUnreachable);
        {
            // Scopes nest: each one restores the mode that was in force when it began.
            ScopedReachability inner(Reachability::kReachable);
            EXPECT_EQ(icmp::testing::CurrentReachability(), Reachability::kReachable);
        }
        EXPECT_EQ(icmp::testing::CurrentReachability(), Reachability::kUnreachable);
    }
    EXPECT_EQ(icmp::testing::CurrentReachability(), Reachability::kRealSocket);
}

}  // namespace
