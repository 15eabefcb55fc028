/*
 * Blocks of the task allocator come from malloc and go back to free, while a shared countdown lets
 * tests make allocations fail after a chosen number of successes.
 */
#include "speech/task_allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace orvane {

namespace {
// A negative value means no limit; otherwise it is how many allocations may still succeed.
std::atomic<long> g_successesLeft{-1};

bool AllocationAllowed() {
    long left = g_successesLeft.load();
    // With 2 stored, two calls succeed (2 to 1, then 1 to 0) and every later call fails; a lost
    // race reloads left and tries again.
    while (left >= 0) {
        if (left == 0) return false;
        if (g_successesLeft.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}
}  // namespace

void* CoTaskMemAlloc(std::size_t size) {
    if (!AllocationAllowed()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(void* block) { std::free(block); }

void SetTaskAllocatorFailureAfter(long successes) { g_successesLeft.store(successes); }

char16_t* CoTaskMemDupString(std::u16string_view text) {
    auto* copy = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (copy == nullptr) return nullptr;
    if (!text.empty()) std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = u'\0';
    return copy;
}

}  // namespace orvane
