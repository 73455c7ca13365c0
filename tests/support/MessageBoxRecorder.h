#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/MessageBoxSeam.h"

// Installs itself as the message-box handler for its lifetime: answers from a script (kIdOk for
// OK boxes, kIdYes for questions once the script is empty) and keeps every box it was shown.
class CMessageBoxRecorder : public IMessageBoxHandler {
public:
    CMessageBoxRecorder() { previous_ = SetMessageBoxHandler(this); }
    ~CMessageBoxRecorder() override { SetMessageBoxHandler(previous_); }

    void Answer(int result) {
        std::lock_guard<std::mutex> guard(lock_);
        script_.push_back(result);
    }

    int Show(const MessageBoxRequest& request) override {
        std::lock_guard<std::mutex> guard(lock_);
        shown_.push_back(request);
        if (!script_.empty()) {
            const int result = script_.front();
            script_.pop_front();
            return result;
        }
        return (request.style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
    }

    std::vector<MessageBoxRequest> Shown() {
        std::lock_guard<std::mutex> guard(lock_);
        return shown_;
    }

    std::vector<std::u16string> Texts() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::u16string> texts;
        for (const auto& r : shown_) texts.push_back(r.text);
        return texts;
    }

private:
    std::mutex lock_;
    std::deque<int> script_;
    std::vector<MessageBoxRequest> shown_;
    IMessageBoxHandler* previous_ = nullptr;
};
