/*
 * Checks the constructor protocol that every primitive kind shares: each make function labels the
 * record with its kind, fills the print, normal and intersect slots, pushes the record onto the
 * front of myObjectList and increments nPrims, and leaves surface attributes and children to the
 * caller. The kKinds table drives both the protocol test and the print-format test, with one row
 * per kind giving its expected operations and printed text. A bounding node from allocateObject is
 * checked on its own, for where its child list sits inside its record. Every test starts from the
 * fixture's empty list.
 */
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "geometry_fixture.h"

namespace {

// Allocates a new three-vertex array on each call: the right triangle in the plane z = 0 with its
// legs on the x and y axes.
Vector* unitTriangle() {
    return new Vector[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
}

struct KindCase {
    const char* name;
    std::function<Object*()> make;
    int kind;
    ObjectOps ops;
    std::string printed;
};

// The plane row expects the normal printed at unit length and D printed negated: an argument of 1
// prints as D = -1, and makePlane(3, 0, 4, -2.5) below prints 0.6, 0, 0.8 and D = 2.5.
const KindCase kKinds[] = {
    {"sphere",
     [] { return makeSphere(1, -2.5, 3, 0.25); },
     kSphere,
     {spherePrint, sphereNormal, sphereIntersect},
     "Sphere: Cx = 1, Cy = -2.5, Cz = 3, R = 0.25\n"},
    {"plane",
     [] { return makePlane(0, -1, 0, 1); },
     kPlane,
     {planePrint, planeNormal, planeIntersect},
     "Plane: Nx = 0, Ny = -1, Nz = 0, D = -1\n"},
    {"cone",
     [] {
         // Printed as its eight numbers in argument order.
         return makeCone({0, 0, 0}, 1, {0, 2, 0}, 0.5);
     },
     kCone,
     {conePrint, coneNormal, coneIntersect},
     "Cone: 0 0 0 1 0 2 0 0.5\n"},
    {"ring",
     [] {
         // The normal argument <0 2 0> is expected to print as <0 1 0>.
         return makeRing({1, 2, 3}, {0, 2, 0}, 1, 2);
     },
     kRing,
     {ringPrint, ringNormal, ringIntersect},
     "Ring: Nx = 0, Ny = 1, Nz = 0\n Cx = 1, Cy = 2, Cz = 3\n"},
    {"polygon",
     [] { return makePolygon(unitTriangle(), 3); },
     kPolygon,
     {polygonPrint, polygonNormal, polygonIntersect},
     "polygon\n"},
    {"triangle",
     [] { return makeTriangle(unitTriangle()); },
     kTriangle,
     {trianglePrint, triangleNormal, triangleIntersect},
     "triangle\n"},
    {"patch",
     [] {
         // The six slots alternate vertex and normal: V0, N0, V1, N1, V2, N2.
         Vector data[6] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}};
         return makePatch(data);
     },
     kPatch,
     {patchPrint, patchNormal, patchIntersect},
     "patch\n"},
};

using ConstructorProtocolTest = GeometryTest;

TEST_F(ConstructorProtocolTest, EveryKindLabelsFillsSlotsAndIsPushedInFront) {
    // A sphere made before the loop gives the first row a known record to find as its next.
    Object* previous = makeSphere(0, 0, 0, 1);
    long count = nPrims;
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.name);
        Object* o = k.make();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->kind, k.kind);
        EXPECT_EQ(o->printOp, k.ops.print);
        EXPECT_EQ(o->normalOp, k.ops.normal);
        EXPECT_EQ(o->intersectOp, k.ops.intersect);
        EXPECT_EQ(myObjectList, o);
        EXPECT_EQ(o->next, previous);
        EXPECT_EQ(nPrims, ++count);
        // Left to the caller: setSurfaceAttrib and, for bounding nodes, the hierarchy.
        EXPECT_EQ(o->children, nullptr);
        EXPECT_EQ(o->surfaceAttrib->color.red, 0);
        EXPECT_EQ(o->surfaceAttrib->refraction_index, 0);
        previous = o;
    }
    // Expects eight records freed: the starting sphere plus the seven rows.
    EXPECT_EQ(freeList(&myObjectList), 1 + static_cast<int>(std::size(kKinds)));
}

// Records are carved from shared blocks, where an overrun goes unseen by the sanitizers: a
// node's child list must lie inside the bytes of its own record, and a subtree released
// through its node must give back every record.
TEST_F(ConstructorProtocolTest, NodeHoldsItsChildListInsideItsRecord) {
    Object* leaf = makeSphere(0, 0, 0, 1);
    Object* other = makeSphere(2, 0, 0, 1);
    // Empties the list so that the two spheres stay off it once they become the node's children.
    myObjectList = nullptr;
    Object* node = allocateObject(kBoundingNode, {});
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->children, nullptr);
    EXPECT_EQ(node->children->count, 0);
    EXPECT_EQ(node->children->first, nullptr);
    EXPECT_EQ(node->children->flat, nullptr);
    const auto* begin = reinterpret_cast<const std::byte*>(node);
    const auto* list = reinterpret_cast<const std::byte*>(node->children);
    // The list must start past upperExtent and end within recordSize(kBoundingNode), the bytes of
    // the node's own record.
    EXPECT_GE(list, begin + offsetof(Object, upperExtent) + sizeof node->upperExtent);
    EXPECT_LE(list + sizeof(ChildList), begin + recordSize(kBoundingNode));
    // The record made next is left whole when the list is written.
    Object* after = makeSphere(5, 0, 0, 2);
    myObjectList = nullptr;
    leaf->next = other;
    other->next = nullptr;
    *node->children = ChildList{2, leaf};
    EXPECT_EQ(after->kind, kSphere);
    EXPECT_EQ(after->next, nullptr);
    EXPECT_EQ(after->shape.sphere.radius, 2);

    node->next = after;
    myObjectList = node;
    // Two is the count of records on myObjectList, node and after; leaf and other hang below node.
    EXPECT_EQ(freeList(&myObjectList), 2);
}

TEST_F(ConstructorProtocolTest, RecordsStandInReverseOrderOfMaking) {
    Object* first = makeSphere(0, 0, 0, 1);
    Object* second = makePlane(0, 1, 0, 0);
    Object* third = makeRing({0, 0, 0}, {0, 1, 0}, 0, 1);
    EXPECT_EQ(myObjectList, third);
    EXPECT_EQ(third->next, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->next, nullptr);
    // The count of three holds because the fixture starts with no primitives.
    EXPECT_EQ(nPrims, 3);
}

TEST_F(ConstructorProtocolTest, PrintFormats) {
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.name);
        Object* o = k.make();
        testing::internal::CaptureStdout();
        o->printOp(o);
        // Flushes stdout so that anything printf buffered reaches the capture before it is read.
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.printed);
    }
}

TEST_F(ConstructorProtocolTest, PrintUsesShortestGeneralFormat) {
    Object* sphere = makeSphere(1e-7, 123456789, -0.5, -2);
    Object* plane = makePlane(3, 0, 4, -2.5);
    Object* cone = makeCone({1.5, -2, 1e6}, 0.125, {1.5, -2, 1e6 + 4}, 3);
    testing::internal::CaptureStdout();
    sphere->printOp(sphere);
    plane->printOp(plane);
    cone->printOp(cone);
    std::fflush(stdout);
    // Six significant digits, as printf's %g gives: 123456789 becomes 1.23457e+08 and 1e6 + 4
    // becomes 1e+06.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sphere: Cx = 1e-07, Cy = 1.23457e+08, Cz = -0.5, R = -2\n"
              "Plane: Nx = 0.6, Ny = 0, Nz = 0.8, D = 2.5\n"
              "Cone: 1.5 -2 1e+06 0.125 1.5 -2 1e+06 3\n");
}

} // namespace
