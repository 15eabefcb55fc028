// Object creation by class. The program registers its engine's classes at
// start-up; tests register scripted ones.
#pragma once

#include <functional>
#include <memory>

#include "speech/speech_engine.h"

namespace orvane {

enum class SpClass { SpVoice, SpObjectTokenCategory, SpObjectToken, SpStream, SpEncodedStream };

using ClassCreator = std::function<HRESULT(std::shared_ptr<IUnknown>* object)>;

// Replaces any earlier registration of the class; an empty creator removes it.
void RegisterClass(SpClass cls, ClassCreator creator);
void UnregisterAllClasses();

HRESULT CreateObject(SpClass cls, std::shared_ptr<IUnknown>* object);

// Creates an object of the class and asks it for interface T.
template <typename T>
HRESULT CoCreateInstance(SpClass cls, std::shared_ptr<T>* object) {
    if (object == nullptr) return E_POINTER;
    object->reset();
    std::shared_ptr<IUnknown> created;
    HRESULT status = CreateObject(cls, &created);
    if (Failed(status)) return status;
    auto typed = std::dynamic_pointer_cast<T>(created);
    if (!typed) return E_NOINTERFACE;
    *object = std::move(typed);
    return status;
}

// The speech runtime's start and shutdown. Uninitialise runs the shutdown
// hooks (engine teardown) in reverse order and removes every class.
HRESULT CoInitialize();
void CoUninitialize();
void AddRuntimeShutdownHook(std::function<void()> hook);

}  // namespace orvane
