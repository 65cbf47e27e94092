#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "accel/flat_tree.h"
#include "accel/slabs.h"
#include "accel/traversal.h"
#include "accel_fixture.h"

// The any-hit query of shadow rays must answer exactly as the nearest-hit query does for the
// same ray, limit and excluded primitive, over the flat copy with every packet variant and
// over the records, and whatever blocker hint it is offered.

namespace {

constexpr PacketTest kPacketTests[] = {PacketTest::Widest, PacketTest::Baseline, PacketTest::Plain};

struct Query {
    Ray ray;
    double maxDist;
    const Object* exclude;
};

class AnyHitTest : public AccelTest {
  protected:
    void TearDown() override {
        usePacketTest(PacketTest::Widest);
        AccelTest::TearDown();
    }

    // `candidates`: primitives to offer as blocker hints, each query trying a few of them
    // and the hint the previous queries left.
    void expectSameAnswers(const std::vector<Query>& queries,
                           const std::vector<Object*>& candidates = {}) {
        ASSERT_NE(myObjectList, nullptr);
        ChildList* list = myObjectList->kind == kBoundingNode ? myObjectList->children : nullptr;
        const FlatTree* flat = list != nullptr ? list->flat : nullptr;
        BlockerHint carried;
        int hintsFollowed = 0;
        int blocked = 0;
        for (std::size_t q = 0; q < queries.size(); ++q) {
            SCOPED_TRACE("query " + std::to_string(q));
            const Query& query = queries[q];
            Hit hit;
            const int want = intersect(query.ray, query.maxDist, hit, query.exclude);
            for (PacketTest test : kPacketTests) {
                usePacketTest(test);
                EXPECT_EQ(intersectAny(query.ray, query.maxDist, query.exclude), want)
                    << "packet test " << static_cast<int>(test);
            }
            EXPECT_EQ(intersectAny(query.ray, query.maxDist, query.exclude, &carried), want)
                << "with the hint left by earlier queries";
            if (flat != nullptr) {
                for (std::size_t c = q % 7; c < candidates.size(); c += candidates.size() / 5 + 1) {
                    BlockerHint offered = {flat->serial, candidates[c]};
                    EXPECT_EQ(intersectAny(query.ray, query.maxDist, query.exclude, &offered), want)
                        << "with a hint to primitive " << c;
                    hintsFollowed += offered.blocker == candidates[c] && want == 1 ? 1 : 0;
                }
            }
            if (list != nullptr) {
                list->flat = nullptr;
                EXPECT_EQ(intersectAny(query.ray, query.maxDist, query.exclude), want)
                    << "over the records";
                list->flat = flat;
            }
            blocked += want;
        }
        // Both answers must occur, or the comparison proves little.
        EXPECT_GT(blocked, 0);
        EXPECT_LT(blocked, static_cast<int>(queries.size()));
        if (!candidates.empty()) {
            EXPECT_GT(hintsFollowed, 0) << "no offered hint was ever the blocker";
        }
    }
};

// Random scenes of spheres, triangles, patches and planes; shadow rays from points on the
// primitives towards random lights, rays with a zero component, limits at the exact
// distance of a hit, and rays the screen must leave alone (NaN, tiny or no direction).
// The screened rays walk the shadow copy, regrouped as the flat copy is not; the others
// the flat copy.
TEST_F(AnyHitTest, RandomScenesAnswerLikeTheNearestHit) {
    const unsigned seed = 8675309;
    SCOPED_TRACE("seed " + std::to_string(seed));
    iPQSize = 1 << 16;
    std::mt19937 random(seed);
    auto uniform = [&](double from, double to) {
        return std::uniform_real_distribution<double>(from, to)(random);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int scene = 0; scene < 5; ++scene) {
        SCOPED_TRACE("scene " + std::to_string(scene));
        freeList(&myObjectList);
        nPrims = 0;
        std::vector<Object*> prims;
        for (int n = 0; n < 400 + 300 * scene; ++n) {
            const Vector c = {uniform(-10, 10), uniform(-10, 10), uniform(-10, 10)};
            auto near = [&] { return c + Vector{uniform(-2, 2), uniform(-2, 2), uniform(-2, 2)}; };
            if (n % 4 == 0) {
                prims.push_back(makeTriangle(new Vector[3]{c, near(), near()}));
            } else if (n % 4 == 1) {
                Vector data[6] = {c, near(), near(), near(), near(), near()};
                prims.push_back(makePatch(data));
            } else {
                prims.push_back(makeSphere(c.x, c.y, c.z, uniform(0.05, 1.5)));
            }
        }
        if (scene % 2 == 1) {
            prims.push_back(makePlane(0, 0, 1, 11));
        }
        buildBoundingSlabs();
        ASSERT_NE(myObjectList->children->flat, nullptr);
        EXPECT_NE(myObjectList->children->flat->shadowPackets, nullptr);

        std::vector<Query> queries;
        for (int r = 0; r < 800; ++r) {
            Vector origin = {uniform(-12, 12), uniform(-12, 12), uniform(-12, 12)};
            const Vector light = {uniform(-15, 15), uniform(-15, 15), uniform(-15, 15)};
            const Object* exclude = nullptr;
            if (r % 2 == 0) {
                // From a point of a sphere, leaving it out, as the shading does.
                exclude = prims[r % prims.size()];
                if (exclude->kind == kSphere) {
                    const SphereData& s = exclude->shape.sphere;
                    origin = s.center + s.radius * unit(light - s.center);
                }
            }
            Vector d = light - origin;
            if (r % 7 == 0) {
                d.x = 0;
            }
            double dist = VecNorm(d);
            const Ray ray = {origin, d};
            if (r % 5 == 0) {
                // The limit at exactly the nearest hit: that hit no longer counts.
                Hit hit;
                if (intersect(ray, dist, hit, exclude) != 0) {
                    dist = hit.t;
                }
            }
            queries.push_back({ray, dist, exclude});
        }
        queries.push_back({{{nan, 0, 0}, {0, 0, 1}}, 30, nullptr});
        queries.push_back({{{0, 0, -20}, {0, nan, 1}}, 30, nullptr});
        queries.push_back({{{0, 0, -20}, {0, 0, 1}}, nan, nullptr});
        queries.push_back({{{0, 0, -20}, {0, 0, 0}}, 30, nullptr});
        queries.push_back({{{0.5, 0.25, -20}, {1e-200, 0, 1}}, 40, nullptr});
        expectSameAnswers(queries, prims);
    }
}

// Unit boxes of fixed hits on a lattice, walked by rays along lattice lines and through
// shared faces; and a lone primitive, which answers for itself whatever the limit and the
// excluded primitive.
TEST_F(AnyHitTest, LatticesAndALonePrimitiveAnswerLikeTheNearestHit) {
    std::vector<Object*> prims;
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 6; ++y) {
            const double t = (x + y) % 3 == 0 ? -1 : x + 0.5;
            prims.push_back(addFixed({double(x), double(y), 0}, {x + 1.0, y + 1.0, 1}, t));
        }
    }
    buildBoundingSlabs();
    std::vector<Query> queries;
    for (int k = 0; k < 300; ++k) {
        const Vector origin = {k % 7 - 0.5, k / 7 % 7 - 0.5, k % 3 * 0.5};
        const Vector d = unit({k % 2 == 0 ? 1.0 : 0.0, (k % 5) - 2.0, k % 3 == 0 ? 0.0 : 0.5});
        queries.push_back(
            {{origin, d}, k % 4 == 0 ? 2.5 : 10, k % 6 == 0 ? prims[k % 36] : nullptr});
    }
    expectSameAnswers(queries, prims);

    freeList(&myObjectList);
    nPrims = 0;
    Object* lone = addFixed({0, 0, 0}, {1, 1, 1}, 5);
    buildBoundingSlabs();
    // Beyond the limit and excluded, it still blocks.
    EXPECT_EQ(intersectAny({{0, 0, -1}, {0, 0, 1}}, 1, lone), 1);
}

// A queue too small for the nearest-hit walk: the any-hit walk over the flat copy needs
// none and never stops; over the records it stops no earlier than the nearest-hit walk.
TEST_F(AnyHitTest, SmallQueuesStopShadowRaysLaterOrNotAtAll) {
    for (int k = 0; k < 80; ++k) {
        makeSphere(k % 5, (k / 5) % 4, k / 20, 0.9);
    }
    buildBoundingSlabs();
    ChildList* list = myObjectList->children;
    const FlatTree* flat = list->flat;
    ASSERT_NE(flat, nullptr);
    const Query queries[] = {
        {{{2, 1.5, 1}, {0, 0, 0}}, 50, nullptr},
        {{{2, 1.5, -5}, {0, 0, 1}}, 50, nullptr},
        {{{-3, -3, -3}, unit({1, 0.8, 0.6})}, 50, nullptr},
        {{{2, 1.5, 10}, unit({0.1, 0.1, -1})}, 50, nullptr},
    };
    int nearestStops = 0;
    for (int size : {3, 5, 8, 12}) {
        iPQSize = size;
        for (std::size_t q = 0; q < std::size(queries); ++q) {
            SCOPED_TRACE("size " + std::to_string(size) + " query " + std::to_string(q));
            const Query& query = queries[q];
            const int nearest = statusOf([&] {
                Hit hit;
                intersect(query.ray, query.maxDist, hit, query.exclude);
            });
            nearestStops += nearest == 1 ? 1 : 0;
            EXPECT_EQ(statusOf([&] { intersectAny(query.ray, query.maxDist, query.exclude); }), 0);
            list->flat = nullptr;
            const int records =
                statusOf([&] { intersectAny(query.ray, query.maxDist, query.exclude); });
            list->flat = flat;
            EXPECT_TRUE(records == 0 || (records == 1 && nearest == 1)) << records;
        }
    }
    EXPECT_GT(nearestStops, 0);
}

} // namespace
