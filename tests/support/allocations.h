// Counts every allocation made through new in a test program that links allocations.cpp.
#pragma once

namespace allocations {

long Count();

}  // namespace allocations
