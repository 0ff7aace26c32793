/*
 * Checks three rules of TTransactionKey: how a received TID becomes a key, the order that maps of
 * keys rely on, and how the TID counter wraps at fifteen bits.
 */
#include "net/tcp/transaction_key.h"

#include <gtest/gtest.h>

namespace {

TEST(TransactionKey, AReceivedTidNamesTheSideThatStartedTheTransaction) {
    constexpr DWORD kAddress = 0x0A000001;  // 10.0.0.1, only a value here
    struct Case {
        const char* why;
        WORD received;
        TTransactionKey key;
    };
    // Every case arrives from port 9000. A clear bit 15 keeps the sender's address and port and
    // sets the bit, so 0x7FFF becomes 0xFFFF. A set bit drops them, so 0x8000 yields the null key.
    const Case cases[] = {
        {"bit 15 set: an answer to one of ours", 0x8005, {0, 0, 5}},
        {"bit 15 clear: the peer started it", 0x0005, {9000, kAddress, 0x8005}},
        {"the null key's TID", 0x8000, {0, 0, 0}},
        {"the highest initiator TID", 0x7FFF, {9000, kAddress, 0xFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.key, TTransactionKey::FromReceivedTid(c.received, kAddress, 9000));
    }
}

TEST(TransactionKey, KeysOrderByPortThenAddressThenTid) {
    struct Case {
        TTransactionKey first;
        TTransactionKey second;
    };
    // In each pair the fields before the deciding one tie. The last pair would come out reversed
    // if the port were compared as a signed value.
    const Case cases[] = {
        {{1, 9, 0}, {2, 0, 0}},                    // the port decides first
        {{1, 9, 3}, {1, 9, 7}},                    // the TID last
        {{1, 8, 0xFFFF}, {1, 9, 0}},               // the address before the TID
        {{0x7FFFFFFF, 0, 0}, {0x80000000, 0, 0}},  // unsigned
    };
    for (const Case& c : cases) {
        EXPECT_LT(c.first, c.second);
        EXPECT_FALSE(c.second < c.first);
    }
    // A key never orders before itself, which is what lets an ordered map find it again.
    EXPECT_FALSE(TTransactionKey(1, 2, 3) < TTransactionKey(1, 2, 3));
    EXPECT_EQ(TTransactionKey::Null(), TTransactionKey());
}

TEST(TransactionKey, TidsCountUpAndWrapAtFifteenBits) {
    EXPECT_EQ(1, TTransactionKey::NextTid(0));
    EXPECT_EQ(0x7FFF, TTransactionKey::NextTid(0x7FFE));
    // 0x7FFF wraps to 0 rather than counting into the responder range at 0x8000.
    EXPECT_EQ(0, TTransactionKey::NextTid(0x7FFF));
    EXPECT_TRUE(TTransactionKey(5, 6, 0).IsTidZero());
    EXPECT_EQ(7, TTransactionKey(5, 6, 7).GetTid());
}

}  // namespace
