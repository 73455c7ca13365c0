#include "engine/FirstRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/ProductKey.h"
#include "engine/Reg.h"
#include "platform/Prefix.h"

namespace fs = std::filesystem;

namespace {

uint32_t ReadInitFlag() {
    CReg key = OpenProductKey();
    uint32_t flag = 0;
    key.QueryValue(u"InitFlag", flag);
    return flag;
}

TEST(FirstRun, MarksTheComputerBeforeTheCallerPrompts) {
    EXPECT_TRUE(IsFirstRun());
    // Already set when IsFirstRun returns, whatever the caller's prompt then does.
    EXPECT_EQ(1u, ReadInitFlag());
    EXPECT_FALSE(IsFirstRun());
    EXPECT_FALSE(IsFirstRun());
}

TEST(FirstRun, AnUnreadableFlagCountsAsNotMarked) {
    struct Case {
        const char* what;
        uint32_t type;
        std::string data;
    };
    for (const auto& c : {Case{"text", REG_SZ, std::string("1\0\0\0", 4)},
                          Case{"eight bytes", REG_DWORD, std::string("\1\0\0\0\0\0\0\0", 8)},
                          Case{"zero", REG_DWORD, std::string(4, '\0')}}) {
        {
            CReg key = OpenProductKey();
            ASSERT_EQ(0u, RegSetValueEx(key.GetHandle(), u"InitFlag", c.type, c.data.data(),
                                        static_cast<uint32_t>(c.data.size())));
        }
        EXPECT_TRUE(IsFirstRun()) << c.what;
        EXPECT_EQ(1u, ReadInitFlag()) << c.what;
    }
}

TEST(FirstRun, NoKeyCountsAsFirstRun) {
    // Without the machine's SOFTWARE key the product key cannot be opened (the store is made
    // first, so that it is not made again afterwards).
    CReg(HKEY_LOCAL_MACHINE, u"SOFTWARE", KEY_READ).Release();
    fs::remove_all(PrefixFolder() / "registry" / "HKEY_LOCAL_MACHINE" / "k.SOFTWARE");
    EXPECT_TRUE(IsFirstRun());
    EXPECT_TRUE(IsFirstRun());
}

}  // namespace
