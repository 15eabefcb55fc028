// Starting a helper: where it is looked for, what it inherits, how fast a
// helper that cannot run is seen, and that it never talks to the sound server.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "speech/espeak/helper_process.h"
#include "speech/espeak/voice_catalog.h"
#include "tests/espeak/engine_support.h"

namespace orvane::espeak::testing {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string LinkTarget(const std::string& path) {
    char buffer[256];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The descriptor numbers a process has open.
std::set<int> OpenDescriptors(pid_t pid) {
    std::set<int> fds;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) return fds;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
    }
    closedir(dir);
    return fds;
}

TEST(HelperStart, AHelperThatExitsAtOnceFailsWithinASecond) {
    ScopedEnvironment helper;
    helper.Set("ORVANE_HELPER", "/bin/true");
    auto start = Clock::now();
    std::unique_ptr<HelperProcess> process;
    EXPECT_EQ(HelperProcess::Start(&process), SPERR_ENGINE_CRASHED);
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_FALSE(process);

    EngineRuntime runtime;
    std::shared_ptr<ISpVoice> voice;
    start = Clock::now();
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), SPERR_ENGINE_CRASHED);
    EXPECT_LT(SecondsSince(start), 1.0);
}

TEST(HelperStart, TheHelperInheritsOnlyItsSocketAndTheStandardStreams) {
    // Descriptors without close-on-exec, as a program may be started with.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const int file = open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);

    std::unique_ptr<HelperProcess> helper;
    ASSERT_EQ(HelperProcess::Start(&helper), S_OK);
    const std::string fdDir = "/proc/" + std::to_string(helper->Pid()) + "/fd/";
    EXPECT_EQ(OpenDescriptors(helper->Pid()), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(LinkTarget(fdDir + "0").rfind("socket:", 0), 0u) << LinkTarget(fdDir + "0");
    EXPECT_EQ(LinkTarget(fdDir + "1"), LinkTarget(fdDir + "0"));
    helper.reset();

    for (int fd : {pipeFds[0], pipeFds[1], sockets[0], sockets[1], file}) close(fd);
}

TEST(HelperStart, TheHelperIsLookedForOnlyWhereTheProgramWasInstalled) {
    // This test program lives in the build tree, with no helper beside it or
    // in its ../libexec/orvane; the one just built is not found by its path.
    ScopedEnvironment helper;
    helper.Unset("ORVANE_HELPER");
    EXPECT_EQ(FindHelperPath(), "");
    std::unique_ptr<HelperProcess> process;
    EXPECT_EQ(HelperProcess::Start(&process), SPERR_HELPER_NOT_FOUND);
}

TEST(HelperStart, TheHelperNeverConnectsToTheSoundServer) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
    TempDir dir;
    const std::string log = dir.File("calls.log");
    // The helper greets, finds its input at an end and leaves: the whole of
    // its start-up, where eSpeak NG would set up a sound device.
    const std::string command = "strace -f -qq -e trace=connect,socket -o " + log + " " +
                                FindHelperPath() + " </dev/null >/dev/null 2>&1";
    const int status = RunProgram({"sh", "-c", command});
    std::ifstream calls(log);
    std::stringstream text;
    text << calls.rdbuf();
    if (status != 0 && text.str().empty()) GTEST_SKIP() << "strace cannot trace here";
    EXPECT_EQ(text.str().find("connect("), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("socket("), std::string::npos) << text.str();
}

// The helper started to list the voices stays, and the engine renders with
// it: a program that lists and then speaks starts one helper, not two.
TEST(HelperStart, TheHelperThatListedTheVoicesRendersTheFirstText) {
    EngineRuntime runtime;
    ResetVoiceCatalog();
    TempDir cache;  // empty: the voices are listed by a helper
    ScopedEnvironment environment;
    environment.Set("XDG_CACHE_HOME", cache.Path());
    std::shared_ptr<const VoiceCatalog> catalog;
    ASSERT_EQ(GetVoiceCatalog(&catalog), S_OK);
    const std::vector<pid_t> listing = RunningHelpers();
    ASSERT_EQ(listing.size(), 1u) << "the listing helper waits, idle";

    auto voice = CreateVoice();
    ASSERT_TRUE(voice);
    TempDir dir;
    ASSERT_EQ(RenderToFile(voice.get(), u"One helper.", dir.File("one.wav")), S_OK);
    EXPECT_EQ(RunningHelpers(), listing);
    EXPECT_TRUE(ReadWav(dir.File("one.wav")).ok);
}

// Counts the helper's starts: a script that notes each one, then runs it.
class CountedHelper {
  public:
    CountedHelper() {
        std::ofstream(script_) << "#!/bin/sh\necho start >>" << log_ << "\nexec "
                               << FindHelperPath() << " \"$@\"\n";
        chmod(script_.c_str(), 0700);
    }
    const std::string& Path() const { return script_; }
    int Starts() const {
        std::ifstream log(log_);
        int count = 0;
        for (std::string line; std::getline(log, line);) ++count;
        return count;
    }

  private:
    TempDir dir_;
    const std::string script_ = dir_.File("helper");
    const std::string log_ = dir_.File("starts.log");
};

// At start-up the voices are listed in the background (or taken from the
// cache, with a helper started beside them); either way the first text is
// rendered by that helper, so each start of the program starts one helper.
TEST(HelperStart, EachStartRendersItsFirstTextWithTheHelperStartedBesideTheListing) {
    CountedHelper helper;
    ScopedEnvironment environment;
    environment.Set("ORVANE_HELPER", helper.Path());
    TempDir dir;
    for (const char* start : {"no cache yet", "cached listing"}) {
        SCOPED_TRACE(start);
        const int before = helper.Starts();
        {
            EngineRuntime runtime;  // lists in the background, as the program does
            // The window is built while the prefetch's helper starts.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (helper.Starts() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            auto voice = CreateVoice();
            ASSERT_TRUE(voice);
            ASSERT_EQ(RenderToFile(voice.get(), u"One helper.", dir.File("one.wav")), S_OK);
            EXPECT_TRUE(ReadWav(dir.File("one.wav")).ok);
        }
        EXPECT_EQ(helper.Starts() - before, 1);
    }
}

}  // namespace
}  // namespace orvane::espeak::testing
