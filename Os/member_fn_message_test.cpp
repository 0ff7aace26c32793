/*
 * Exercises TMemberFnMessage and TMemberFnTimerEvent through two helpers: Tracked counts its live
 * instances, so a test can see stored argument copies appear and vanish, and Target records each
 * member call as a string. Each test builds a message or event, runs it one or more times, and
 * compares Target's call list and Tracked's count with what the stored copies should produce.
 */
#include "Os/member_fn_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Os/timer_event.h"

namespace {

// Counts live instances, so a test sees copies made and destroyed.
struct Tracked {
    // Both constructors increment and the destructor decrements, so the value is the number of
    // Tracked objects alive at that moment.
    static inline int live = 0;
    std::string text;
    explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
    Tracked(const Tracked& other) : text(other.text) { ++live; }
    // Assignment leaves the count unchanged, so ExecuteWith's assignment over a stored copy
    // neither adds nor removes a live instance.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};

struct Target {
    std::vector<std::string> calls;

    void None() { calls.push_back("none"); }
    void One(int a) { calls.push_back("one " + std::to_string(a)); }
    void Object(Tracked t) { calls.push_back("object " + t.text); }
    void Six(int a, unsigned b, Tracked c, const Tracked* d, char e, double f) {
        // The double goes through an int cast so that 2.0 prints as "2" rather than
        // std::to_string's "2.000000".
        calls.push_back("six " + std::to_string(a) + " " + std::to_string(b) + " " + c.text + " " + d->text +
                        " " + e + " " + std::to_string(static_cast<int>(f)));
    }
    void OnTimer(TTimerEvent* event) { calls.push_back("timer " + std::to_string(event->GetPeriod())); }
};

TEST(MemberFnMessage, CallsTheMemberWithCopiesOfItsArgumentsAndMayRunAgain) {
    Target target;
    Tracked pointee("p");
    {
        Tracked original("c");
        // The message copy-constructs original (text "c") and stores &pointee as a plain pointer,
        // so the change on the next line never reaches the stored copy and both runs print "c".
        auto message = MakeMemberFnMessage(&target, &Target::Six, -1, 7u, original, &pointee, 'x', 2.0);
        original.text = "changed";
        message->Execute();
        // Execute leaves the stored arguments as they were, so a second run produces the same
        // string.
        message->Execute();
        auto none = MakeMemberFnMessage(&target, &Target::None);
        none->Execute();
    }
    EXPECT_EQ(target.calls, (std::vector<std::string>{"six -1 7 c p x 2", "six -1 7 c p x 2", "none"}));
    // The copies went with the message; the pointee is the caller's.
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(pointee.text, "p");
}

TEST(MemberFnMessage, ExecuteWithReplacesArgumentsAndOnlyANonNullTarget) {
    Target first, second;
    TMemberFnMessage1<Target, int> message(&first, &Target::One, 1);
    // A null target keeps &first, so 7 goes to first; the next call replaces both the argument and
    // the target, and a plain Execute then repeats 8 on second.
    message.ExecuteWith(nullptr, 7);
    message.ExecuteWith(&second, 8);
    message.Execute();
    EXPECT_EQ(first.calls, (std::vector<std::string>{"one 7"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"one 8", "one 8"}));
}

TEST(MemberFnMessage, ExecuteWithThroughTheBaseChecksTheTypes) {
    Target first, second;
    struct Other {
    } other;
    std::unique_ptr<TActiveObjectMessage> message =
        std::make_unique<TMemberFnMessage1<Target, Tracked>>(&first, &Target::Object, Tracked("a"));
    EXPECT_TRUE(message->ExecuteWith(nullptr, Tracked("b")));
    EXPECT_TRUE(message->ExecuteWith(&second, Tracked("c")));
    // The override compares the argument tuple type with std::tuple<Tracked> and the target type
    // with void or Target; any mismatch returns false without a call, so neither list grows.
    EXPECT_FALSE(message->ExecuteWith(nullptr, 5));                // argument of another type
    EXPECT_FALSE(message->ExecuteWith(&second, Tracked("d"), 1));  // one argument too many
    EXPECT_FALSE(message->ExecuteWith(&other, Tracked("e")));      // target of another class
    EXPECT_EQ(first.calls, (std::vector<std::string>{"object b"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"object c"}));
}

TEST(MemberFnTimerEvent, StartsUnarmedFiresItsTargetAndKeepsItsMessageOnANullReplacement) {
    Target target;
    const int liveBefore = Tracked::live;
    {
        // Fire calls OnTimer with the event, and OnTimer reads the period, which is how "timer
        // 5000" appears in the call list.
        TMemberFnTimerEvent<Target> event(&target, &Target::OnTimer, 5000, 0);
        EXPECT_EQ(event.GetHandle(), 0u);
        EXPECT_EQ(event.GetDueTime(), 0);
        EXPECT_EQ(event.GetTime(), 0u);
        EXPECT_EQ(event.GetPeriod(), 5000u);
        EXPECT_EQ(event.GetTimes(), 0);
        event.Fire();
        // The null replacement leaves the existing message in place, so the second Fire still
        // records "timer 5000".
        event.SetMessage(nullptr);
        event.Fire();
        event.SetMessage(MakeMemberFnMessage(&target, &Target::Object, Tracked("owned")));
        // The temporary Tracked("owned") is gone by now; the one extra instance is the copy the
        // owned message stores.
        EXPECT_EQ(Tracked::live, liveBefore + 1);
        event.Fire();
    }
    // Destroying the event deleted the message it owned.
    EXPECT_EQ(Tracked::live, liveBefore);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"timer 5000", "timer 5000", "object owned"}));
}

}  // namespace
