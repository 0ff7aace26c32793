// The stand-in's view of the framing: where frames end and whether one is pending, whatever sizes the
// receives bring, across a bad header's hunt, and a frame too long to be read.
#include "tools/directory/frame_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A valid header for length followed by length fill bytes; Frame(0) is a header alone.
std::string Frame(DWORD length, char fill = 'p') {
    const TMOHeader header = TMOHeader::For(length);
    return std::string(reinterpret_cast<const char*>(header.bytes.data()), TMOHeader::kSize) +
           std::string(length, fill);
}

TEST(FrameProgress, FollowsTheFramesWhateverTheReceivesBring) {
    struct Case {
        const char* name;
        std::vector<std::string> receives;
        DWORD frames;
        bool between;
    };
    // A 5-byte frame followed by an empty one: two frames end inside these bytes.
    const std::string two = Frame(5) + Frame(0);
    // The split receives cut across headers and payloads at several points, and each split must
    // give the same totals as one receive. With a maximum of 64, Frame(65) stops the count, so the
    // Frame(0) after it is not counted either.
    const Case cases[] = {
        {"nothing yet", {}, 0, true},
        {"two frames in one receive", {two}, 2, true},
        {"a byte at a time", {two.substr(0, 1), two.substr(1, 7), two.substr(8, 4), two.substr(12)}, 2, true},
        {"a header alone", {Frame(5).substr(0, 8)}, 0, false},
        {"part of a header", {Frame(5).substr(0, 3)}, 0, false},
        {"a frame and the start of the next", {Frame(5) + Frame(9).substr(0, 10)}, 1, false},
        {"garbage, then a frame found by the hunt", {"garbage!", Frame(2)}, 1, true},
        {"garbage ending in what may start a header", {"garbage\xAD"}, 0, false},
        {"a frame longer than the maximum", {Frame(65) + Frame(0)}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TFrameProgress for each case, with a maximum of 64, so 65 is the first length
        // that is too long.
        TFrameProgress progress(64);
        DWORD frames = 0;
        // Frames are summed over the receives, because Consume answers only the frames completed
        // by its own bytes.
        for (const std::string& bytes : c.receives)
            frames += progress.Consume(reinterpret_cast<const BYTE*>(bytes.data()),
                                       static_cast<DWORD>(bytes.size()));
        EXPECT_EQ(c.frames, frames);
        EXPECT_EQ(c.between, progress.IsBetweenFrames());
    }
}

}  // namespace
