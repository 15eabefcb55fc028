/*
 * Exercises the process-wide class registry behind CoCreateInstance. Tests register a creator per
 * class, create objects through the interface the caller asks for, and check both the status code
 * and that the out pointer stays null on each failure. The registry is global, so every test
 * starts and ends with it emptied. The last test also covers the initialise count and the shutdown
 * hooks that fire when it drops to zero.
 */
#include "speech/class_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scripted_engine.h"

namespace orvane {
namespace {

class ClassFactoryTest : public ::testing::Test {
  protected:
    // Registrations outlive a single test, so clearing both before and after keeps one test's
    // classes from leaking into the next.
    void SetUp() override { UnregisterAllClasses(); }
    void TearDown() override { UnregisterAllClasses(); }

    // Source of the scripted voices, streams and registrations that the creators below hand out.
    scripted::ScriptedEngine engine;
};

TEST_F(ClassFactoryTest, AnUnregisteredClassIsNotRegistered) {
    std::shared_ptr<ISpVoice> voice;
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(voice, nullptr);
}

TEST_F(ClassFactoryTest, CreatesTheRegisteredClassAndChecksTheInterface) {
    RegisterClass(SpClass::SpStream, [this](std::shared_ptr<IUnknown>* object) {
        *object = engine.NewStream();
        return S_OK;
    });
    std::shared_ptr<ISpStream> stream;
    EXPECT_EQ(CoCreateInstance(SpClass::SpStream, &stream), S_OK);
    EXPECT_NE(dynamic_cast<scripted::ScriptedStream*>(stream.get()), nullptr);

    std::shared_ptr<ISpVoice> notAVoice;
    // Asking for the same class through an interface its object lacks gives E_NOINTERFACE and
    // leaves the pointer null.
    EXPECT_EQ(CoCreateInstance(SpClass::SpStream, &notAVoice), E_NOINTERFACE);
    EXPECT_EQ(notAVoice, nullptr);
}

TEST_F(ClassFactoryTest, PassesACreatorsFailureOnAndNeverHandsOutItsObject) {
    RegisterClass(SpClass::SpVoice, [this](std::shared_ptr<IUnknown>* object) {
        *object = engine.NewVoice();
        // The creator fills the out object yet reports failure; the caller must see only the
        // status, never the half-made object.
        return E_OUTOFMEMORY;
    });
    std::shared_ptr<ISpVoice> voice;
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), E_OUTOFMEMORY);
    EXPECT_EQ(voice, nullptr);
}

TEST_F(ClassFactoryTest, ASuccessWithoutObjectIsAFailure) {
    RegisterClass(SpClass::SpVoice, [](std::shared_ptr<IUnknown>*) { return S_OK; });
    std::shared_ptr<ISpVoice> voice;
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), E_FAIL);
    EXPECT_EQ(voice, nullptr);
}

TEST_F(ClassFactoryTest, AnEmptyCreatorRemovesTheClass) {
    auto registration = engine.Register();
    std::shared_ptr<ISpVoice> voice;
    ASSERT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), S_OK);
    // An empty std::function stands in for a creator and unregisters the class instead of storing
    // anything.
    RegisterClass(SpClass::SpVoice, {});
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), REGDB_E_CLASSNOTREG);
}

TEST_F(ClassFactoryTest, ANullOutPointerIsRefused) {
    auto registration = engine.Register();
    EXPECT_EQ(CoCreateInstance<ISpVoice>(SpClass::SpVoice, nullptr), E_POINTER);
}

TEST_F(ClassFactoryTest, ShutdownRunsHooksInReverseOrderOnlyAtTheLastUninitialise) {
    std::vector<int> order;
    EXPECT_EQ(CoInitialize(), S_OK);
    // A second CoInitialize while already initialised returns S_FALSE and raises the count to two,
    // so two CoUninitialize calls are needed to shut down.
    EXPECT_EQ(CoInitialize(), S_FALSE);
    auto registration = engine.Register();
    for (int i = 1; i <= 3; ++i) AddRuntimeShutdownHook([&order, i] { order.push_back(i); });

    // First of the two uninitialises: the count is not yet zero, so no hook runs and the
    // registration still creates objects.
    CoUninitialize();
    EXPECT_TRUE(order.empty());
    std::shared_ptr<ISpVoice> voice;
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), S_OK);

    // Last uninitialise: the hooks run newest first (3, 2, 1) and the registry is emptied, so
    // creation fails afterwards.
    CoUninitialize();
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), REGDB_E_CLASSNOTREG);

    // A fresh start runs no hook left over from the last one.
    EXPECT_EQ(CoInitialize(), S_OK);
    CoUninitialize();
    EXPECT_EQ(order.size(), 3u);
}

}  // namespace
}  // namespace orvane
