// The software device's frame record, which is made again every frame in the same storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "d3d8/software/soft_internal.h"

namespace {

// Every byte of a command is written as it is recorded, so growing the record leaves what its
// storage held: zeroing it first would be a second pass over tens of kilobytes a frame.
TEST(FrameRecord, GrowsWithoutZeroingWhatItAdds) {
    const size_t kBytes = 4096;
    d3d8::soft::FrameRecord record(kBytes);
    std::memset(record.data(), 0xAB, kBytes);
    const uint8_t* storage = record.data();
    record.clear();
    record.resize(kBytes);
    ASSERT_EQ(record.data(), storage) << "the record moved to other storage";
    EXPECT_EQ(std::count(record.begin(), record.end(), 0xAB), static_cast<long>(kBytes));
}

}  // namespace
