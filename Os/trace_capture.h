// Test support: collects every trace through the trace sink while the object lives.
//
// Contract: one TraceCapture at a time; it installs its sink on construction and removes it (traces go back
// to the console) on destruction. Read the traces once the threads that trace have finished.
#pragma once

#include <string>
#include <vector>

#include "Os/debug.h"

class TraceCapture {
public:
    TraceCapture() {
        Traces().clear();
        Debug_SetPutString(&Put);
    }
    ~TraceCapture() { Debug_SetPutString(nullptr); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Every trace received, in order.
    static std::vector<std::u16string>& Traces() {
        static std::vector<std::u16string> traces;
        return traces;
    }
    // All traces joined.
    static std::u16string Text() {
        std::u16string all;
        for (const std::u16string& t : Traces()) all += t;
        return all;
    }

private:
    static void Put(const WCHAR* text) { Traces().emplace_back(text); }
};
