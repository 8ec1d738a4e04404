// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The kernel's memory files: bytes reached by kernelOpen through a name that
// no file on disk has, read, written and sought as files are, and the module
// loading from and saving into them exactly as it does with files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_names.h"
#include "host_row_sink.h"
#include "host_sample_save.h"
#include "kernel_services.h"
#include "memory_files.h"
#include "module_host.h"

namespace {

std::u16string nameOf(KernelMemoryFile file) {
    FltChar name[KERNEL_MEMORY_FILE_NAME_CHARS];
    kernelMemoryFileName(file, name);
    return name;
}

std::vector<uint8_t> bytesOf(KernelMemoryFile file) {
    uint64_t size = 0;
    const uint8_t* bytes = kernelMemoryFileBytes(file, &size);
    return bytes == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes, bytes + size);
}

TEST(KernelMemoryFiles, LentBytesReadAndSeekAsAFileAndRefuseWriting) {
    const std::string text = "0123456789";
    const KernelMemoryFile file = kernelMemoryFileForBytes(text.data(), text.size());
    ASSERT_NE(file, 0u);
    const std::u16string name = nameOf(file);
    EXPECT_EQ(kernelOpen(name.c_str(), KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE, KERNEL_PERMIT_WRITE),
              FLT_NO_FILE);

    const FltFileHandle a = kernelOpen(name.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    const FltFileHandle b = kernelOpen(name.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    ASSERT_NE(a, FLT_NO_FILE);
    ASSERT_NE(b, FLT_NO_FILE);
    ASSERT_NE(a, b);
    char got[16] = {};
    EXPECT_EQ(kernelRead(a, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "0123");
    // Each handle has its own position.
    EXPECT_EQ(kernelRead(b, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "01");
    EXPECT_EQ(kernelSeek(a, 0, KERNEL_SEEK_CURRENT), 4);
    EXPECT_EQ(kernelSeek(a, 3, KERNEL_SEEK_CURRENT), 7);
    EXPECT_EQ(kernelRead(a, got, 16), 3) << "a read at the end is short";
    EXPECT_EQ(std::string(got, 3), "789");
    EXPECT_EQ(kernelRead(a, got, 1), 0);
    EXPECT_EQ(kernelSeek(a, -1, KERNEL_SEEK_START), -1);
    EXPECT_EQ(kernelSeek(a, 0, KERNEL_SEEK_CURRENT), 10) << "a refused seek leaves the position";
    EXPECT_EQ(kernelSeek(a, 1000, KERNEL_SEEK_START), 1000);
    EXPECT_EQ(kernelRead(a, got, 1), 0);
    EXPECT_EQ(kernelWrite(a, "x", 1), 0);
    EXPECT_EQ(kernelRead(a, got, -1), -1);

    // Removed, the name opens nothing; handles open on it go on reading.
    kernelMemoryFileRemove(file);
    EXPECT_EQ(kernelOpen(name.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ), FLT_NO_FILE);
    EXPECT_EQ(kernelSeek(b, 8, KERNEL_SEEK_START), 8);
    EXPECT_EQ(kernelRead(b, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "89");
    kernelClose(a);
    kernelClose(b);
    EXPECT_EQ(kernelRead(a, got, 1), -1) << "a closed handle is no handle";
}

TEST(KernelMemoryFiles, ANameOfTheirFormNeverReachesTheSystem) {
    // The lone surrogate would reach the system as U+FFFD: a file of that
    // name in the working folder must not be opened in a memory file's place.
    const KernelMemoryFile gone = kernelMemoryFileForBytes("", 0);
    const std::u16string name = nameOf(gone);
    kernelMemoryFileRemove(gone);
    modhost::TempDir dir;
    const std::string onDisk = fileNameToUtf8(name.c_str());
    ASSERT_EQ(onDisk.substr(0, 3), "\xEF\xBF\xBD");
    modhost::writeFile(dir.file(onDisk), {1, 2, 3});
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const FltFileHandle file = kernelOpen(name.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ);
    EXPECT_EQ(::chdir(previous), 0);
    std::free(previous);
    EXPECT_EQ(file, FLT_NO_FILE);
    if (file != FLT_NO_FILE) kernelClose(file);
    // Names of the form with no number, or digits beyond 64 bits, name nothing.
    for (const std::u16string& odd : {std::u16string(u"\xD800"), std::u16string(u"\xD800memory-file-"),
                                      std::u16string(u"\xD800memory-file-99999999999999999999")}) {
        EXPECT_EQ(kernelOpen(odd.c_str(), KERNEL_OPEN_READ_ONLY, KERNEL_PERMIT_READ), FLT_NO_FILE);
    }
}

TEST(KernelMemoryFiles, WritesGrowTheFileUpToItsCapacity) {
    const KernelMemoryFile file = kernelMemoryFileCreate(100000);
    ASSERT_NE(file, 0u);
    const std::u16string name = nameOf(file);
    FltFileHandle h = kernelOpen(name.c_str(), KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE, KERNEL_PERMIT_WRITE);
    ASSERT_NE(h, FLT_NO_FILE);
    EXPECT_EQ(kernelWrite(h, "abc", 3), 3);
    // A write behind a seek past the end extends the file with zeros between.
    EXPECT_EQ(kernelSeek(h, 70000, KERNEL_SEEK_START), 70000);
    EXPECT_EQ(kernelWrite(h, "z", 1), 1);
    std::vector<uint8_t> bytes = bytesOf(file);
    ASSERT_EQ(bytes.size(), 70001u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "abc");
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[69999], 0);
    EXPECT_EQ(bytes[70000], 'z');
    // Past the capacity nothing is written.
    const std::vector<char> big(30000, 'q');
    EXPECT_EQ(kernelWrite(h, big.data(), 30000), 0);
    EXPECT_EQ(bytesOf(file).size(), 70001u);
    EXPECT_EQ(kernelSeek(h, 1, KERNEL_SEEK_START), 1);
    EXPECT_EQ(kernelWrite(h, "XY", 2), 2);
    char got[4] = {};
    EXPECT_EQ(kernelSeek(h, 0, KERNEL_SEEK_START), 0);
    EXPECT_EQ(kernelRead(h, got, 4), 4);
    EXPECT_EQ(std::memcmp(got, "aXY\0", 4), 0);
    kernelClose(h);
    // A truncating open empties it.
    h = kernelOpen(name.c_str(), KERNEL_OPEN_READ_WRITE | KERNEL_OPEN_CREATE | KERNEL_OPEN_TRUNCATE,
                   KERNEL_PERMIT_WRITE);
    ASSERT_NE(h, FLT_NO_FILE);
    EXPECT_EQ(bytesOf(file).size(), 0u);
    kernelClose(h);
    kernelMemoryFileRemove(file);
    uint64_t size = 1;
    EXPECT_EQ(kernelMemoryFileBytes(file, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

// Rows of an image in memory, for the sample extension's save.
class ImageRows : public HostRowSource {
public:
    explicit ImageRows(const modhost::Image& image) : image_(image) {}
    int32_t width() const override { return image_.width; }
    int32_t height() const override { return image_.height; }
    int32_t channels() const override { return image_.channels; }
    int32_t bytesPerSample() const override { return 1; }
    bool bottomUp() const override { return true; }
    const uint8_t* row(int32_t index) override { return image_.row(index); }

private:
    const modhost::Image& image_;
};

TEST(KernelMemoryFiles, TheModuleSavesAndLoadsThemAsFiles) {
    const FilterModule& module = modhost::module();
    const modhost::Image image = modhost::patternImage(37, 11, 3, 5);
    modhost::TempDir dir;
    for (int32_t format : {FLT_FORMAT_SGI, FLT_FORMAT_SGI_RLE}) {
        SCOPED_TRACE(format);
        const std::string path = dir.file("disk-" + std::to_string(format) + ".sgi");
        ImageRows rows(image);
        ASSERT_EQ(hostSaveSamples(module.saveSamples, fileNameFromUtf8(path), &rows, {3, 1}, format), FLT_OK);
        const KernelMemoryFile out = kernelMemoryFileCreate(1 << 20);
        ASSERT_EQ(hostSaveSamples(module.saveSamples, nameOf(out), &rows, {3, 1}, format), FLT_OK);
        const std::vector<uint8_t> disk = modhost::readFile(path);
        EXPECT_EQ(bytesOf(out), disk);

        // Loaded back from lent bytes, the rows are the image's.
        const KernelMemoryFile in = kernelMemoryFileForBytes(disk.data(), disk.size());
        HostBitmap bitmap;
        std::string error;
        ASSERT_TRUE(hostBitmapCreate(&bitmap, 37, 11, {3, 1}, true, UINT64_MAX, &error));
        HostLoadTarget target;
        target.width = 37;
        target.height = 11;
        target.channels = 3;
        target.bitmap = &bitmap;
        ASSERT_EQ(hostLoadSamples(module.loadSamples, nameOf(in), &target), FLT_OK);
        for (int32_t y = 0; y < 11; ++y) {
            ASSERT_EQ(std::memcmp(bitmap.row(y), image.row(y), image.rowBytes()), 0) << "row " << y;
        }
        // Cut short, the load fails as a truncated file's does.
        const KernelMemoryFile cut = kernelMemoryFileForBytes(disk.data(), disk.size() - 5);
        EXPECT_EQ(hostLoadSamples(module.loadSamples, nameOf(cut), &target), FLT_READ_FAILED);

        // A save that passes the capacity fails, as a full disk does.
        const KernelMemoryFile small = kernelMemoryFileCreate(disk.size() - 1);
        EXPECT_EQ(hostSaveSamples(module.saveSamples, nameOf(small), &rows, {3, 1}, format), FLT_WRITE_FAILED);
        for (KernelMemoryFile f : {out, in, cut, small}) kernelMemoryFileRemove(f);
    }
}

}  // namespace
