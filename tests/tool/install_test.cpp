// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// `cmake --install` gives a prefix whose tool runs from anywhere: it finds
// its kernel library and the filter module relative to its own executable,
// also after the whole prefix has been moved.

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "test_images.h"
#include "tool_runner.h"

namespace {

TEST(InstallTest, InstalledToolRunsFromAnywhereAndAfterTheTreeMoves) {
    const std::string dir = freshDirectory();
    const std::string prefix = dir + "/prefix";
    const ToolRun install = runProgram({SGI_CMAKE_COMMAND, "--install", SGI_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const std::string moved = dir + "/moved";
    ASSERT_EQ(::rename(prefix.c_str(), moved.c_str()), 0);
    const std::string tool = moved + "/bin/sgitool";
    const Image image = patternImage(12, 9, 3, 4);
    writeFile(dir + "/in.ppm", encodePnm(image, '6'));

    // Run from an unrelated directory, with nothing pointing at the build tree.
    const ToolRun convert = runProgram({tool, "convert", dir + "/in.ppm", dir + "/out.sgi"}, "/");
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_EQ(decodeSgi(readFile(dir + "/out.sgi")).image, image);
    const ToolRun info = runProgram({tool, "info", dir + "/out.sgi"}, "/");
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("12 x 9 RGB, 8 bits per sample"), std::string::npos) << info.out;
}

}  // namespace
