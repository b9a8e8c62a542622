// Replaces the global new and delete of the test program with counting ones.
#include "tests/support/allocations.h"

#include <cstdlib>
#include <new>

namespace {
long g_count = 0;
}  // namespace

void* operator new(std::size_t size) {
    ++g_count;
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace allocations {

long Count() { return g_count; }

}  // namespace allocations
