#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/MessageBoxSeam.h"

// Installs itself as the message-box handler for its lifetime: answers from a script (kIdOk for
// OK boxes, kIdYes for questions once the script is empty) and keeps every box it was shown.
class CMessageBoxRecorder : public IMessageBoxHandler {
public:
    CMessageBoxRecorder() { m_previous = SetMessageBoxHandler(this); }
    ~CMessageBoxRecorder() override { SetMessageBoxHandler(m_previous); }

    void Answer(int result) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_script.push_back(result);
    }

    int Show(const MessageBoxRequest& request) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_shown.push_back(request);
        if (!m_script.empty()) {
            const int result = m_script.front();
            m_script.pop_front();
            return result;
        }
        return (request.style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
    }

    std::vector<MessageBoxRequest> Shown() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_shown;
    }

    std::vector<std::u16string> Texts() {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::u16string> texts;
        for (const auto& r : m_shown) texts.push_back(r.text);
        return texts;
    }

private:
    std::mutex m_lock;
    std::deque<int> m_script;
    std::vector<MessageBoxRequest> m_shown;
    IMessageBoxHandler* m_previous = nullptr;
};
