#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "scene/block_table.h"
#include "scene/scene_error.h"

// Checks shared by the tests that read scenes in-process or through the programs.

// The statistics a successful parse prints, one line per row of the counted-block table:
// every count 0 except those named, as in {{"sphere(s)", 2}, {"light(s)", 1}}.
inline std::string statisticsText(std::initializer_list<std::pair<std::string_view, int>> counts) {
    std::size_t used = 0;
    std::string text = "\n\n";
    for (const CountedBlock& block : kCountedBlocks) {
        int value = 0;
        for (const auto& [name, count] : counts) {
            if (name == block.name) {
                value = count;
                ++used;
            }
        }
        text += " Number of " + std::string(block.name) + ":\t\t" + std::to_string(value) + "\n";
    }
    // A misspelt name would otherwise expect a count of 0 without a word.
    if (used != counts.size())
        throw std::invalid_argument("statisticsText: unknown block name");
    return text;
}

// Runs every case of a table of scene errors through `attempt`, which returns the error the
// case raised (or nothing), and checks its message and line under the case's name.
// A case has `name`, `message` and `line`.
template <class Cases, class Attempt> void expectSceneErrors(const Cases& cases, Attempt attempt) {
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<SceneError> error = attempt(test);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message, test.message);
        EXPECT_EQ(error->line, test.line);
    }
}
