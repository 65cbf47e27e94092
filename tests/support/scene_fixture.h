#pragma once

#include <gtest/gtest.h>

#include "driver/scene_state.h"

// Tests that touch the scene state start and end in the state main leaves before the
// parse: program start (no objects, lights, colours or camera frame) with main's defaults.
class SceneStateTest : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        resetSceneState();
        setMainDefaults();
    }
};
