// Real helpers rendering one text side by side: every piece sounds the same
// whichever helper renders it, the order holds whatever finishes first, and a
// crash, a stop or a failing output ends the text at once.
#include "speech/espeak/helper_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/espeak/engine_support.h"

namespace orvane::espeak {
namespace {

using testing::EnglishText;
using testing::RenderingChild;
using testing::RepeatSentences;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Pieces of about ten seconds of speech keep the tests short.
constexpr PieceLimits kTestPieces{200, 2000};

struct Rendered {
    HRESULT status = E_FAIL;
    std::vector<std::vector<std::int16_t>> pieces;  // the sound of each written piece
    std::vector<std::int16_t> pending;              // sound of a piece not yet complete

    std::size_t Samples() const {
        std::size_t total = pending.size();
        for (const auto& piece : pieces) total += piece.size();
        return total;
    }
};

struct Hooks {
    std::function<void(std::size_t piecesWritten)> onPiece;
    std::function<HRESULT(std::size_t samplesSoFar)> onWrite;
};

Rendered RenderWith(HelperPool& pool, std::u16string_view text, const std::string& voice,
                    std::size_t helpers, PieceLimits limits = kTestPieces, Hooks hooks = {}) {
    Rendered rendered;
    RenderRequest request;
    request.text = text;
    request.voice = voice;
    request.helpers = helpers;
    request.pieces = limits;
    PieceOutput output{[&](std::int16_t* samples, std::size_t count) {
                           if (hooks.onWrite) {
                               const HRESULT status = hooks.onWrite(rendered.Samples());
                               if (Failed(status)) return status;
                           }
                           rendered.pending.insert(rendered.pending.end(), samples,
                                                   samples + count);
                           return S_OK;
                       },
                       [&](const TextPiece&) {
                           rendered.pieces.push_back(std::move(rendered.pending));
                           rendered.pending.clear();
                           if (hooks.onPiece) hooks.onPiece(rendered.pieces.size());
                           return S_OK;
                       }};
    rendered.status = pool.Render(request, output, [] { return false; });
    return rendered;
}

std::u16string ChineseText(int sentences) {
    static const char16_t* const kSentences[] = {
        u"床前明月光，疑是地上霜。", u"举头望明月，低头思故乡！", u"春眠不觉晓，处处闻啼鸟。",
        u"夜来风雨声，花落知多少？", u"白日依山尽，黄河入海流；",
    };
    return RepeatSentences(kSentences, sentences);
}

struct LanguageCase {
    const char* name;
    std::string voice;
    std::u16string text;
};

std::vector<LanguageCase> LanguageCases() {
    return {{"English", "gmw/en-US", EnglishText(40)},
            {"Chinese", "sit/cmn-Latn-pinyin", ChineseText(40)}};
}

// The helpers a pool started, in order: the pool starts them through this.
class StartedHelpers {
  public:
    HelperPool::Launcher Launcher() {
        return [this](std::unique_ptr<HelperProcess>* helper) {
            const HRESULT status = HelperProcess::Start(helper);
            if (Succeeded(status)) {
                std::lock_guard lock(mutex_);
                pids_.push_back((*helper)->Pid());
            }
            return status;
        };
    }

    std::vector<pid_t> Pids() const {
        std::lock_guard lock(mutex_);
        return pids_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<pid_t> pids_;
};

// A pool that tells `started` about every helper it starts.
HelperPool MakePool(StartedHelpers& started) {
    return HelperPool(started.Launcher(), HelperTimeoutMs());
}

HelperPool MakePool() { return HelperPool(HelperProcess::Start, HelperTimeoutMs()); }

bool HasChild(pid_t pid) { return RenderingChild(pid) > 1; }

bool AllIdleWithin(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        bool busy = false;
        for (pid_t pid : pids) busy = busy || HasChild(pid);
        if (!busy) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
}

TEST(HelperPool, EveryPieceSoundsTheSameFromTwoHelpersAsFromOne) {
    for (const LanguageCase& language : LanguageCases()) {
        SCOPED_TRACE(language.name);
        StartedHelpers started;
        HelperPool pool = MakePool(started);
        const Rendered one = RenderWith(pool, language.text, language.voice, 1);
        const Rendered two = RenderWith(pool, language.text, language.voice, 2);
        ASSERT_EQ(one.status, S_OK);
        ASSERT_EQ(two.status, S_OK);
        EXPECT_EQ(started.Pids().size(), 2u);
        ASSERT_GE(one.pieces.size(), 8u);
        ASSERT_EQ(one.pieces.size(), two.pieces.size());
        for (std::size_t i = 0; i < one.pieces.size(); ++i)
            EXPECT_TRUE(one.pieces[i] == two.pieces[i]) << "piece " << i;
        // The whole text as one piece lasts as long as its pieces together.
        const Rendered whole =
            RenderWith(pool, language.text, language.voice, 1, {1u << 30, 1u << 30});
        ASSERT_EQ(whole.status, S_OK);
        ASSERT_EQ(whole.pieces.size(), 1u);
        EXPECT_NEAR(double(one.Samples()), double(whole.Samples()), 0.001 * whole.Samples());
    }
}

TEST(HelperPool, OrderHoldsWhenAHelperStopsForAMoment) {
    const LanguageCase language = LanguageCases()[0];
    StartedHelpers started;
    HelperPool pool = MakePool(started);
    const Rendered reference = RenderWith(pool, language.text, language.voice, 1);
    ASSERT_EQ(reference.status, S_OK);
    std::thread resume;
    Hooks hooks;
    hooks.onPiece = [&](std::size_t written) {
        if (written != 1) return;
        // The helper of the next piece halts: later pieces finish first.
        // A rendering child may end its piece between being seen and being
        // stopped: then the next one is taken.
        pid_t stopped = -1;
        for (int tries = 0; tries < 1000 && stopped <= 1; ++tries) {
            for (pid_t helper : started.Pids()) {
                const pid_t pid = RenderingChild(helper);
                if (pid > 1 && orvane::testing::SignalProcess(pid, SIGSTOP) == 0) {
                    stopped = pid;
                    break;
                }
            }
        }
        ASSERT_GT(stopped, 1);
        resume = std::thread([stopped] {
            std::this_thread::sleep_for(400ms);
            orvane::testing::SignalProcess(stopped, SIGCONT);
        });
    };
    const Rendered halted = RenderWith(pool, language.text, language.voice, 2, kTestPieces, hooks);
    if (resume.joinable()) resume.join();
    ASSERT_EQ(halted.status, S_OK);
    ASSERT_EQ(halted.pieces.size(), reference.pieces.size());
    for (std::size_t i = 0; i < reference.pieces.size(); ++i)
        EXPECT_TRUE(halted.pieces[i] == reference.pieces[i]) << "piece " << i;
}

TEST(HelperPool, CrashInAMiddlePieceEndsTheTextAfterThePiecesBeforeIt) {
    // eSpeak NG 1.51 dies on this one; it has no place to cut, so it is one piece.
    std::u16string crash;
    for (int i = 0; i < 300; ++i) crash += u"s'";
    const std::u16string text = EnglishText(12) + crash + u" " + EnglishText(12);
    HelperPool pool = MakePool();
    const Rendered before = RenderWith(pool, EnglishText(12), "gmw/en-US", 1);
    ASSERT_EQ(before.status, S_OK);

    // The pieces before the one that holds the crash.
    std::size_t intact = 0;
    PieceCutter cutter(text, kTestPieces);
    for (TextPiece piece; cutter.Next(&piece) && piece.end <= EnglishText(12).size();) ++intact;
    ASSERT_GE(intact, 3u);

    const Rendered crashed = RenderWith(pool, text, "gmw/en-US", 2);
    EXPECT_EQ(crashed.status, SPERR_ENGINE_CRASHED);
    // Every piece before the crash was written whole, none after it.
    ASSERT_EQ(crashed.pieces.size(), intact);
    for (std::size_t i = 0; i < intact; ++i)
        EXPECT_TRUE(crashed.pieces[i] == before.pieces[i]) << "piece " << i;

    // A fresh helper takes over and sounds like the first one.
    const Rendered after = RenderWith(pool, EnglishText(12), "gmw/en-US", 2);
    ASSERT_EQ(after.status, S_OK);
    ASSERT_EQ(after.pieces.size(), before.pieces.size());
    for (std::size_t i = 0; i < before.pieces.size(); ++i)
        EXPECT_TRUE(after.pieces[i] == before.pieces[i]) << "piece " << i;
}

// A helper keeps the last voice loaded for the pieces that follow; another
// voice, or one that does not load, must not leave a trace on what comes next.
TEST(HelperPool, VoicesInTurnSoundAsEachDoesInAFreshHelper) {
    const std::vector<LanguageCase> languages = LanguageCases();
    std::vector<Rendered> fresh;
    for (const LanguageCase& language : languages) {
        HelperPool pool = MakePool();
        fresh.push_back(RenderWith(pool, language.text, language.voice, 1));
        ASSERT_EQ(fresh.back().status, S_OK) << language.name;
    }
    StartedHelpers started;
    HelperPool pool = MakePool(started);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < languages.size(); ++i) {
            SCOPED_TRACE(std::string(languages[i].name) + ", round " + std::to_string(round));
            const Rendered again = RenderWith(pool, languages[i].text, languages[i].voice, 1);
            ASSERT_EQ(again.status, S_OK);
            ASSERT_EQ(again.pieces.size(), fresh[i].pieces.size());
            for (std::size_t p = 0; p < again.pieces.size(); ++p)
                EXPECT_TRUE(again.pieces[p] == fresh[i].pieces[p]) << "piece " << p;
        }
        EXPECT_EQ(RenderWith(pool, u"Hello.", "gmw/no-such-voice", 1).status, SPERR_NOT_FOUND);
    }
    EXPECT_EQ(started.Pids().size(), 1u) << "one helper served every voice";
}

struct EndCase {
    const char* name;
    HRESULT expected;
    bool stop;  // else the output fails
};

TEST(HelperPool, StopOrFailingOutputEndsEveryHelpersPieceAtOnce) {
    const std::u16string text = EnglishText(400);
    for (const EndCase& end :
         {EndCase{"stop", SPERR_PURGED, true}, EndCase{"disk full", SPERR_FILE_WRITE, false}}) {
        SCOPED_TRACE(end.name);
        StartedHelpers started;
        HelperPool pool = MakePool(started);
        Clock::time_point ended;
        std::thread stopper;
        Hooks hooks;
        if (end.stop) {
            hooks.onPiece = [&](std::size_t written) {
                if (written != 2) return;
                stopper = std::thread([&] {
                    ended = Clock::now();
                    pool.Stop();
                });
            };
        } else {
            hooks.onWrite = [&](std::size_t samples) {
                if (samples < 22050 * 20) return S_OK;
                ended = Clock::now();
                return SPERR_FILE_WRITE;
            };
        }
        const Rendered rendered = RenderWith(pool, text, "gmw/en-US", 2, kTestPieces, hooks);
        const auto returned = Clock::now();
        if (stopper.joinable()) stopper.join();
        EXPECT_EQ(rendered.status, end.expected);
        EXPECT_LT(rendered.pieces.size(), 20u);
        // Every helper has left its piece: none is rendering, and they stay.
        const auto pids = started.Pids();
        EXPECT_EQ(pids.size(), 2u);
        // A piece takes seconds to render; a loaded machine may take a few
        // hundred milliseconds to schedule the threads that end it.
        EXPECT_LT(returned - ended, 1s);
        EXPECT_TRUE(AllIdleWithin(pids, 1s));
        for (pid_t pid : pids)
            EXPECT_EQ(orvane::testing::SignalProcess(pid, 0), 0)
                << "helpers stay for the next text";
    }
}

}  // namespace
}  // namespace orvane::espeak
