/*
 * Turns an Open Asset Import Library scene into per-mesh output ready for writing, keeping only
 * triangles the scene reader will accept. convertModel drives the work. collectInstances walks the
 * node tree, composing each node's transform with the up turn and scale, and transforms positions
 * and normals for every mesh use. largestSide then sizes the fit factor. convertInstance writes
 * each vertex once as the shortest float text, reads that text back and checks every triangle on
 * the read-back doubles. It adds skip counts, written faces and the bounding box into the shared
 * ModelOut.
 */
#include "import/mesh.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using Vec = std::array<double, 3>;

// Row-major 3 x 4: a linear part and a translation.
struct Affine {
    // Column 3 is the translation; the implied fourth row is 0 0 0 1.
    double m[3][4];
};

// Takes the top three rows of the library's 4x4 and ignores its bottom row.
Affine fromLibrary(const aiMatrix4x4& t) {
    return {{{t.a1, t.a2, t.a3, t.a4}, {t.b1, t.b2, t.b3, t.b4}, {t.c1, t.c2, t.c3, t.c4}}};
}

// The result applies b first, then a. For example, with a scaling by 2 and b translating by
// (1,0,0), r scales by 2 and translates by (2,0,0).
Affine compose(const Affine& a, const Affine& b) {
    Affine r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        (j == 3 ? a.m[i][3] : 0);
        }
    }
    return r;
}

// A point takes the translation column; a normal (applyNormal) does not.
Vec applyPoint(const Affine& a, const aiVector3D& p) {
    Vec r;
    for (int i = 0; i < 3; ++i) {
        r[i] = a.m[i][0] * p.x + a.m[i][1] * p.y + a.m[i][2] * p.z + a.m[i][3];
    }
    return r;
}

// Normals go through the inverse transpose of the linear part: its cofactors, turned by
// the sign of the determinant so that a mirroring transform keeps outside out.
std::array<Vec, 3> normalMatrix(const Affine& a) {
    auto m = [&](int r, int c) { return a.m[r][c]; };
    std::array<Vec, 3> c = {{
        {m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1), m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2),
         m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0)},
        {m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2), m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0),
         m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)},
        {m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1), m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2),
         m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)},
    }};
    // Expands along row 0 with the cofactors just built. The cofactor matrix equals det times the
    // inverse transpose, so multiplying it by det's sign leaves |det| times it: the direction is
    // right and the length is fixed later by unitOrZero. For the mirror diag(-1,1,1), the
    // cofactors are diag(1,-1,-1) and det is -1, so after the flip (1,0,0) maps to (-1,0,0).
    const double det = m(0, 0) * c[0][0] + m(0, 1) * c[0][1] + m(0, 2) * c[0][2];
    if (det < 0) {
        for (Vec& row : c) {
            for (double& v : row) {
                v = -v;
            }
        }
    }
    return c;
}

Vec applyNormal(const std::array<Vec, 3>& c, const aiVector3D& n) {
    return {c[0][0] * n.x + c[0][1] * n.y + c[0][2] * n.z,
            c[1][0] * n.x + c[1][1] * n.y + c[1][2] * n.z,
            c[2][0] * n.x + c[2][1] * n.y + c[2][2] * n.z};
}

// Unit length, scaled first so that tiny and huge normals neither underflow nor
// overflow; all zeros when the normal has no direction.
Vec unitOrZero(Vec v) {
    // NaN fails largest > 0 as well as the finiteness test. For (3e-200, 4e-200, 0), dividing by
    // 4e-200 gives (0.75, 1, 0) with length 1.25, hence (0.6, 0.8, 0); unscaled, the squares would
    // underflow to zero.
    const double largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    if (!(largest > 0) || !std::isfinite(largest)) {
        return {0, 0, 0};
    }
    for (double& x : v) {
        x /= largest;
    }
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& x : v) {
        x /= length;
    }
    return v;
}

// The library hands over single-precision data, so numbers are written with the fewest
// digits that give back the same float; the scene reader turns that text into a double,
// and every check below works on that double, so what is checked is what gets read.
// False when a value does not fit a float.
bool appendTriple(const Vec& v, std::string& text, Triple& triple) {
    // Room for three floats and two spaces; the shortest text of any float is well under 20
    // characters.
    char buffer[3 * 20];
    char* out = buffer;
    for (int i = 0; i < 3; ++i) {
        // Values beyond float range become infinite: 1e39 rounds to infinity and makes the call
        // fail.
        const float rounded = static_cast<float>(v[i]);
        if (!std::isfinite(rounded)) {
            return false;
        }
        if (i > 0) {
            *out++ = ' ';
        }
        const char* start = out;
        out = std::to_chars(out, buffer + sizeof buffer, rounded).ptr;
        // For example, 0.1f is written as 0.1, and from_chars then gives the double 0.1, not
        // 0.100000001490116.
        std::from_chars(start, out, triple.value[i]);
    }
    triple.textBegin = text.size();
    // Success writes at least "0 0 0", so the length is never 0 and 0 can serve as the unwritable
    // mark. On failure nothing is appended, though value may hold earlier components.
    triple.textLength = static_cast<std::uint8_t>(out - buffer);
    text.append(buffer, out);
    return true;
}

// The reader's vector helpers, in the same order of operations.
Vec sub(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
bool allZero(const Vec& v) {
    return v[0] == 0 && v[1] == 0 && v[2] == 0;
}
// Normalised as the renderer does it: divided by the plain length.
bool normalisesFinitely(Vec v) {
    // A length of 0 from underflow fails here. For example, an edge cross of (1e-200,0,0) squares
    // to 0, and 1e-200/0 is infinite.
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::isfinite(v[0] / length) && std::isfinite(v[1] / length) &&
           std::isfinite(v[2] / length);
}

// A triangle block: refused when (A - B) x (C - B) is exactly zero, and useless when that
// normal cannot be normalised.
bool flatFaceUsable(const Vec& a, const Vec& b, const Vec& c) {
    // Both edges start at B. For a=(0,0,0), b=(1,0,0), c=(2,0,0), the cross product is exactly
    // zero and the face is refused.
    const Vec n = cross(sub(a, b), sub(c, b));
    return !allZero(n) && normalisesFinitely(n);
}

// A patch block: refused when (V1 - V0) x (V2 - V0) is exactly zero; useless when its unit
// normal or the inverse of the basis (V1 - V0, V2 - V0, n) is not finite.
bool patchUsable(const Vec& v0, const Vec& v1, const Vec& v2) {
    const Vec e1 = sub(v1, v0);
    const Vec e2 = sub(v2, v0);
    Vec n = cross(e1, e2);
    if (allZero(n)) {
        return false;
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n) {
        x = x / length;
    }
    if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2])) {
        return false;
    }
    // Rows e1, e2 and the unit normal; the determinant is expanded by the rule of Sarrus.
    const double m00 = e1[0], m01 = e1[1], m02 = e1[2];
    const double m10 = e2[0], m11 = e2[1], m12 = e2[2];
    const double m20 = n[0], m21 = n[1], m22 = n[2];
    const double det = m00 * m11 * m22 + m01 * m12 * m20 + m02 * m10 * m21 - m02 * m11 * m20 -
                       m00 * m12 * m21 - m01 * m10 * m22;
    // A zero det makes scale infinite, and then every product is infinite or NaN. All nine entries
    // of the adjugate divided by det must be finite.
    const double scale = 1 / det;
    const double cofactors[9] = {
        m11 * m22 - m12 * m21,    -(m10 * m22 - m12 * m20), m10 * m21 - m11 * m20,
        -(m01 * m22 - m02 * m21), m00 * m22 - m02 * m20,    -(m00 * m21 - m01 * m20),
        m01 * m12 - m02 * m11,    -(m00 * m12 - m02 * m10), m00 * m11 - m01 * m10};
    return std::all_of(std::begin(cofactors), std::end(cofactors),
                       [&](double x) { return std::isfinite(scale * x); });
}

// Any face with other than three indices, or with an index past the vertex count, is counted among
// points and lines by collectInstances.
bool isTriangle(const aiFace& face, unsigned vertexCount) {
    return face.mNumIndices == 3 && face.mIndices[0] < vertexCount &&
           face.mIndices[1] < vertexCount && face.mIndices[2] < vertexCount;
}

double largestComponent(const aiColor3D& c) {
    return std::max({c.r, c.g, c.b});
}

// Diffuse colour to colour and strength (so the colour stays within 0 to 1 and their
// product is the file's colour); specular colour and shininess to the highlight; opacity
// to refraction.
SurfaceValues surfaceOf(const aiMaterial* material) {
    SurfaceValues surface;
    // With no material, or the library's default one, every value stays at SurfaceValues'
    // defaults.
    if (material == nullptr || material->GetName() == aiString(AI_DEFAULT_MATERIAL_NAME)) {
        return surface;
    }
    aiColor3D diffuse;
    if (material->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS ||
        material->Get(AI_MATKEY_BASE_COLOR, diffuse) == AI_SUCCESS) {
        // For diffuse (0.8, 0.4, 0.2), the strength is 0.8, the colour (1, 0.5, 0.25) and diffuse
        // 0.8. For (2, 1, 0), both are clamped: colour (1, 0.5, 0) and diffuse 1.
        const double strength = largestComponent(diffuse);
        if (strength > 0 && std::isfinite(strength)) {
            surface.color = {diffuse.r / strength, diffuse.g / strength, diffuse.b / strength};
            for (double& c : surface.color) {
                c = std::clamp(c, 0.0, 1.0);
            }
            surface.diffuse = std::min(strength, 1.0);
        } else {
            // A zero, negative or non-finite largest component gives black and leaves diffuse at
            // its default.
            surface.color = {0, 0, 0};
        }
    }
    aiColor3D specular;
    float shininess = 0;
    if (material->Get(AI_MATKEY_COLOR_SPECULAR, specular) == AI_SUCCESS &&
        material->Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && shininess > 0 &&
        std::isfinite(shininess)) {
        // An exponent of 0 would light the whole face; no shininess means no highlight.
        float strength = 1;
        // strength starts at 1 for a material without this key.
        material->Get(AI_MATKEY_SHININESS_STRENGTH, strength);
        // Specular (0.5, 0.5, 0.5) with strength 1 gives a highlight of 0.5; shininess is passed
        // through unchanged as roughness.
        const double highlight = largestComponent(specular) * static_cast<double>(strength);
        if (highlight > 0 && std::isfinite(highlight)) {
            surface.specular = std::min(highlight, 1.0);
            surface.roughness = shininess;
        }
    }
    float opacity = 1;
    // Opacity 0.25 gives refraction 0.75. Opacity 1 or no opacity key sets nothing, and an index
    // below 1 or not finite is ignored.
    if (material->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity >= 0 && opacity < 1) {
        surface.refraction = 1 - static_cast<double>(opacity);
        float index = 1;
        if (material->Get(AI_MATKEY_REFRACTI, index) == AI_SUCCESS && index >= 1 &&
            std::isfinite(index)) {
            surface.refractionIndex = index;
        }
    }
    return surface;
}

// One use of a mesh by a node, with the node's transform and the up turn applied.
struct Instance {
    // Points into the scene, so the scene must outlive every Instance.
    const aiMesh* mesh;
    // Indexed like the mesh's vertices; normals stays empty when not wanted or when the mesh has
    // none.
    std::vector<Vec> positions;
    std::vector<Vec> normals;
};

// With scale 2 and Y up, (1, 2, 3) becomes (2, -6, 4).
Affine upAndScale(UpAxis up, double scale) {
    if (up == UpAxis::Y) {
        // A quarter turn about x: y becomes z, z becomes -y; still right-handed.
        return {{{scale, 0, 0, 0}, {0, 0, -scale, 0}, {0, scale, 0, 0}}};
    }
    return {{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}}};
}

std::vector<Instance> collectInstances(const aiScene& scene, const Affine& outer, bool withNormals,
                                       std::size_t& pointsAndLines) {
    std::vector<Instance> instances;
    if (scene.mRootNode == nullptr) {
        return instances;
    }
    // Depth-first walk with an explicit stack. Each entry carries the full transform: outer, then
    // the root, down to that node.
    std::vector<std::pair<const aiNode*, Affine>> pending = {
        {scene.mRootNode, compose(outer, fromLibrary(scene.mRootNode->mTransformation))}};
    while (!pending.empty()) {
        // Copied out by value before pop_back, which would otherwise leave a reference to a
        // removed element.
        auto [node, transform] = pending.back();
        pending.pop_back();
        for (unsigned k = 0; k < node->mNumChildren; ++k) {
            const aiNode* child = node->mChildren[k];
            pending.emplace_back(child, compose(transform, fromLibrary(child->mTransformation)));
        }
        // Computed once per node and shared by all its meshes.
        const std::array<Vec, 3> normalTransform = normalMatrix(transform);
        for (unsigned k = 0; k < node->mNumMeshes; ++k) {
            // A mesh index past the scene's list is passed over without a count.
            if (node->mMeshes[k] >= scene.mNumMeshes) {
                continue;
            }
            const aiMesh* mesh = scene.mMeshes[node->mMeshes[k]];
            std::size_t triangles = 0;
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                if (isTriangle(mesh->mFaces[f], mesh->mNumVertices)) {
                    ++triangles;
                } else {
                    // Counted per use: a mesh referenced by two nodes adds its non-triangles
                    // twice, even when it has no triangles and yields no instance.
                    ++pointsAndLines;
                }
            }
            if (triangles == 0) {
                continue;
            }
            Instance instance{mesh, {}, {}};
            instance.positions.reserve(mesh->mNumVertices);
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                instance.positions.push_back(applyPoint(transform, mesh->mVertices[v]));
            }
            // Flat output never collects normals. A mesh without normals leaves this empty, and
            // its patch faces are later skipped as ZeroNormal.
            if (withNormals && mesh->mNormals != nullptr) {
                instance.normals.reserve(mesh->mNumVertices);
                for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                    instance.normals.push_back(
                        unitOrZero(applyNormal(normalTransform, mesh->mNormals[v])));
                }
            }
            instances.push_back(std::move(instance));
        }
    }
    return instances;
}

// The largest side of the box of all triangle corners, 0 when there is none.
double largestSide(const std::vector<Instance>& instances) {
    // The box starts inverted. Any axis that sees no finite coordinate keeps upper < lower and
    // adds nothing to the side.
    Vec lower = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
    Vec upper = {-lower[0], -lower[1], -lower[2]};
    for (const Instance& instance : instances) {
        const aiMesh* mesh = instance.mesh;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            if (!isTriangle(mesh->mFaces[f], mesh->mNumVertices)) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const Vec& p = instance.positions[mesh->mFaces[f].mIndices[k]];
                for (int i = 0; i < 3; ++i) {
                    // Non-finite coordinates are left out of the box; their faces are dropped
                    // later as NotFinite.
                    if (std::isfinite(p[i])) {
                        lower[i] = std::min(lower[i], p[i]);
                        upper[i] = std::max(upper[i], p[i]);
                    }
                }
            }
        }
    }
    double side = 0;
    for (int i = 0; i < 3; ++i) {
        if (upper[i] >= lower[i]) {
            side = std::max(side, upper[i] - lower[i]);
        }
    }
    // A span that overflows, such as -1e308 to 1e308, gives infinity, which is turned into 0 so
    // that no fit is applied.
    return std::isfinite(side) ? side : 0;
}

std::string meshName(const aiScene& scene, const aiMesh* mesh) {
    std::string name = mesh->mName.C_Str();
    // Falls back to the material's name; otherwise the name stays empty.
    if (name.empty() && mesh->mMaterialIndex < scene.mNumMaterials) {
        name = scene.mMaterials[mesh->mMaterialIndex]->GetName().C_Str();
    }
    return name;
}

MeshOut convertInstance(const aiScene& scene, const Instance& instance, double fitFactor, bool flat,
                        ModelOut& model) {
    const aiMesh* mesh = instance.mesh;
    MeshOut out;
    out.name = meshName(scene, mesh);
    out.surface = surfaceOf(mesh->mMaterialIndex < scene.mNumMaterials
                                ? scene.mMaterials[mesh->mMaterialIndex]
                                : nullptr);

    // Each vertex is written once into the text and copied into every face that uses it.
    constexpr std::uint8_t kUnwritable = 0;
    const std::size_t vertexCount = instance.positions.size();
    // Rough reservation: about 30 characters for a position, 60 when a normal follows.
    out.text.reserve(vertexCount * (flat ? 30 : 60));
    out.positions.resize(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        Vec p = instance.positions[v];
        for (double& x : p) {
            x *= fitFactor;
        }
        // The fit factor is applied before the text is written, so every check below sees fitted
        // coordinates.
        if (!appendTriple(p, out.text, out.positions[v])) {
            out.positions[v].textLength = kUnwritable;
        }
    }
    const bool smooth = !flat && !instance.normals.empty();
    if (smooth) {
        out.normals.resize(vertexCount);
        for (std::size_t v = 0; v < vertexCount; ++v) {
            const Vec& n = instance.normals[v];
            // A zero normal is marked unwritable just like one that does not fit a float.
            if (allZero(n) || !appendTriple(n, out.text, out.normals[v])) {
                out.normals[v].textLength = kUnwritable;
            }
        }
    }

    auto skip = [&](SkipReason reason) { ++model.skipped[static_cast<int>(reason)]; };
    out.faces.reserve(mesh->mNumFaces);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (!isTriangle(face, mesh->mNumVertices)) {
            continue;
        }
        const std::array<std::uint32_t, 3> corners = {face.mIndices[0], face.mIndices[1],
                                                      face.mIndices[2]};
        // Checked before degeneracy, so each dropped face counts under one reason only, the first
        // that applies.
        if (std::any_of(corners.begin(), corners.end(), [&](std::uint32_t v) {
                return out.positions[v].textLength == kUnwritable;
            })) {
            skip(SkipReason::NotFinite);
            continue;
        }
        const Vec& a = out.positions[corners[0]].value;
        const Vec& b = out.positions[corners[1]].value;
        const Vec& c = out.positions[corners[2]].value;
        // Tested on the doubles read back from the text, not on the transformed originals.
        if (!(flat ? flatFaceUsable(a, b, c) : patchUsable(a, b, c))) {
            skip(SkipReason::Degenerate);
            continue;
        }
        // Patch blocks need a usable normal at all three corners; triangle blocks ignore normals.
        if (!flat && (!smooth || std::any_of(corners.begin(), corners.end(), [&](std::uint32_t v) {
                return out.normals[v].textLength == kUnwritable;
            }))) {
            skip(SkipReason::ZeroNormal);
            continue;
        }
        // Corner indices keep the mesh's vertex numbering, which matches out.positions and
        // out.normals.
        out.faces.push_back(corners);
        // The bounding box covers only kept faces, again using read-back values.
        for (std::uint32_t v : corners) {
            for (int i = 0; i < 3; ++i) {
                model.lower[i] = std::min(model.lower[i], out.positions[v].value[i]);
                model.upper[i] = std::max(model.upper[i], out.positions[v].value[i]);
            }
        }
    }
    model.facesWritten += out.faces.size();
    return out;
}

} // namespace

// The text after each count in the summaries; Count is not a reason and gets "".
const char* skipReasonText(SkipReason reason) {
    switch (reason) {
    case SkipReason::NotFinite:
        return "coordinates not finite or too large";
    case SkipReason::Degenerate:
        return "collinear or repeated vertices";
    case SkipReason::ZeroNormal:
        return "zero or invalid normals";
    case SkipReason::Count:
        break;
    }
    return "";
}

ModelOut convertModel(const aiScene& scene, const ImportOptions& options) {
    ModelOut model;
    const UpAxis up = options.up.value_or(defaultUpAxis(options.model));
    // Scale defaults to 1 and is folded into the outer transform along with the up turn.
    const Affine outer = upAndScale(up, options.scale.value_or(1.0));
    const std::vector<Instance> instances =
        collectInstances(scene, outer, !options.flat, model.pointsAndLines);

    double fitFactor = 1;
    // The fit applies after the up turn and scale, so the box's largest side ends up about *fit*.
    // For example, fit 10 with a side of 2.5 gives a factor of 4. A side of 0 keeps the factor at
    // 1.
    if (options.fit) {
        const double side = largestSide(instances);
        if (side > 0) {
            fitFactor = *options.fit / side;
        }
    }
    // Reset before the conversions; each convertInstance narrows these bounds.
    const double infinity = std::numeric_limits<double>::infinity();
    model.lower = {infinity, infinity, infinity};
    model.upper = {-infinity, -infinity, -infinity};
    for (const Instance& instance : instances) {
        MeshOut mesh = convertInstance(scene, instance, fitFactor, options.flat, model);
        // Meshes with no kept faces are dropped, but their skip counts stay in model.
        if (!mesh.faces.empty()) {
            model.meshes.push_back(std::move(mesh));
        }
    }
    // Without any face the box would stay infinite, so it is reported as all zeros.
    if (model.facesWritten == 0) {
        model.lower = model.upper = {0, 0, 0};
    }
    return model;
}
