// Replaces the global new and delete of the test program with counting ones.
#include "tests/support/allocations.h"

#include <cstdlib>
#include <new>

namespace {
long g_count = 0;
long g_failAt = 0;  // the count that fails; 0: none
bool g_failed = false;
}  // namespace

void* operator new(std::size_t size) {
    ++g_count;
    if (g_count == g_failAt) {
        g_failAt = 0;
        g_failed = true;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace allocations {

long Count() { return g_count; }

void FailNth(long n) {
    g_failAt = n > 0 ? g_count + n : 0;
    g_failed = false;
}

bool Failed() { return g_failed; }

}  // namespace allocations
