// The task allocator: blocks handed across the engine interface (wave formats,
// ids, texts) come from here and are freed here by whoever received them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);

// Tests make allocations fail so the out-of-memory paths run: after `successes`
// further allocations, every allocation fails until reset with -1.
void SetTaskAllocatorFailureAfter(long successes);

// Copies text into a task-allocated, zero-terminated block; null on failure.
char16_t* CoTaskMemDupString(std::u16string_view text);

struct TaskMemDeleter {
    void operator()(void* block) const { CoTaskMemFree(block); }
};
template <typename T>
using TaskMemPtr = std::unique_ptr<T, TaskMemDeleter>;

}  // namespace orvane
