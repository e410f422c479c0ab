// The raster kernel's files: buffered reads and seeks against a model of the
// file, the ends of the file and of 32-bit positions, refused names, handles.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dgnfilter/rasterkernel.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "toolkit/raster/raster_toolkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The few calls of the operating system the tests make beside the kernel.
#ifdef _WIN32
bool setFileSize(int fd, int64_t size) { return _chsize_s(fd, size) == 0; }
bool writeAt(int fd, const char* byte, int64_t at) {
    return _lseeki64(fd, at, SEEK_SET) == at && _write(fd, byte, 1) == 1;
}
// Not a regular file: the null device.
bool makeNonRegularFile(const std::string&, std::string* name) {
    *name = "NUL";
    return true;
}
#else
bool setFileSize(int fd, int64_t size) { return ftruncate(fd, size) == 0; }
bool writeAt(int fd, const char* byte, int64_t at) { return pwrite(fd, byte, 1, at) == 1; }
#ifndef __EMSCRIPTEN__
bool makeNonRegularFile(const std::string& path, std::string* name) {
    *name = path;
    return mkfifo(path.c_str(), 0600) == 0;
}
#endif
#endif

Bytes patternBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

class RasterFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        openBefore_ = rkOpenFileCount();
    }
    void TearDown() override {
        EXPECT_EQ(rkOpenFileCount(), openBefore_) << "a handle was left open";
    }
    std::string path(const std::string& name) const { return dir_ / name; }
    std::string writeFile(const std::string& name, const Bytes& bytes) {
        const std::string p = path(name);
        EXPECT_TRUE(testsupport::writeFile(p, bytes)) << p;
        return p;
    }
    int32_t openRead(const std::string& p) {
        return rkOpen(p.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ);
    }

    testsupport::TempDir dir_;
    int32_t openBefore_ = 0;
};

// Random seeks and reads of every size that matters (header words, whole
// elements, reads around and beyond the buffer size), checked against the
// bytes of the file and a model of the position.
void checkRandomReads(int32_t file, const Bytes& content) {
    const int64_t size = static_cast<int64_t>(content.size());
    const int32_t readSizes[] = {0, 1, 2, 3, 4, 36, 1024, 4095, 4097, 65535, 65536, 65537, 131074};
    std::mt19937 random(42);
    int64_t position = 0;
    Bytes got(131074 + 16);
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(position));
        switch (random() % 4) {
            case 0:
            case 1: {
                const int32_t count = readSizes[random() % std::size(readSizes)];
                const int32_t n = rkRead(file, got.data(), count);
                const int64_t expected =
                    std::max<int64_t>(0, std::min<int64_t>(count, size - position));
                ASSERT_EQ(n, expected);
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, content.begin() + position))
                    << "a read of " << count << " bytes";
                position += n;
                break;
            }
            case 2: {
                const int32_t target = static_cast<int32_t>(random() % (size + 1000));
                ASSERT_EQ(rkSeek(file, target, RK_SEEK_SET), target);
                position = target;
                break;
            }
            default: {
                // Mostly short steps back, as element parsing does, sometimes far.
                const int32_t delta = random() % 2
                                          ? -static_cast<int32_t>(random() % 8)
                                          : static_cast<int32_t>(random() % 140000) - 70000;
                const int32_t result = rkSeek(file, delta, RK_SEEK_CUR);
                if (position + delta < 0) {
                    ASSERT_LT(result, 0);
                } else {
                    position += delta;
                    ASSERT_EQ(result, position);
                }
                break;
            }
        }
        ASSERT_EQ(rkSeek(file, 0, RK_SEEK_CUR), position);
    }
}

TEST_F(RasterFile, ReadsGiveTheFileBytesAcrossBuffersWithInterleavedSeeks) {
    const Bytes content = patternBytes(3 * 65536 + 777, 7);
    const int32_t file = openRead(writeFile("data.bin", content));
    ASSERT_GE(file, 0);
    checkRandomReads(file, content);
    EXPECT_EQ(rkClose(file), RK_OK);
}

// A memory file reads as the file of its bytes would: the same random walk,
// the ends, the short reads told and the bytes counted; registering and
// ending the registration say what stands in their way.
TEST_F(RasterFile, AMemoryFileReadsAsAFileOfItsBytes) {
    const Bytes content = patternBytes(3 * 65536 + 777, 9);
    const std::string name = "memory: a design";
    ASSERT_EQ(
        rkRegisterMemoryFile(name.c_str(), content.data(), static_cast<int32_t>(content.size())),
        RK_OK);
    EXPECT_EQ(rkRegisterMemoryFile(name.c_str(), content.data(), 4), RK_ERROR_BAD_STATE);
    const int32_t file = openRead(name);
    ASSERT_GE(file, 0);
    const int64_t before = rkBytesRead();
    checkRandomReads(file, content);
    EXPECT_GT(rkBytesRead(), before);
    EXPECT_EQ(rkUnregisterMemoryFile(name.c_str()), RK_ERROR_BAD_STATE) << "a handle is open";

    uint8_t got[8];
    RkShortRead read{};
    ASSERT_EQ(rkSeek(file, static_cast<int32_t>(content.size()) - 2, RK_SEEK_SET),
              static_cast<int32_t>(content.size()) - 2);
    EXPECT_EQ(rkRead(file, got, 8), 2);
    ASSERT_EQ(rkLastShortRead(&read), 1);
    EXPECT_EQ(read.delivered, 2);
    EXPECT_EQ(read.endOfFile, 1);
    EXPECT_EQ(read.afterSeek, 1);
    ASSERT_EQ(rkSeek(file, static_cast<int32_t>(content.size()), RK_SEEK_SET),
              static_cast<int32_t>(content.size()));
    EXPECT_EQ(rkRead(file, got, 2), 0);
    ASSERT_EQ(rkLastShortRead(&read), 1);
    EXPECT_EQ(read.delivered, 0);
    EXPECT_EQ(read.afterSeek, 1);
    EXPECT_EQ(rkRead(file, got, 2), 0);
    ASSERT_EQ(rkLastShortRead(&read), 1);
    EXPECT_EQ(read.afterSeek, 0);

    // Two handles at once, each with its own position.
    const int32_t second = openRead(name);
    ASSERT_GE(second, 0);
    EXPECT_EQ(rkRead(second, got, 4), 4);
    EXPECT_EQ(Bytes(got, got + 4), Bytes(content.begin(), content.begin() + 4));
    EXPECT_EQ(rkClose(second), RK_OK);
    EXPECT_EQ(rkClose(file), RK_OK);

    EXPECT_EQ(rkUnregisterMemoryFile(name.c_str()), RK_OK);
    EXPECT_EQ(rkUnregisterMemoryFile(name.c_str()), RK_ERROR_BAD_PARAMETER);
    EXPECT_LT(openRead(name), 0) << "the name is no file once unregistered";
    EXPECT_EQ(rkLastOpenError(), ENOENT);

    // An empty memory file is a file of no bytes; bad arguments are refused.
    ASSERT_EQ(rkRegisterMemoryFile("empty", nullptr, 0), RK_OK);
    const int32_t empty = openRead("empty");
    ASSERT_GE(empty, 0);
    EXPECT_EQ(rkRead(empty, got, 2), 0);
    EXPECT_EQ(rkClose(empty), RK_OK);
    EXPECT_EQ(rkUnregisterMemoryFile("empty"), RK_OK);
    EXPECT_EQ(rkRegisterMemoryFile(nullptr, got, 1), RK_ERROR_BAD_PARAMETER);
    EXPECT_EQ(rkRegisterMemoryFile("", got, 1), RK_ERROR_BAD_PARAMETER);
    EXPECT_EQ(rkRegisterMemoryFile("x", got, -1), RK_ERROR_BAD_PARAMETER);
    EXPECT_EQ(rkRegisterMemoryFile("x", nullptr, 1), RK_ERROR_BAD_PARAMETER);
    EXPECT_EQ(rkUnregisterMemoryFile(nullptr), RK_ERROR_BAD_PARAMETER);
}

// The count of bytes read, which a progress report compares with the file's
// size: a pass through the file in small reads, as element parsing makes
// them, and one in a single large read, each count the file once.
TEST_F(RasterFile, BytesReadCountEachPassOnce) {
    const Bytes content = patternBytes(3 * 65536 + 777, 3);
    const int64_t size = static_cast<int64_t>(content.size());
    const int32_t file = openRead(writeFile("data.bin", content));
    ASSERT_GE(file, 0);
    const int64_t before = rkBytesRead();
    Bytes got(content.size() + 1);
    for (int64_t at = 0; at < size; at += 36) ASSERT_GT(rkRead(file, got.data(), 36), 0);
    EXPECT_EQ(rkRead(file, got.data(), 36), 0);
    EXPECT_EQ(rkBytesRead() - before, size);
    ASSERT_EQ(rkSeek(file, 0, RK_SEEK_SET), 0);
    ASSERT_EQ(rkRead(file, got.data(), static_cast<int32_t>(got.size())), size);
    EXPECT_EQ(rkBytesRead() - before, 2 * size);
    EXPECT_EQ(rkClose(file), RK_OK);
}

TEST_F(RasterFile, SeeksAndReadsAtAndPastTheEnd) {
    const Bytes content = patternBytes(100, 1);
    const int32_t file = openRead(writeFile("short.bin", content));
    ASSERT_GE(file, 0);
    uint8_t got[16];

    EXPECT_EQ(rkSeek(file, 97, RK_SEEK_SET), 97);
    EXPECT_EQ(rkRead(file, got, 10), 3);
    EXPECT_EQ(Bytes(got, got + 3), Bytes(content.begin() + 97, content.end()));
    EXPECT_EQ(rkRead(file, got, 10), 0);
    EXPECT_EQ(rkSeek(file, 0, RK_SEEK_CUR), 100);

    EXPECT_EQ(rkSeek(file, 5000, RK_SEEK_SET), 5000);
    EXPECT_EQ(rkRead(file, got, 2), 0);
    EXPECT_EQ(rkSeek(file, -4905, RK_SEEK_CUR), 95);
    EXPECT_EQ(rkRead(file, got, 2), 2);
    EXPECT_EQ(got[0], content[95]);

    // The largest position a 32-bit seek gives, and nothing beyond it.
    EXPECT_EQ(rkSeek(file, INT32_MAX, RK_SEEK_SET), INT32_MAX);
    EXPECT_EQ(rkRead(file, got, 2), 0);
    EXPECT_LT(rkSeek(file, 1, RK_SEEK_CUR), 0);
    EXPECT_EQ(rkSeek(file, 0, RK_SEEK_CUR), INT32_MAX);
    EXPECT_EQ(rkClose(file), RK_OK);
}

// The thread's last short read: where it began, what it asked and got, and
// whether a seek came just before it; cleared by the next open.
TEST_F(RasterFile, TheLastShortReadIsToldUntilTheNextOpen) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs a second thread (the WebAssembly build is single-threaded)";
#endif
    const std::string name = writeFile("ends.bin", patternBytes(100, 4));
    const int32_t file = openRead(name);
    ASSERT_GE(file, 0);
    RkShortRead read{};
    uint8_t got[16];
    EXPECT_EQ(rkLastShortRead(&read), 0) << "no short read since the open";
    EXPECT_EQ(rkRead(file, got, 16), 16);
    EXPECT_EQ(rkLastShortRead(&read), 0) << "a whole read is not told";

    struct Step {
        int32_t seekTo;  // -1: no seek before the reads
        int32_t reads;   // reads of 4 bytes in a row; the last one is told
        int32_t position, delivered, afterSeek;
    };
    const Step steps[] = {
        {100, 1, 100, 0, 1},  // nothing at the end, straight after a seek
        {96, 2, 100, 0, 0},   // nothing at the end, after a whole read
        {98, 1, 98, 2, 1},    // part of the read, after a seek
        {94, 2, 98, 2, 0},    // part of it, after a read
        {-1, 1, 100, 0, 0},   // on from where the last one ended
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.seekTo);
        if (s.seekTo >= 0) {
            ASSERT_EQ(rkSeek(file, s.seekTo, RK_SEEK_SET), s.seekTo);
        }
        for (int32_t i = 0; i < s.reads; ++i) {
            rkRead(file, got, 4);
        }
        ASSERT_EQ(rkLastShortRead(&read), 1);
        EXPECT_EQ(read.file, file);
        EXPECT_EQ(read.position, s.position);
        EXPECT_EQ(read.requested, 4);
        EXPECT_EQ(read.delivered, s.delivered);
        EXPECT_EQ(read.endOfFile, 1);
        EXPECT_EQ(read.afterSeek, s.afterSeek);
    }
    EXPECT_EQ(rkClose(file), RK_OK);
    // The first read after an open counts as one straight after a seek.
    const Bytes empty;
    const int32_t second = openRead(writeFile("empty.bin", empty));
    ASSERT_GE(second, 0);
    EXPECT_EQ(rkLastShortRead(&read), 0) << "an open forgets the last short read";
    EXPECT_EQ(rkRead(second, got, 2), 0);
    ASSERT_EQ(rkLastShortRead(&read), 1);
    EXPECT_EQ(read.position, 0);
    EXPECT_EQ(read.delivered, 0);
    EXPECT_EQ(read.afterSeek, 1);
    // Each thread has its own.
    int32_t other = -1;
    std::thread([&] { other = rkLastShortRead(&read); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(rkLastShortRead(nullptr), 0);
    EXPECT_EQ(rkClose(second), RK_OK);
}

TEST_F(RasterFile, BadArgumentsGiveStatusesAndKeepThePosition) {
    const int32_t file = openRead(writeFile("args.bin", patternBytes(64, 2)));
    ASSERT_GE(file, 0);
    ASSERT_EQ(rkSeek(file, 10, RK_SEEK_SET), 10);
    struct {
        int32_t offset, origin;
    } const badSeeks[] = {
        {-1, RK_SEEK_SET}, {-11, RK_SEEK_CUR}, {INT32_MIN, RK_SEEK_CUR}, {0, 2}, {0, -1}, {0, 3}};
    for (const auto& s : badSeeks) {
        EXPECT_LT(rkSeek(file, s.offset, s.origin), 0) << s.offset << " from " << s.origin;
    }
    EXPECT_EQ(rkSeek(file, 0, RK_SEEK_CUR), 10);

    uint8_t got[4];
    EXPECT_EQ(rkRead(file, got, -1), -1);
    EXPECT_EQ(rkRead(file, nullptr, 4), -1);
    EXPECT_EQ(rkRead(file, got, 0), 0);
    EXPECT_EQ(rkSeek(file, 0, RK_SEEK_CUR), 10);
    EXPECT_EQ(rkClose(file), RK_OK);
}

TEST_F(RasterFile, BadAndClosedHandlesGiveStatuses) {
    const int32_t closed = openRead(writeFile("closed.bin", patternBytes(8, 3)));
    ASSERT_GE(closed, 0);
    ASSERT_EQ(rkClose(closed), RK_OK);
    uint8_t got[4];
    for (int32_t handle : {closed, -1, -20, 7777, 1 << 20, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(rkRead(handle, got, 4), -1);
        EXPECT_LT(rkSeek(handle, 0, RK_SEEK_SET), 0);
        EXPECT_LT(rkClose(handle), 0);
    }
}

TEST_F(RasterFile, RefusedOpensSayWhy) {
    const std::string file = writeFile("plain.bin", patternBytes(8, 4));
#ifndef __EMSCRIPTEN__  // node's file system has no FIFOs to refuse
    std::string fifo;
    ASSERT_TRUE(makeNonRegularFile(path("fifo"), &fifo));
#endif
    const std::string missing = dir_ / "missing.dgn";
    const std::string dir = dir_.path().string();
    struct {
        const char* name;
        int32_t flags;
        int32_t error;
    } const cases[] = {
        {dir.c_str(), RK_OPEN_READ_BINARY, EISDIR},
        {missing.c_str(), RK_OPEN_READ_BINARY, ENOENT},
#ifndef __EMSCRIPTEN__
        {fifo.c_str(), RK_OPEN_READ_BINARY, EINVAL},  // not a regular file, and no hang
#endif
        {file.c_str(), RK_OPEN_READ_BINARY | 1, EINVAL},
        {file.c_str(), RK_OPEN_READ_BINARY | 2, EINVAL},
        {nullptr, RK_OPEN_READ_BINARY, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_LT(rkOpen(c.name, c.flags, RK_PERMISSION_READ), 0);
        EXPECT_EQ(rkLastOpenError(), c.error);
    }
    EXPECT_EQ(rkOpenFileCount(), openBefore_);

#ifndef __EMSCRIPTEN__  // single-threaded there
    // The reason belongs to the thread whose open failed.
    ASSERT_LT(rkOpen(missing.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ), 0);
    std::thread([&] {
        EXPECT_EQ(rkLastOpenError(), 0);
        EXPECT_LT(rkOpen(dir.c_str(), RK_OPEN_READ_BINARY, RK_PERMISSION_READ), 0);
        EXPECT_EQ(rkLastOpenError(), EISDIR);
    }).join();
    EXPECT_EQ(rkLastOpenError(), ENOENT);
#endif

    // Access bits 0 with other flag bits is still a read.
    const int32_t handle = rkOpen(file.c_str(), 0, 0);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(rkClose(handle), RK_OK);
}

TEST_F(RasterFile, PositionsStayWithin32Bits) {
    // Sparse files: a file of INT32_MAX bytes is read to its last byte; one of
    // 2 GiB is refused rather than given positions that wrap.
    const std::string largest = path("largest.bin");
    const std::string tooLarge = path("too-large.bin");
    int fd = open(largest.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const bool sparse = setFileSize(fd, INT32_MAX) && writeAt(fd, "z", INT32_MAX - 1);
    close(fd);
    fd = open(tooLarge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const bool sparse2 = setFileSize(fd, int64_t(1) << 31);
    close(fd);
    if (!sparse || !sparse2) GTEST_SKIP() << "no sparse files here";

    const int32_t file = openRead(largest);
    ASSERT_GE(file, 0);
    uint8_t got[8];
    EXPECT_EQ(rkSeek(file, INT32_MAX - 1, RK_SEEK_SET), INT32_MAX - 1);
    EXPECT_EQ(rkRead(file, got, 8), 1);
    EXPECT_EQ(got[0], 'z');
    // Grown past 2 GiB while open: reads still stop at the last 32-bit position.
    fd = open(largest.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(setFileSize(fd, int64_t(INT32_MAX) + 100));
    close(fd);
    EXPECT_EQ(rkSeek(file, INT32_MAX - 1, RK_SEEK_SET), INT32_MAX - 1);
    EXPECT_EQ(rkRead(file, got, 8), 1);
    EXPECT_EQ(rkRead(file, got, 8), 0);
    EXPECT_EQ(rkSeek(file, 0, RK_SEEK_CUR), INT32_MAX);
    EXPECT_EQ(rkClose(file), RK_OK);

    EXPECT_LT(openRead(tooLarge), 0);
    EXPECT_EQ(rkLastOpenError(), EFBIG);
}

TEST_F(RasterFile, ManyHandlesAreSmallIndependentAndReused) {
    const Bytes content = patternBytes(300 * 7 + 64, 5);
    const std::string p = writeFile("many.bin", content);
    std::vector<int32_t> handles;
    for (int i = 0; i < 300; ++i) {
        handles.push_back(openRead(p));
        ASSERT_GE(handles.back(), 0);
        ASSERT_LT(handles.back(), openBefore_ + 300 + 16);
    }
    EXPECT_EQ(rkOpenFileCount(), openBefore_ + 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(rkSeek(handles[i], i * 7, RK_SEEK_SET), i * 7);
    for (int round = 0; round < 3; ++round) {
        for (int i = 299; i >= 0; --i) {
            uint8_t got[4];
            ASSERT_EQ(rkRead(handles[i], got, 4), 4);
            for (int k = 0; k < 4; ++k) ASSERT_EQ(got[k], content[i * 7 + round * 4 + k]);
        }
    }
    const int32_t freed = handles[123];
    ASSERT_EQ(rkClose(freed), RK_OK);
    const int32_t again = openRead(p);
    EXPECT_EQ(again, freed);
    handles[123] = again;
    for (int32_t h : handles) EXPECT_EQ(rkClose(h), RK_OK);
}

TEST_F(RasterFile, ThreadsReadTheirOwnHandlesAtOnce) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "needs a second thread (the WebAssembly build is single-threaded)";
#endif
    const Bytes content = patternBytes(150000, 6);
    const std::string p = writeFile("shared.bin", content);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int iteration = 0; iteration < 10; ++iteration) {
                const int32_t file = openRead(p);
                if (file < 0) {
                    ++failures[t];
                    continue;
                }
                Bytes whole;
                uint8_t chunk[5000];
                int32_t n;
                while ((n = rkRead(file, chunk, 1 + random() % 5000)) > 0) {
                    whole.insert(whole.end(), chunk, chunk + n);
                }
                if (n < 0 || whole != content) ++failures[t];
                if (rkClose(file) != RK_OK) ++failures[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace
