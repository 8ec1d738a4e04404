// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// The image name (IMAGENAME, header bytes 24 to 103): set with --name, kept
// through SGI to SGI conversions, none from other inputs; read back from the
// file's bytes by the test itself.

#include <gtest/gtest.h>

#include <string>

#include "test_images.h"
#include "tool_runner.h"

namespace {

// The 80 bytes of IMAGENAME as a string, zeros and all.
std::string nameField(const std::string& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin() + 24, bytes.begin() + 104);
}

std::string padded(const std::string& name) { return name + std::string(80 - name.size(), '\0'); }

TEST(ImageNameTest, SetWithNameKeptThroughSgiConversionsAndNoneFromOtherInputs) {
    const std::string dir = freshDirectory();
    const Image image = patternImage(9, 5, 3);
    writeFile(dir + "/in.ppm", encodePnm(image, '6'));
    const std::string longest(79, 'n');
    struct Case {
        std::vector<std::string> args;
        const char* out;
        std::string name;
    };
    const Case cases[] = {
        {{"convert", "--name", "harbour at dusk", "in.ppm", "named.sgi"}, "named.sgi", "harbour at dusk"},
        {{"convert", "--raw", "--name", longest, "in.ppm", "longest.sgi"}, "longest.sgi", longest},
        {{"convert", "in.ppm", "unnamed.sgi"}, "unnamed.sgi", ""},
        // SGI to SGI keeps the input's name, run-length or not, unless --name says otherwise.
        {{"convert", "named.sgi", "kept.sgi"}, "kept.sgi", "harbour at dusk"},
        {{"convert", "--raw", "--depth", "32", "longest.sgi", "kept-raw.sgi"}, "kept-raw.sgi", longest},
        {{"convert", "--name", "renamed", "named.sgi", "renamed.sgi"}, "renamed.sgi", "renamed"},
        {{"convert", "--to", "sgi", "-o", "batch", "--name", "every one", "in.ppm"}, "batch/in.sgi", "every one"},
        {{"sample", "--size", "3x2", "--name", "a sample", "sample.sgi"}, "sample.sgi", "a sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const ToolRun r = runTool(c.args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(nameField(dir + "/" + c.out), padded(c.name));
    }
    // The name is a header field only: the pixels are those of the input.
    EXPECT_EQ(decodeSgi(readFile(dir + "/kept.sgi")).image, image);
    const ToolRun info = runTool({"info", "kept.sgi"}, dir);
    EXPECT_NE(info.out.find(", named \"harbour at dusk\""), std::string::npos) << info.out;
}

}  // namespace
