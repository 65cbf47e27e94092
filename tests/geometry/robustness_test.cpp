/*
 * Checks that bad geometry and bad rays never yield a hit, and that vector normalisation keeps a
 * direction at the extremes of the double range. Degenerate shapes of six kinds are built and shot
 * at from around the origin. Each working shape is first hit by a finite ray, and then variants of
 * that ray carrying NaN must miss. VecNorm is tested apart, without the fixture, on tiny, huge,
 * ordinary and zero vectors, and a last test covers the patch falling back to its face normal
 * where corner normals give no direction.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "geometry_fixture.h"

// Degenerate shapes get non-finite data and a broken ray may carry NaN components;
// neither may produce a hit (a hit at a NaN distance would reach the traversal).

namespace {

using RobustnessTest = GeometryTest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct MakeCase {
    const char* name;
    std::function<Object*()> make;
};

Vector* array3(Vector a, Vector b, Vector c) {
    return new Vector[3]{a, b, c};
}

// All three corner normals are +z, so only the vertices can make the patch degenerate.
Object* patchOf(Vector a, Vector b, Vector c) {
    Vector data[6] = {a, {0, 0, 1}, b, {0, 0, 1}, c, {0, 0, 1}};
    return makePatch(data);
}

// Rays from all around the origin, where the degenerate shapes sit.
void expectNoHitFromAround(const Object* o) {
    // Five origins times three targets give fifteen rays, each aimed at one of three points at or
    // next to the origin in z = 0.
    const Vector origins[] = {{0, 0, 5}, {0, 0, -5}, {5, 0, 0}, {0, 5, 0}, {0.3, 0.2, 4}};
    for (const Vector& origin : origins) {
        for (const Vector& target : {Vector{0, 0, 0}, Vector{0.25, 0.25, 0}, Vector{1, 0, 0}}) {
            Ray ray = makeRay(origin, target - origin);
            Hit hit{};
            EXPECT_EQ(o->intersectOp(o, ray, hit), 0);
        }
    }
}

TEST_F(RobustnessTest, DegenerateShapesAreNeverHit) {
    const MakeCase cases[] = {
        {"plane with a zero normal", [] { return makePlane(0, 0, 0, 1); }},
        {"ring with a zero normal",
         [] {
             return makeRing({0, 0, 0}, {0, 0, 0}, 0, 2);
         }},
        {"cone with cap at base",
         [] {
             // Both ends of the cone are at the origin, so it has no axis.
             return makeCone({0, 0, 0}, 1, {0, 0, 0}, 2);
         }},
        {"triangle with collinear vertices",
         [] {
             return makeTriangle(array3({0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
         }},
        {"polygon with coinciding vertices",
         [] {
             // The first two vertices coincide, so the first edge has zero length.
             return makePolygon(new Vector[4]{{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 4);
         }},
        {"patch with collinear vertices",
         [] {
             return patchOf({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
         }},
        {"patch with coinciding vertices",
         [] {
             return patchOf({0, 0, 0}, {0, 0, 0}, {0, 1, 0});
         }},
    };
    for (const MakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Object* o = c.make();
        ASSERT_NE(o, nullptr);
        expectNoHitFromAround(o);
    }
}

TEST_F(RobustnessTest, RaysWithNaNComponentsAreNeverHit) {
    struct ShapeCase {
        const char* name;
        std::function<Object*()> make;
        Ray hitting; // a finite ray that does hit the shape
    } shapes[] = {
        {"sphere", [] { return makeSphere(0, 0, 0, 1); }, makeRay({0, 0.1, 5}, {0, 0, -1})},
        {"plane", [] { return makePlane(0, 0, -1, 0); }, makeRay({0, 0.1, 5}, {0, 0, -1})},
        {"cone",
         [] {
             return makeCone({0, 0, -1}, 1, {0, 0, 1}, 0.5);
         },
         makeRay({0.1, 0.1, -0.5}, {1, 0, 0})},
        {"ring",
         [] {
             return makeRing({0, 0, 0}, {0, 0, 1}, 0, 1);
         },
         makeRay({0, 0.1, 5}, {0, 0, -1})},
        {"polygon",
         [] {
             return makePolygon(new Vector[4]{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, 4);
         },
         makeRay({0, 0.1, 5}, {0, 0, -1})},
        {"triangle",
         [] {
             return makeTriangle(array3({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}));
         },
         makeRay({0, 0.1, 5}, {0, 0, -1})},
        {"patch",
         [] {
             return patchOf({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
         },
         makeRay({0, 0.1, 5}, {0, 0, -1})},
    };
    for (const ShapeCase& s : shapes) {
        SCOPED_TRACE(s.name);
        Object* o = s.make();
        Hit hit{};
        // A finite hit first shows the shape itself can be hit, so the misses below come from the
        // NaN alone.
        EXPECT_EQ(o->intersectOp(o, s.hitting, hit), 1);
        // One NaN in the origin, a direction made entirely of NaN, and one NaN in an otherwise
        // finite direction.
        const Ray nanRays[] = {
            {{kNaN, s.hitting.origin.y, s.hitting.origin.z}, s.hitting.direction},
            {s.hitting.origin, {kNaN, kNaN, kNaN}},
            {s.hitting.origin, {s.hitting.direction.x, kNaN, s.hitting.direction.z}},
        };
        for (std::size_t k = 0; k < std::size(nanRays); ++k) {
            SCOPED_TRACE(testing::Message() << "ray " << k);
            EXPECT_EQ(o->intersectOp(o, nanRays[k], hit), 0);
        }
    }
}

// Vectors whose squared length underflows to 0 or overflows still have a direction; the
// scene accepts them as normals and spot axes. Every other vector keeps the plain formula
// bit for bit, which every picture depends on.
TEST(VecNormTest, TinyAndHugeVectorsKeepTheirDirection) {
    // Squaring 1e-200 gives 1e-400, which underflows to 0, and <3e200 4e200 0> squares past the
    // double range, yet each must keep its direction. In the last case the length is 1.5e308 ×
    // sqrt 2, about 2.1e308, which is above the largest double, so only the length becomes
    // infinite.
    const double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Vector v;
        Vector unit;
        double length;
    } cases[] = {
        {"tiny along x", {1e-200, 0, 0}, {1, 0, 0}, 1e-200},
        {"tiny, negative, two axes", {0, -3e-300, 4e-300}, {0, -0.6, 0.8}, 5e-300},
        {"smallest subnormal", {0, 0, 4.9406564584124654e-324}, {0, 0, 1}, 4.9406564584124654e-324},
        {"huge", {3e200, 4e200, 0}, {0.6, 0.8, 0}, 5e200},
        {"longer than any double",
         {1.5e308, 1.5e308, 0},
         {0.70710678118654757, 0.70710678118654757, 0},
         kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector v = c.v;
        const double length = VecNorm(v);
        expectVectorNear(v, c.unit, 1e-15);
        if (std::isinf(c.length)) {
            EXPECT_TRUE(std::isinf(length));
        } else {
            EXPECT_NEAR(length / c.length, 1, 1e-15);
        }
    }

    // Ordinary vectors, including <1e-150 2e-150 3e-150>, whose squares near 1e-300 still fit,
    // must match the plain formula exactly.
    const Vector ordinary[] = {{3, 4, 0}, {0.1, -0.7, 1e-5}, {1e-150, 2e-150, 3e-150}};
    for (const Vector& o : ordinary) {
        Vector v = o;
        const double plain = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
        EXPECT_EQ(VecNorm(v), plain);
        EXPECT_EQ(v.x, o.x / plain);
        EXPECT_EQ(v.y, o.y / plain);
        EXPECT_EQ(v.z, o.z / plain);
    }

    Vector zero = {0, 0, 0};
    EXPECT_EQ(VecNorm(zero), 0);
    EXPECT_TRUE(std::isnan(zero.x)); // callers keep zero vectors out
}

// A corner normal <0 0 0> has no direction: the patch shades that corner with its face
// normal, and wherever corner normals cancel out as well.
TEST_F(RobustnessTest, PatchNormalsWithoutDirectionTakeTheFaceNormal) {
    struct Case {
        const char* name;
        Vector normals[3];
        Vector point;
    } cases[] = {
        {"one corner <0 0 0>, at that corner", {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}}, {0, 0, 0}},
        {"every corner <0 0 0>", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0.25, 0.25, 0}},
        {"corner normals in the face, cancelling midway",
         {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
         {0.5, 0, 0}},
    };
    // In the third case the weights at (0.5, 0, 0) are 0.5, 0.5 and 0, so the two opposite corner
    // normals cancel to the zero vector.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector data[6] = {{0, 0, 0},    c.normals[0], {1, 0, 0},
                          c.normals[1], {0, 1, 0},    c.normals[2]};
        const Object* o = makePatch(data);
        ASSERT_NE(o, nullptr);
        const Vector n = o->normalOp(o, c.point);
        // The face normal is <1 0 0> × <0 1 0> = <0 0 1>, from the edges V1 - V0 and V2 - V0.
        expectVectorNear(n, {0, 0, 1}, 1e-15);
    }

    // With the face normal at the zero corner, the shading is that of a patch given it.
    Vector zeroCorner[6] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0.5, 0, 1}, {0, 1, 0}, {0, 0.5, 1}};
    Vector faceCorner[6] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0.5, 0, 1}, {0, 1, 0}, {0, 0.5, 1}};
    const Object* a = makePatch(zeroCorner);
    const Object* b = makePatch(faceCorner);
    // Compared bit for bit at three points, including V0 itself.
    for (const Vector& point : {Vector{0.1, 0.2, 0}, Vector{0.5, 0.25, 0}, Vector{0, 0, 0}}) {
        const Vector na = a->normalOp(a, point);
        const Vector nb = b->normalOp(b, point);
        EXPECT_EQ(na.x, nb.x);
        EXPECT_EQ(na.y, nb.y);
        EXPECT_EQ(na.z, nb.z);
    }
}

} // namespace
