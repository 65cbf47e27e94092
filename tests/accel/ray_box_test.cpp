#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "accel/flat_tree.h"
#include "accel/ray_box.h"
#include "accel/traversal.h"
#include "accel_fixture.h"

// The box tests of the walks: one record's box (through checkAndEnqueue), and the packet
// variants of the flat copy, each of which must refuse and key every lane exactly as the
// one-box test does. Every variant this processor can run is checked, the plain one
// included, which x86 builds never use for pictures.

namespace {

using RayBoxTest = AccelTest;

struct BoxCase {
    const char* name;
    Vector lower, upper, origin, direction;
    double limit;
    bool queued;
    double key;
};

std::vector<BoxCase> boxCases() {
    const double s = 1 / std::sqrt(2.0);
    return {
        {"box ahead", {2, -1, -1}, {3, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1e10, true, 2},
        {"ray going -x", {-3, -1, -1}, {-2, 1, 1}, {0, 0, 0}, {-1, 0, 0}, 1e10, true, 2},
        {"box behind", {-3, -1, -1}, {-2, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1e10, false, 0},
        {"ends 0.0005 ahead", {-1, -1, -1}, {0.0005, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1e10, false, 0},
        {"ends 0.001 ahead", {-1, -1, -1}, {0.001, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1e10, true, -1},
        {"starts inside", {-1, -2, -3}, {1, 2, 3}, {0, 0, 0}, {1, 0, 0}, 1e10, true, -1},
        {"beside on a zero axis", {2, 5, -1}, {3, 6, 1}, {0, 0, 0}, {1, 0, 0}, 1e10, true, 2},
        {"beside on a -0 axis", {2, 5, -1}, {3, 6, 1}, {0, 0, 0}, {1, -0.0, 0}, 1e10, true, 2},
        {"beyond the limit", {2, -1, -1}, {3, 1, 1}, {0, 0, 0}, {1, 0, 0}, 1.5, false, 0},
        {"entered at the limit", {2, -1, -1}, {3, 1, 1}, {0, 0, 0}, {1, 0, 0}, 2, true, 2},
        {"diagonal hit", {2, 2, -1}, {3, 3, 1}, {0, 0, 0}, {s, s, 0}, 1e10, true, 2 / s},
        {"diagonal miss", {2, -1, -1}, {3, -0.5, 1}, {0, 0, 0}, {s, s, 0}, 1e10, false, 0},
        {"late entry on y", {1, 4, -1}, {9, 5, 1}, {0, 0, 0}, {s, s, 0}, 1e10, true, 4 / s},
    };
}

TEST_F(RayBoxTest, BoxTestQueuesWhatTheRayCrossesAtItsEntryDistance) {
    for (const BoxCase& c : boxCases()) {
        SCOPED_TRACE(c.name);
        Object* box = newFixed(c.lower, c.upper, 1);
        const double origin[3] = {c.origin.x, c.origin.y, c.origin.z};
        const double direction[3] = {c.direction.x, c.direction.y, c.direction.z};
        QueueEntry queue[4] = {};
        int count = 0;
        checkAndEnqueue(box, c.limit, origin, direction, queue, count);
        ASSERT_EQ(count, c.queued ? 1 : 0);
        if (c.queued) {
            EXPECT_EQ(queue[1].object, box);
            EXPECT_DOUBLE_EQ(queue[1].key, c.key);
        }
        releaseObject(box);
    }
}

// One packet variant: prepare and refused in one call, compiled for the instructions the
// variant needs.
using PacketFn = int (*)(const ChildPacket& packet, const RayAxes& r, double limit,
                         double keys[kPacketWidth]);

template <class Packets>
int refusedBy(const ChildPacket& packet, const RayAxes& r, double limit,
              double keys[kPacketWidth]) {
    return Packets::refused(packet, Packets::prepare(r, limit), keys);
}

#if QUELLIX_X86_PACKETS
[[gnu::target("avx")]] int refusedByAvx(const ChildPacket& packet, const RayAxes& r, double limit,
                                        double keys[kPacketWidth]) {
    return PacketsAvx::refused(packet, PacketsAvx::prepare(r, limit), keys);
}
#endif

struct Variant {
    const char* name;
    PacketFn refused;
};

// The variants this processor runs.
const std::vector<Variant>& packetVariants() {
    static const std::vector<Variant> variants = [] {
        std::vector<Variant> all = {{"plain", refusedBy<PacketsPlain>}};
#if QUELLIX_X86_PACKETS
        all.push_back({"sse2", refusedBy<PacketsSse2>});
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx")) {
            all.push_back({"avx", refusedByAvx});
        } else {
            std::printf("note: no AVX on this processor, its packet test goes unchecked\n");
        }
#endif
        return all;
    }();
    return variants;
}

bool sameKey(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// Every variant on one packet: lane by lane the verdict and key of boxAccepts (keys of
// refused lanes are left open by the contract, but the variants must agree on them too).
void expectPacketLikeOneBox(const ChildPacket& packet, const Ray& ray, double limit) {
    const RayAxes r = rayAxesOf(ray);
    Object* box = newFixed({0, 0, 0}, {0, 0, 0}, 1);
    bool accepted[kPacketWidth];
    double want[kPacketWidth];
    for (int k = 0; k < kPacketWidth; ++k) {
        for (int i = 0; i < 3; ++i) {
            box->lowerExtent[i] = packet.slab[i].lower[k];
            box->upperExtent[i] = packet.slab[i].upper[k];
        }
        want[k] = 0;
        accepted[k] = boxAccepts(box, limit, r.origin, r.direction, want[k]);
    }
    releaseObject(box);
    double first[kPacketWidth];
    bool haveFirst = false;
    for (const Variant& variant : packetVariants()) {
        SCOPED_TRACE(variant.name);
        double keys[kPacketWidth];
        const int refused = variant.refused(packet, r, limit, keys);
        for (int k = 0; k < kPacketWidth; ++k) {
            SCOPED_TRACE("lane " + std::to_string(k));
            EXPECT_EQ((refused >> k & 1) == 0, accepted[k]);
            if (accepted[k]) {
                EXPECT_PRED2(sameKey, keys[k], want[k]);
            }
            if (haveFirst) {
                EXPECT_PRED2(sameKey, keys[k], first[k]);
            }
        }
        EXPECT_EQ(refused >> kPacketWidth, 0);
        if (!haveFirst) {
            std::copy(keys, keys + kPacketWidth, first);
            haveFirst = true;
        }
    }
}

void putLane(ChildPacket& packet, int k, Vector lower, Vector upper) {
    const double lo[3] = {lower.x, lower.y, lower.z};
    const double up[3] = {upper.x, upper.y, upper.z};
    for (int i = 0; i < 3; ++i) {
        packet.slab[i].lower[k] = lo[i];
        packet.slab[i].upper[k] = up[i];
    }
}

// The cases of the one-box table, each in every lane beside the boxes of the others.
TEST_F(RayBoxTest, PacketVariantsAnswerTheBoxCasesLikeTheOneBoxTest) {
    const std::vector<BoxCase> cases = boxCases();
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const BoxCase& c = cases[n];
        SCOPED_TRACE(c.name);
        for (int lane = 0; lane < kPacketWidth; ++lane) {
            ChildPacket packet = {};
            for (int k = 0; k < kPacketWidth; ++k) {
                const BoxCase& other = k == lane ? c : cases[(n + k + 1) % cases.size()];
                putLane(packet, k, other.lower, other.upper);
            }
            packet.lanes = kPacketWidth;
            expectPacketLikeOneBox(packet, {c.origin, c.direction}, c.limit);
        }
    }
}

// Random packets on a coarse lattice, so that boxes share planes with each other and with
// ray origins; directions with components exactly 0 and -0; limits below, at and beyond
// the boxes; and rays or limits of NaN and infinity.
TEST_F(RayBoxTest, PacketVariantsAnswerRandomPacketsLikeTheOneBoxTest) {
    const unsigned seed = 20240611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto lattice = [&] { return std::uniform_int_distribution<int>(-4, 4)(random) * 0.5; };
    auto uniform = [&](double from, double to) {
        return std::uniform_real_distribution<double>(from, to)(random);
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double specials[] = {0.0, -0.0, inf, -inf, nan, 1e-300, -1e300};
    auto special = [&] {
        return specials[std::uniform_int_distribution<int>(0, std::size(specials) - 1)(random)];
    };
    for (int n = 0; n < 4000; ++n) {
        SCOPED_TRACE("packet " + std::to_string(n));
        ChildPacket packet = {};
        for (int k = 0; k < kPacketWidth; ++k) {
            const Vector a = {lattice(), lattice(), lattice()};
            const Vector b = {lattice(), lattice(), lattice()};
            if (n % 9 == 0) {
                putLane(packet, k, b, a); // lower above upper
            } else {
                putLane(packet, k, {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)},
                        {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)});
            }
        }
        packet.lanes = kPacketWidth;
        Vector origin = {lattice(), lattice(), lattice()};
        double d[3] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        if (n % 3 == 0) {
            d[n / 3 % 3] = n % 2 == 0 ? 0.0 : -0.0;
        }
        if (n % 5 == 0) {
            d[(n / 5 + 1) % 3] = n % 2 == 0 ? 0.0 : -0.0;
        }
        if (n % 17 == 0) {
            d[n % 3] = special();
        }
        if (n % 19 == 0) {
            origin.y = special();
        }
        double limit = n % 4 == 0 ? kInfinity : uniform(0, 4);
        if (n % 23 == 0) {
            limit = special();
        }
        expectPacketLikeOneBox(packet, {origin, {d[0], d[1], d[2]}}, limit);
    }
}

// The screen, variant by variant: prepare and screen in one call.
using ScreenFn = int (*)(const ChildPacket& packet, const RayAxes& r, double limit, int& accepted);

template <class Packets>
int screenedBy(const ChildPacket& packet, const RayAxes& r, double limit, int& accepted) {
    return Packets::screen(packet, Packets::prepare(r, limit), accepted);
}

#if QUELLIX_X86_PACKETS
[[gnu::target("avx")]] int screenedByAvx(const ChildPacket& packet, const RayAxes& r, double limit,
                                         int& accepted) {
    return PacketsAvx::screen(packet, PacketsAvx::prepare(r, limit), accepted);
}
#endif

// The entry sides' keys, variant by variant.
using EntriesFn = void (*)(const ChildPacket& packet, const RayAxes& r, double limit,
                           double keys[kPacketWidth]);

template <class Packets>
void entriesBy(const ChildPacket& packet, const RayAxes& r, double limit,
               double keys[kPacketWidth]) {
    Packets::entries(packet, Packets::prepare(r, limit), keys);
}

#if QUELLIX_X86_PACKETS
[[gnu::target("avx")]] void entriesByAvx(const ChildPacket& packet, const RayAxes& r, double limit,
                                         double keys[kPacketWidth]) {
    PacketsAvx::entries(packet, PacketsAvx::prepare(r, limit), keys);
}
#endif

// The variants of one operation this processor runs, by name: the plain one, and the SSE2
// and AVX ones where they are compiled (not null) and, for AVX, where it has it.
template <class Fn>
std::vector<std::pair<const char*, Fn>> runnableVariants(Fn plain, Fn sse2 = nullptr,
                                                         Fn avx = nullptr) {
    std::vector<std::pair<const char*, Fn>> all = {{"plain", plain}};
    if (sse2 != nullptr) {
        all.push_back({"sse2", sse2});
    }
#if QUELLIX_X86_PACKETS
    if (avx != nullptr && __builtin_cpu_supports("avx")) {
        all.push_back({"avx", avx});
    }
#endif
    return all;
}

std::vector<std::pair<const char*, EntriesFn>> entriesVariants() {
#if QUELLIX_X86_PACKETS
    return runnableVariants<EntriesFn>(entriesBy<PacketsPlain>, entriesBy<PacketsSse2>,
                                       entriesByAvx);
#else
    return runnableVariants<EntriesFn>(entriesBy<PacketsPlain>);
#endif
}

std::vector<std::pair<const char*, ScreenFn>> screenVariants() {
#if QUELLIX_X86_PACKETS
    return runnableVariants<ScreenFn>(screenedBy<PacketsPlain>, screenedBy<PacketsSse2>,
                                      screenedByAvx);
#else
    return runnableVariants<ScreenFn>(screenedBy<PacketsPlain>);
#endif
}

// The screen decides a lane only where the exact test agrees, and leaves the rest open;
// the entry sides give the exact test's keys. Boxes are placed so that the ray passes
// within a few units in the last place of their faces and edges, enters them at the limit
// or leaves them at 0.001: where products and quotients round apart.
TEST_F(RayBoxTest, ScreenAndEntrySidesAgreeWithTheExactTest) {
    const unsigned seed = 4242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto uniform = [&](double from, double to) {
        return std::uniform_real_distribution<double>(from, to)(random);
    };
    auto ulps = [&](double v) {
        const int n = std::uniform_int_distribution<int>(-4, 4)(random);
        for (int k = 0; k < std::abs(n); ++k) {
            v = std::nextafter(v, n > 0 ? kInfinity : -kInfinity);
        }
        return v;
    };
    const auto variants = screenVariants();
    const auto entryVariants = entriesVariants();
    int decided = 0;
    int open = 0;
    for (int n = 0; n < 20000; ++n) {
        SCOPED_TRACE("packet " + std::to_string(n));
        const double scale = n % 7 == 0 ? 1e6 : (n % 11 == 0 ? 1e-4 : 1);
        const Vector origin = {scale * uniform(-3, 3), scale * uniform(-3, 3),
                               scale * uniform(-3, 3)};
        Vector d = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        if (n % 5 == 0) {
            d.z = 0;
        }
        VecNorm(d);
        const double limit = n % 3 == 0 ? kInfinity : scale * uniform(0, 6);
        ChildPacket packet = {};
        for (int k = 0; k < kPacketWidth; ++k) {
            // A point on the ray: near the limit, near 0.001 or anywhere.
            const int where = std::uniform_int_distribution<int>(0, 2)(random);
            const double t = where == 0 ? limit : where == 1 ? kEpsilon : scale * uniform(-2, 6);
            const double p[3] = {origin.x + t * d.x, origin.y + t * d.y, origin.z + t * d.z};
            for (int i = 0; i < 3; ++i) {
                // One face through the point, give or take a few units in the last place;
                // the other some way off on either side.
                const double face = ulps(p[i]);
                const double other = face + scale * uniform(-2, 2);
                packet.slab[i].lower[k] = std::fmin(face, other);
                packet.slab[i].upper[k] = std::fmax(face, other);
            }
        }
        packet.lanes = kPacketWidth;
        const RayAxes r = rayAxesOf({origin, d});
        ASSERT_TRUE(r.screenable);
        double keys[kPacketWidth];
        const int exactRefused = refusedBy<PacketsPlain>(packet, r, limit, keys);
        for (const auto& [name, screen] : variants) {
            SCOPED_TRACE(name);
            int accepted = 0;
            const int refused = screen(packet, r, limit, accepted);
            EXPECT_EQ(refused & accepted, 0);
            EXPECT_EQ(refused & ~exactRefused, 0) << "refused a box the exact test takes";
            EXPECT_EQ(accepted & exactRefused, 0) << "took a box the exact test refuses";
            decided += __builtin_popcount(static_cast<unsigned>(refused | accepted));
            open += kPacketWidth - __builtin_popcount(static_cast<unsigned>(refused | accepted));
        }
        for (const auto& [name, entries] : entryVariants) {
            SCOPED_TRACE(name);
            double entryKeys[kPacketWidth];
            entries(packet, r, limit, entryKeys);
            for (int k = 0; k < kPacketWidth; ++k) {
                // ==: the walk only compares keys, and a zero's sign may differ.
                EXPECT_TRUE(entryKeys[k] == keys[k])
                    << "lane " << k << ": " << entryKeys[k] << " against " << keys[k];
            }
        }
    }
    // Both must happen often, or the cases test little.
    EXPECT_GT(decided, 10000);
    EXPECT_GT(open, 1000);
}

// Rays and trees outside the sizes the screen's bound covers are never screened.
TEST_F(RayBoxTest, RaysBeyondTheScreensSizesAreNotScreened) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Ray ray;
        bool screenable;
    } cases[] = {
        {"ordinary", {{1, 2, 3}, {0.6, 0, 0.8}}, true},
        {"huge origin", {{1e200, 2, 3}, {0.6, 0, 0.8}}, false},
        {"NaN origin", {{nan, 2, 3}, {0.6, 0, 0.8}}, false},
        {"tiny component", {{1, 2, 3}, {1e-200, 0, 1}}, false},
        {"NaN component", {{1, 2, 3}, {nan, 0, 1}}, false},
        {"no direction", {{1, 2, 3}, {0, 0, 0}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rayAxesOf(c.ray).screenable, c.screenable) << c.name;
    }
}

} // namespace
