// Sets or unsets environment variables for the life of the guard and puts the
// old values back afterwards (e.g. the locale that picks the UI language).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace orvane::scripted {

class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    // Unsets every name in `cleared` first.
    explicit ScopedEnvironment(std::initializer_list<const char*> cleared);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const char* name, const std::string& value);
    void Unset(const char* name);

  private:
    void Remember(const char* name);

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// LC_ALL as given, LC_MESSAGES and LANG unset.
class ScopedLocale : public ScopedEnvironment {
  public:
    explicit ScopedLocale(const char* locale) : ScopedEnvironment({"LC_MESSAGES", "LANG"}) {
        Set("LC_ALL", locale);
    }
};

}  // namespace orvane::scripted
