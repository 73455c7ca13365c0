#include "platform/DebugOutput.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/Text.h"

namespace {

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

DebugOutputSink& Sink() {
    static DebugOutputSink sink;
    return sink;
}

}  // namespace

void OutputDebugText(std::u16string_view text) {
    {
        std::lock_guard<std::mutex> guard(SinkLock());
        if (Sink()) {
            Sink()(text);
            return;
        }
    }
    const std::string utf8 = Utf8FromText(text);
    // One write call per text keeps concurrent texts from mixing; a failed write has nowhere
    // left to be reported.
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, utf8.data(), utf8.size());
}

void OutputDebugNarrow(std::string_view utf8) {
    OutputDebugText(TextFromUtf8(utf8));
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard<std::mutex> guard(SinkLock());
    DebugOutputSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}
