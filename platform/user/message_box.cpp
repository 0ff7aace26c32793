/*
 * Logs each box to standard error, records its type, then picks an answer from the button set
 * named by the type's low bits: the policy answer when it is one of that set's buttons, else the
 * set's first button. The policy and the last type are process-wide atomics with relaxed ordering,
 * so they order no other memory between threads.
 */
#include "platform/user/message_box.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/base/code_page.h"

namespace {

struct ButtonSet {
    UINT type;
    int buttons[3];  // the first is the answer that lets the caller go on; 0 ends the list
};

// Only type values 0 through 5 have a row; any other low nibble matches none, and the call returns
// 0.
constexpr ButtonSet kButtonSets[] = {
    {MB_OK, {IDOK}},
    {MB_OKCANCEL, {IDOK, IDCANCEL}},
    {MB_ABORTRETRYIGNORE, {IDIGNORE, IDRETRY, IDABORT}},
    {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {MB_YESNO, {IDYES, IDNO}},
    {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
};

std::atomic<int> g_answer{0};
std::atomic<UINT> g_lastType{0};

// Loops over partial writes; an error or a zero-byte write drops the rest of the line.
void Log(LPCWSTR text, LPCWSTR caption) {
    const std::string line =
        "MessageBox: " + text::Utf16ToUtf8(caption) + ": " + text::Utf16ToUtf8(text) + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    Log(text, caption);
    g_lastType.store(type, std::memory_order_relaxed);
    const int policy = g_answer.load(std::memory_order_relaxed);
    for (const ButtonSet& set : kButtonSets) {
        // For example, MB_YESNO | MB_ICONHAND is 0x14, which masks to 4 (MB_YESNO): policy IDNO
        // returns IDNO, and policy IDABORT returns IDYES.
        if (set.type != (type & MB_TYPEMASK)) continue;
        for (int button : set.buttons)
            if (button != 0 && button == policy) return policy;
        return set.buttons[0];
    }
    return 0;
}

namespace user {

int SetMessageBoxAnswer(int answer) {
    return g_answer.exchange(answer, std::memory_order_relaxed);
}
UINT LastMessageBoxType() {
    return g_lastType.load(std::memory_order_relaxed);
}

}  // namespace user
