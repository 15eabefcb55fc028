// A disk that fills during a render: the wait reports the failure and the
// file's header agrees with the data that reached the disk.
#include <cstring>
#include <fstream>

#include "tests/espeak/engine_support.h"
#include "tests/tools/scoped_mount.h"

namespace orvane::espeak::testing {
namespace {

using orvane::testing::SmallDisk;

std::uint32_t Le32(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

TEST(DiskFull, RenderFailsAndLeavesAFileWhoseHeaderAgreesWithItsData) {
    TempDir dir;
    SmallDisk disk(dir.Path(), "256k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << disk.Error();

    EngineRuntime runtime;
    auto voice = CreateVoice();
    ASSERT_TRUE(voice);
    std::u16string text;
    for (int i = 0; i < 60; ++i) text += u"The disk fills up while this text is being saved. ";
    const std::string path = dir.File("full.wav");
    const HRESULT status = RenderToFile(voice.get(), text, path, 39);  // 48 kHz stereo
    EXPECT_TRUE(Failed(status)) << StatusMessage(status);

    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    ASSERT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(Le32(bytes, 4) + 8u, bytes.size());
    // Walk the chunks to "data": its size is what follows it.
    std::size_t at = 12;
    while (at + 8 <= bytes.size() && std::memcmp(bytes.data() + at, "data", 4) != 0)
        at += 8 + Le32(bytes, at + 4);
    ASSERT_LE(at + 8, bytes.size());
    const std::uint32_t dataBytes = Le32(bytes, at + 4);
    EXPECT_EQ(at + 8 + dataBytes, bytes.size());
    EXPECT_EQ(dataBytes % 4, 0u);
    WavContents wav = ReadWav(path);
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.Frames() * 4, dataBytes);
    EXPECT_GT(wav.Seconds(), 0.5);

    // The engine goes on: the next render to a disk with room succeeds.
    TempDir roomy;
    EXPECT_EQ(RenderToFile(voice.get(), u"Still speaking.", roomy.File("ok.wav")), S_OK);
}

}  // namespace
}  // namespace orvane::espeak::testing
