#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/WindowsPath.h"

// Small file helpers for tests that look at what the system wrote on the host.

inline std::string HostOf(std::u16string_view windowsPath) {
    std::string host;
    EXPECT_EQ(WindowsToHost(windowsPath, host), 0u);
    return host;
}

inline std::string ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
