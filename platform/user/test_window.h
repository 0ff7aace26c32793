// Test support: a hidden window that records the messages its procedure receives.
//
// Contract: RecordingWindow creates its window on the constructing thread (class "VexaTestRecordingWindow",
// registered once per process) and destroys it on destruction when it still exists; destroy it on that
// thread. The record may be read from any thread.
#pragma once

#include <mutex>
#include <vector>

#include "platform/user/message.h"
#include "platform/user/window.h"

struct RecordedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD threadId;
};

class RecordingWindow {
public:
    RecordingWindow() {
        static const ATOM atom = [] {
            WNDCLASSW cls{};
            cls.lpfnWndProc = &Proc;
            cls.lpszClassName = u"VexaTestRecordingWindow";
            return RegisterClassW(&cls);
        }();
        m_hwnd = CreateWindowExW(0, MAKEINTATOM(atom), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, this);
    }
    ~RecordingWindow() {
        if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND hwnd() const { return m_hwnd; }

    std::vector<RecordedMessage> Messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // The message numbers received, in order.
    std::vector<UINT> Numbers() const {
        std::vector<UINT> numbers;
        for (const RecordedMessage& m : Messages()) numbers.push_back(m.message);
        return numbers;
    }
    // Called inside the procedure for every message after it is recorded; its result is the procedure's.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_messages.push_back(
                RecordedMessage{message, wParam, lParam, vexa::user::CurrentThreadId()});
        }
        if (self->onMessage) return self->onMessage(message, wParam, lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HWND m_hwnd = nullptr;
    mutable std::mutex m_mutex;
    std::vector<RecordedMessage> m_messages;
};
