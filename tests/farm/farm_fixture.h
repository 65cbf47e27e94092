#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "run_program.h"

// End-to-end runs of quellix-farm in a temporary folder holding the random-feature scene.

inline std::string farmPath() {
    return (std::filesystem::path(quellixPath()).parent_path() / "quellix-farm").string();
}

// A folder with the scene, the picture one quellix --seed 0 run writes of it (whole.ppm, or
// whole.png for a PNG folder), and a stand-in renderer that fails part `failing` of any split
// and runs quellix otherwise.
class FarmFolder {
  public:
    static constexpr int kFailingPart = 2;

    explicit FarmFolder(std::string type = "ppm") : extension("." + type) {
        stageScene(SceneFolder::Golden, "random_mix.qlx", dir.path());
        std::vector<std::string> args = scene();
        args.insert(args.end(), {"--seed", "0", "-o", "whole"});
        const RunResult result = runProgram(quellixPath(), args, dir.path());
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        whole = dir.read("whole" + extension);
        const std::filesystem::path failing =
            dir.write("failing-quellix", "#!/bin/sh\n"
                                         "case \"$*\" in *\"--part 2/\"*)\n"
                                         "  echo 'failing-quellix: this part breaks' >&2\n"
                                         "  exit 3 ;;\n"
                                         "esac\n"
                                         "exec '" +
                                             quellixPath() + "' \"$@\"\n");
        std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
    }

    // The scene's options: every random feature, an odd height.
    std::vector<std::string> scene() const {
        return {"-i", "random_mix.qlx", "-r", "40", "37", "-" + extension.substr(1), "-aaa", "8"};
    }

    // quellix-farm MODE OPTIONS -- PROGRAM scene options -o pic
    RunResult farm(const std::string& mode, const std::vector<std::string>& options,
                   const std::string& program) const {
        std::vector<std::string> args = {mode};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.push_back(program);
        const std::vector<std::string> sceneArgs = scene();
        args.insert(args.end(), sceneArgs.begin(), sceneArgs.end());
        args.insert(args.end(), {"-o", "pic"});
        return runProgram(farmPath(), args, dir.path());
    }

    void expectWholePicture() const {
        ASSERT_TRUE(std::filesystem::exists(dir.path() / ("pic" + extension)));
        const std::string picture = dir.read("pic" + extension);
        const std::size_t offset = firstDifference(picture, whole);
        EXPECT_TRUE(picture == whole)
            << "first difference at byte " << offset << pixelAt(whole, extension, offset);
    }

    std::string extension;
    TempDir dir;
    std::string whole;
};
