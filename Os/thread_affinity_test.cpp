/*
 * Checks the thread affinity from the binding thread and from other threads, through Bind, a
 * rebinding on another thread, and Detach.
 */
#include "Os/thread_affinity.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Seen {
    bool bound, onOwner, offOwner;
};

// Reads all three answers on a fresh thread; joining before returning keeps the captured
// references valid.
Seen FromAnotherThread(const TThreadAffinity& affinity) {
    Seen seen{};
    std::thread([&] {
        seen = {affinity.IsBound(), affinity.CalledOnOwner(), affinity.CalledOffOwner()};
    }).join();
    return seen;
}

TEST(ThreadAffinity, OnlyTheBoundThreadIsTheOwnerAndDetachLeavesNone) {
    TThreadAffinity affinity;
    EXPECT_FALSE(affinity.IsBound());
    EXPECT_FALSE(affinity.CalledOnOwner());
    EXPECT_FALSE(affinity.CalledOffOwner());

    affinity.Bind();
    EXPECT_TRUE(affinity.CalledOnOwner());
    EXPECT_FALSE(affinity.CalledOffOwner());
    // A thread other than the owner sees an owner, and one that is not itself.
    const Seen other = FromAnotherThread(affinity);
    EXPECT_TRUE(other.bound);
    EXPECT_FALSE(other.onOwner);
    EXPECT_TRUE(other.offOwner);

    std::thread([&] { affinity.Bind(); }).join();  // a later Bind replaces the owner
    EXPECT_FALSE(affinity.CalledOnOwner());
    EXPECT_TRUE(affinity.CalledOffOwner());

    affinity.Detach();
    EXPECT_FALSE(affinity.IsBound());
    EXPECT_FALSE(affinity.CalledOnOwner());
    // With no owner, no thread counts as off the owner either.
    EXPECT_FALSE(FromAnotherThread(affinity).offOwner);
}

}  // namespace
