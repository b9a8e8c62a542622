// Hex colours, image comparison and a small PNG writer for the tests' failure messages.
#include "tests/support/pixels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace pixels {
namespace {

namespace fs = std::filesystem;

// The digits are a minimum width, padded with zeros: 0x21 with 6 digits prints as 0x000021. A
// longer value prints whole, so a colour without alpha must be masked beforehand, as Rgb does.
// Eight digits with the prefix and the terminator take 11 of the 16 characters.
std::string HexDigits(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// --- PNG: zlib with stored blocks only, so nothing beyond the checksums is needed.

uint32_t Crc32(const std::vector<uint8_t>& bytes, size_t from) {
    // Works bit by bit without a table, from the given index to the end of the bytes.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Reducing after each byte keeps both sums below 65521, so they cannot overflow however long the
// data is. The single byte 0x61 gives a = 98 and b = 98, hence 0x00620062.
uint32_t Adler32(const std::vector<uint8_t>& bytes) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Shifting makes the result independent of the machine's byte order: 600 is written as 00 00 02
// 58.
void PutBigEndian(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift : {24, 16, 8, 0}) out->push_back(static_cast<uint8_t>(value >> shift));
}

// The type must have at least four characters, of which the first four are written.
void PutChunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& data) {
    PutBigEndian(png, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because the checksum covers the type and the data but not
    // the length.
    const size_t typeStart = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    PutBigEndian(png, Crc32(*png, typeStart));
}

// Each block carries a 5-byte header before its bytes. A 600 x 600 frame gives 1,440,600 raw bytes
// and so 22 blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
    // A stored block gives its length in 16 bits, so longer data has to be split.
    const size_t kMaxBlock = 65535;
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t offset = 0;
    // The body runs at least once, so empty data still gets the final block a reader waits for.
    do {
        const size_t length = std::min(kMaxBlock, raw.size() - offset);
        // Data that ends exactly on a block's limit marks that block as last, and no empty one
        // follows.
        const bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
        // Unlike the PNG fields, the length goes low byte first, followed by its complement: 600
        // is written as 58 02 A7 FD.
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
        offset += length;
    } while (offset < raw.size());
    // The checksum is taken over the raw data, not over the blocks with their headers.
    PutBigEndian(&out, Adler32(raw));
    return out;
}

// Writes the image as an 8-bit RGBA PNG; false when the file cannot be written.
bool WritePng(const Image& image, const std::string& path) {
    if (image.width <= 0 || image.height <= 0) return false;
    std::vector<uint8_t> raw;
    // Each row takes one filter byte and four bytes per pixel.
    raw.reserve(static_cast<size_t>(image.height) * (1 + 4 * image.width));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < image.width; ++x) {
            const uint32_t pixel = image.At(x, y);
            // The pixel is held as 0xAARRGGBB and the file wants red, green, blue, alpha, so
            // 0xFF333321 is written as 33 33 21 FF.
            for (int shift : {16, 8, 0, 24}) raw.push_back(static_cast<uint8_t>(pixel >> shift));
        }
    }
    std::vector<uint8_t> header;
    PutBigEndian(&header, static_cast<uint32_t>(image.width));
    PutBigEndian(&header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(&png, "IHDR", header);
    PutChunk(&png, "IDAT", StoredZlib(raw));
    PutChunk(&png, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // A stream that failed to open stays failed through the write, so this result covers a missing
    // folder too.
    return static_cast<bool>(out);
}

// Slashes, as in the names of parameterised tests, become underscores, so the name stays a single
// path component. Different names can end up the same: "a b" and "a/b" both give a_b.
std::string FileNamePart(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    return text;
}

// <output root>/<Suite>.<Test>; CTest sets the root under the build tree, and a run by hand
// writes below the current folder.
fs::path TestFolder() {
    // GoogleTest returns null here when no test is running, so images can be saved only from
    // within a test.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* root = std::getenv("TEST_OUTPUT_DIR");
    // An empty variable counts as unset.
    return fs::path(root && *root ? root : "test-output") /
           FileNamePart(std::string(test->test_suite_name()) + "." + test->name());
}

// The file's path, or why it is missing.
std::string Written(const Image& image, const fs::path& folder, const std::string& name) {
    // With an error code the call does not throw. A folder that could not be made shows up as a
    // failed write below, and the test's own message survives.
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string path = (folder / (FileNamePart(name) + ".png")).string();
    return WritePng(image, path) ? path : "cannot be written to " + path;
}

// --- Comparison.

int Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// The channels are subtracted as ints, so the order of the two pixels does not matter. 0x333321
// against 0x353320 differs by 2, 0 and 1, which gives 2.
int LargestChannelDifference(uint32_t a, uint32_t b, bool alpha) {
    int largest = 0;
    for (int shift : {0, 8, 16, 24}) {
        if (shift == 24 && !alpha) continue;
        largest = std::max(largest, std::abs(Channel(a, shift) - Channel(b, shift)));
    }
    return largest;
}

std::string Describe(uint32_t argb, bool alpha) { return alpha ? Hex(Argb(argb)) : Hex(Rgb(argb)); }

// Used when alpha is not compared, since a frame with zero alpha would otherwise look transparent
// in an image viewer.
Image Opaque(Image image) {
    for (uint32_t& pixel : image.pixels) pixel |= 0xFF000000;
    return image;
}

// Differing pixels in red over the expected image darkened to a quarter, so they stand out
// where they lie.
Image Difference(const Image& produced, const Image& expected, const Tolerance& tolerance) {
    Image difference = expected;
    // One index serves both images, so they must have the same size, which WriteImages checks
    // first.
    for (size_t i = 0; i < difference.pixels.size(); ++i) {
        const uint32_t e = expected.pixels[i];
        const int channel = LargestChannelDifference(produced.pixels[i], e, tolerance.alpha);
        // The same test as in SameImage, so the red pixels are exactly the ones its message
        // counts.
        if (channel > tolerance.perChannel) {
            difference.pixels[i] = 0xFFFF0000;
        } else {
            // Dividing the sum by 3 gives the average and by 4 more the quarter. White gives 765 /
            // 12 = 63, the brightest grey possible.
            const uint32_t grey = (Channel(e, 16) + Channel(e, 8) + Channel(e, 0)) / 12;
            difference.pixels[i] = 0xFF000000 | grey << 16 | grey << 8 | grey;
        }
    }
    return difference;
}

// Writes the images the failure talks about and lists them in its message.
void WriteImages(const Image& produced, const Image& expected, const Tolerance& tolerance,
                 const std::string& what, ::testing::AssertionResult* failure) {
    // A named comparison gets its own folder, so several in one test do not overwrite each other's
    // files.
    const fs::path folder = what.empty() ? TestFolder() : TestFolder() / FileNamePart(what);
    struct Named {
        const char* name;
        Image image;
    };
    std::vector<Named> images = {{"produced", produced}, {"expected", expected}};
    const bool sameSize = produced.width == expected.width && produced.height == expected.height;
    if (sameSize) images.push_back({"difference", Difference(produced, expected, tolerance)});
    for (Named& named : images) {
        // Both branches yield a temporary copy, which the reference keeps alive to the end of this
        // pass.
        const Image& image = tolerance.alpha ? named.image : Opaque(named.image);
        *failure << "\n  " << named.name << ": " << Written(image, folder, named.name);
    }
}

}  // namespace

std::string Hex(Argb colour) { return HexDigits(colour.value, 8); }
std::string Hex(Rgb colour) { return HexDigits(colour.value, 6); }
// These operators stand in the namespace of their types, where GoogleTest finds them when it
// prints a failed comparison.
std::ostream& operator<<(std::ostream& out, Argb colour) { return out << Hex(colour); }
std::ostream& operator<<(std::ostream& out, Rgb colour) { return out << Hex(colour); }

::testing::AssertionResult SameImage(const Image& produced, const Image& expected,
                                     const Tolerance& tolerance, const std::string& what) {
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (!what.empty()) failure << what << ": ";
    // Sizes come first, because the loop below walks both pixel arrays with one index.
    if (produced.width != expected.width || produced.height != expected.height) {
        failure << "produced " << produced.width << " x " << produced.height << ", expected "
                << expected.width << " x " << expected.height;
        WriteImages(produced, expected, tolerance, what, &failure);
        return failure;
    }
    long differing = 0;
    size_t first = 0;
    int largest = 0;
    for (size_t i = 0; i < produced.pixels.size(); ++i) {
        const int difference =
            LargestChannelDifference(produced.pixels[i], expected.pixels[i], tolerance.alpha);
        if (difference <= tolerance.perChannel) continue;
        // The index is stored only while the count is still zero, which keeps the first difference
        // in row order.
        if (differing++ == 0) first = i;
        largest = std::max(largest, difference);
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    // Rows follow one another in the array, so index 1805 in a 600-pixel-wide image is (5, 3). A
    // pixel has differed by now, so an empty image never reaches the division.
    const int x = static_cast<int>(first % produced.width);
    const int y = static_cast<int>(first / produced.width);
    failure << differing << " of " << produced.pixels.size() << " pixels differ ("
            << tolerance.name << ", within " << tolerance.perChannel
            << " per channel), by up to " << largest << "; the first at (" << x << ", " << y
            << "): produced " << Describe(produced.pixels[first], tolerance.alpha)
            << ", expected " << Describe(expected.pixels[first], tolerance.alpha);
    WriteImages(produced, expected, tolerance, what, &failure);
    return failure;
}

// Nothing is clipped here: the caller must keep the rectangle inside the image.
Image Crop(const Image& image, int x, int y, int width, int height) {
    Image part;
    part.width = width;
    part.height = height;
    part.pixels.reserve(static_cast<size_t>(width) * height);
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            part.pixels.push_back(image.At(column, row));
    return part;
}

Image Filled(int width, int height, uint32_t argb) {
    Image image;
    image.width = width;
    image.height = height;
    // The width is widened before multiplying, so the product is not computed in int.
    image.pixels.assign(static_cast<size_t>(width) * height, argb);
    return image;
}

// A second save under the same name in one test replaces the first. When writing fails, the
// returned text says so instead of giving only the path.
std::string Save(const Image& image, const std::string& name) {
    return Written(image, TestFolder(), name);
}

}  // namespace pixels
