#pragma once

#include <functional>
#include <string_view>

// The debugger output: standard error here. Tests may catch it with a sink of their own.
void OutputDebugText(std::u16string_view text);
void OutputDebugNarrow(std::string_view utf8);

using DebugOutputSink = std::function<void(std::u16string_view)>;
// Replaces the output until called again with an empty sink; returns the previous sink.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
