/*
 * Keeps one process-wide registry of class creators, shutdown hooks and an initialization count,
 * all under one mutex. CreateObject copies the creator out under the lock and calls it unlocked,
 * so a creator may itself register or create.
 */
#include "speech/class_factory.h"

#include <map>
#include <mutex>
#include <vector>

namespace orvane {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<SpClass, ClassCreator> creators;
    std::vector<std::function<void()>> shutdownHooks;
    int initialisations = 0;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

void RegisterClass(SpClass cls, ClassCreator creator) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (creator) {
        // Registering an existing class replaces its creator. An empty creator removes the class
        // instead.
        registry.creators[cls] = std::move(creator);
    } else {
        registry.creators.erase(cls);
    }
}

void UnregisterAllClasses() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.creators.clear();
}

HRESULT CreateObject(SpClass cls, std::shared_ptr<IUnknown>* object) {
    if (object == nullptr) return E_POINTER;
    object->reset();
    ClassCreator creator;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto found = registry.creators.find(cls);
        if (found == registry.creators.end()) return REGDB_E_CLASSNOTREG;
        creator = found->second;
    }
    HRESULT status = creator(object);
    // A creator that reports success but returns no object is turned into E_FAIL, so callers can
    // rely on a non-null object on success.
    if (Succeeded(status) && !*object) return E_FAIL;
    if (Failed(status)) object->reset();
    return status;
}

HRESULT CoInitialize() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    ++registry.initialisations;
    return registry.initialisations == 1 ? S_OK : S_FALSE;
}

void AddRuntimeShutdownHook(std::function<void()> hook) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.shutdownHooks.push_back(std::move(hook));
}

void CoUninitialize() {
    std::vector<std::function<void()>> hooks;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        // Only the call that brings the count to zero tears down. For example, after two
        // CoInitialize calls, the first CoUninitialize leaves the count at 1 and returns. A call
        // with the count already at 0 also tears down.
        if (registry.initialisations > 0 && --registry.initialisations > 0) return;
        hooks.swap(registry.shutdownHooks);
        registry.creators.clear();
    }
    // Hooks run outside the lock, newest first, and each batch runs once, because the swap emptied
    // the registry's list.
    for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook) (*hook)();
}

}  // namespace orvane
