// Counts every allocation made through new in a test program that links allocations.cpp, and
// fails one on demand.
#pragma once

namespace allocations {

long Count();

// The nth allocation from now (1: the next) throws std::bad_alloc; 0 fails none.
void FailNth(long n);
// Whether the allocation FailNth asked for has failed since.
bool Failed();

}  // namespace allocations
