/*
 * Checks the status table. Every defined code has its own non-empty message, values outside the
 * table get the fixed text unknown status, and failure codes keep their 32-bit patterns, with the
 * top bit marking failure.
 */
#include "speech/status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvane {
namespace {

// The codes StatusMessage must know. A new status has to be added here for both loops to cover it.
constexpr HRESULT kDefinedStatuses[] = {
    S_OK,
    S_FALSE,
    E_FAIL,
    E_NOINTERFACE,
    E_POINTER,
    E_INVALIDARG,
    E_OUTOFMEMORY,
    REGDB_E_CLASSNOTREG,
    SPERR_UNINITIALIZED,
    SPERR_NO_MORE_ITEMS,
    SPERR_NOT_FOUND,
    SPERR_ENGINE_DATA_MISSING,
    SPERR_ENGINE_CRASHED,
    SPERR_ENGINE_TIMEOUT,
    SPERR_HELPER_NOT_FOUND,
    SPERR_AUDIO_DEVICE,
    SPERR_FILE_WRITE,
    SPERR_FILE_TOO_LARGE,
    SPERR_FILE_OPEN,
    SPERR_UNSUPPORTED_FORMAT,
    SPERR_PURGED,
};

TEST(StatusMessage, GivesEveryDefinedStatusItsOwnText) {
    std::set<std::string> texts;
    for (HRESULT status : kDefinedStatuses) {
        const std::string text = StatusMessage(status);
        EXPECT_NE(text, "unknown status") << std::hex << status;
        EXPECT_FALSE(text.empty());
        // set::insert reports false for a text it already holds, so two codes sharing a message
        // fail here.
        EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
    }
}

TEST(StatusMessage, NamesUnknownValuesAsSuch) {
    // Mixes raw bit patterns absent from the table with small positive and negative values. A
    // success value such as 2 still has no text.
    for (HRESULT status : {ToStatus(0x80004001), ToStatus(0x8004503B), HRESULT{2}, HRESULT{-1}}) {
        EXPECT_STREQ(StatusMessage(status), "unknown status");
    }
}

TEST(Status, KeepsTheBitPatternsOfTheEngineAndSignsFailures) {
    EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
    EXPECT_EQ(static_cast<std::uint32_t>(SPERR_NO_MORE_ITEMS), 0x80045039u);
    EXPECT_EQ(static_cast<std::uint32_t>(SPERR_NOT_FOUND), 0x8004503Au);
    for (HRESULT status : kDefinedStatuses) {
        // Failure is exactly the top bit, so a failing HRESULT is negative when read as signed.
        // Succeeded is the complement of Failed for each code.
        EXPECT_EQ(Failed(status), static_cast<std::uint32_t>(status) >= 0x80000000u);
        EXPECT_NE(Failed(status), Succeeded(status));
    }
}

}  // namespace
}  // namespace orvane
