/*
 * Each Set or Unset first records the variable's current value, or nullopt when unset, then
 * changes it; the destructor replays saved_ to restore or unset each name.
 */
#include "tests/support/scoped_environment.h"

#include <algorithm>
#include <cstdlib>

namespace orvane::scripted {

ScopedEnvironment::ScopedEnvironment(std::initializer_list<const char*> cleared) {
    for (const char* name : cleared) Unset(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    // Newest first, so a name changed twice ends on its first saved value.
    for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) {
        if (entry->second) {
            setenv(entry->first.c_str(), entry->second->c_str(), 1);
        } else {
            unsetenv(entry->first.c_str());
        }
    }
}

void ScopedEnvironment::Remember(const char* name) {
    const char* value = std::getenv(name);
    // A name missing from the environment is saved as nullopt, so teardown unsets it rather than
    // setting it to an empty string.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::Set(const char* name, const std::string& value) {
    Remember(name);
    setenv(name, value.c_str(), 1);
}

void ScopedEnvironment::Unset(const char* name) {
    Remember(name);
    unsetenv(name);
}

}  // namespace orvane::scripted
