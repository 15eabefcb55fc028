// Every process the helper forks starts from a process with one thread: a
// fork copies only the thread that calls it, so a lock another thread held
// at that moment (malloc's, eSpeak NG's) would stay taken in the child.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "speech/espeak/helper_pool.h"
#include "speech/espeak/phonemes.h"
#include "speech/espeak/voice_catalog.h"
#include "tests/espeak/engine_support.h"

namespace orvane::espeak::testing {
namespace {

// One fork, as the preloaded shim noted it: who forked, with how many threads.
struct Fork {
    std::string from;
    int threads = 0;
};

std::vector<Fork> ReadForks(const std::string& path) {
    std::vector<Fork> forks;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const auto space = line.rfind(' ');
        if (space == std::string::npos) continue;
        forks.push_back({line.substr(0, space), std::atoi(line.c_str() + space + 1)});
    }
    return forks;
}

HRESULT RenderDiscarding(HelperPool& pool, const std::string& voice, std::u16string_view text) {
    RenderRequest request;
    request.text = text;
    request.voice = voice;
    PieceOutput output{[](std::int16_t*, std::size_t) { return S_OK; },
                       [](const TextPiece&) { return S_OK; }};
    return pool.Render(request, output, [] { return false; });
}

TEST(HelperForks, EveryForkIsMadeByAProcessWithOneThread) {
    TempDir dir;
    const std::string log = dir.File("forks.log");
    ScopedEnvironment environment;
    environment.Set("LD_PRELOAD", ORVANE_FORK_THREADS_SHIM);
    environment.Set("ORVANE_FORK_LOG", log);

    // The listing: a fork of the helper's first process.
    ResetVoiceCatalog();
    std::shared_ptr<const VoiceCatalog> catalog;
    ASSERT_EQ(GetVoiceCatalog(&catalog), S_OK);
    ResetVoiceCatalog();
    {
        // Each voice's process is a fork of the first process; each piece's
        // render, a fork of the voice's process.
        HelperPool pool(HelperProcess::Start, HelperTimeoutMs());
        ASSERT_EQ(RenderDiscarding(pool, "gmw/en-US", u"One short sentence."), S_OK);
        ASSERT_EQ(RenderDiscarding(pool, "sit/cmn-Latn-pinyin", u"你好。"), S_OK);
    }
    // Phonemes are traced by a fork of the voice's process too.
    std::string phonemes;
    ASSERT_EQ(TextToPhonemes("gmw/en-US", u"Hello.", &phonemes), S_OK);
    EXPECT_FALSE(phonemes.empty());

    const std::vector<Fork> forks = ReadForks(log);
    std::map<std::string, int> forksBy;
    for (const Fork& fork : forks) {
        ++forksBy[fork.from];
        EXPECT_EQ(fork.threads, 1) << fork.from << " forked with " << fork.threads << " threads";
    }
    // Three helpers' first processes forked a listing and three voices'
    // processes; those forked two renders and a trace at least.
    EXPECT_EQ(forksBy[kHelperName], 4);
    EXPECT_GE(forksBy["orvane-voice"], 3);
    EXPECT_EQ(forksBy.size(), 2u) << "no process but these forks";
}

}  // namespace
}  // namespace orvane::espeak::testing
