/*
 * Runs the farm program in its slurm mode on a live single-node Slurm cluster and checks what it
 * prints, the joined picture, the per-part logs and what Slurm records for the jobs. The fixture
 * skips every test when SLURM_CONF is unset, so the suite still passes on machines without a
 * cluster. Each test makes a fresh FarmFolder, calls farm with a part count and --wait, then reads
 * the captured output and the folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "farm_fixture.h"

// quellix-farm on a real single-node Slurm cluster. Run by tests/farm/with-slurm-cluster,
// which starts the cluster and sets SLURM_CONF.

namespace fs = std::filesystem;

namespace {

class FarmSlurmTest : public testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp marks the test skipped, and the test body never runs.
        if (std::getenv("SLURM_CONF") == nullptr) {
            GTEST_SKIP() << "no Slurm cluster (run through tests/farm/with-slurm-cluster)";
        }
    }
};

TEST_F(FarmSlurmTest, JobArrayAndJoinWriteTheWholePicture) {
    FarmFolder folder;
    const RunResult result =
        folder.farm("slurm", {"--parts", "8", "--wait", "--sbatch", "--comment=quellix-farm-test"},
                    quellixMtPath());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::smatch ids;
    // Group 1 captures the job array's id and group 2 the join job's id; the list 0 to 7 shows
    // that all eight parts went into one array.
    ASSERT_TRUE(std::regex_search(result.out, ids,
                                  std::regex("parts 0,1,2,3,4,5,6,7 of 8: job array ([0-9]+)\n"
                                             "quellix-farm: join: job ([0-9]+)\n")))
        << result.out;
    EXPECT_NE(result.out.find(" Joined 8 parts into: pic.ppm\n"), std::string::npos);
    folder.expectWholePicture();
    EXPECT_NE(
        folder.dir.read("farm-logs/part-3-of-8.log").find(" Rendering to: pic.part-3-of-8.ppm"),
        std::string::npos);
    // The --sbatch options reached Slurm.
    const RunResult job =
        runProgram(findOnPath("scontrol"), {"show", "job", ids[2].str()}, folder.dir.path());
    // Queries the join job, ids[2], so the comment must have reached the join's submission.
    EXPECT_NE(job.out.find("Comment=quellix-farm-test"), std::string::npos) << job.out << job.err;
}

TEST_F(FarmSlurmTest, ResumeSubmitsOnlyMissingPieces) {
    FarmFolder folder;
    ASSERT_EQ(folder.farm("slurm", {"--parts", "4", "--wait"}, quellixPath()).status, 0);
    // Parts 0, 2 and 3 stay in place, so the resume is expected to submit an array of part 1 alone
    // and then join again.
    fs::remove(folder.dir.path() / "pic.ppm");
    fs::remove(folder.dir.path() / "pic.part-1-of-4.ppm");
    const RunResult resumed =
        folder.farm("slurm", {"--parts", "4", "--wait", "--resume"}, quellixPath());
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_NE(resumed.out.find("parts 1 of 4: job array"), std::string::npos) << resumed.out;
    folder.expectWholePicture();
}

TEST_F(FarmSlurmTest, AFailingPartCancelsTheJoin) {
    FarmFolder folder;
    // A known earlier picture shows that a failed run leaves pic.ppm as it was.
    folder.dir.write("pic.ppm", "the previous picture");
    const RunResult result = folder.farm("slurm", {"--parts", "4", "--wait"},
                                         (folder.dir.path() / "failing-quellix").string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("part 2 of 4 failed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("failing-quellix: this part breaks"), std::string::npos)
        << result.err;
    EXPECT_EQ(folder.dir.read("pic.ppm"), "the previous picture");
    EXPECT_FALSE(fs::exists(folder.dir.path() / "farm-logs/join.log")) << "the join never ran";
}

} // namespace
