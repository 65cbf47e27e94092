/*
 * Turns an imported model into the renderer's scene language. writeMeshFile streams a header
 * comment into an OutputFile, then for each mesh a comment, a surface block and one triangle or
 * patch block per face; coordinate text is copied from the mesh's own text, not reformatted.
 * sceneText returns a whole scene as one string. It aims at the centre of the model's box, backs
 * the camera off until all eight corners fit, places two lights, adds a floor plane and includes
 * the mesh file.
 */
#include "import/scene_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

using Vec = std::array<double, 3>;

// Inside a ";" comment only a newline matters; other control bytes are blanked too.
std::string commentSafe(const std::string& text) {
    // At most 120 bytes are kept. Every byte below 32 and DEL becomes a space, so a path or mesh
    // name holding a newline cannot end the comment and start a line that would be read as scene
    // text.
    std::string safe = text.substr(0, 120);
    for (char& ch : safe) {
        if (static_cast<unsigned char>(ch) < 32 || ch == 127) {
            ch = ' ';
        }
    }
    return safe;
}

std::string vectorText(const Vec& v) {
    return "<" + numberText(v[0]) + " " + numberText(v[1]) + " " + numberText(v[2]) + ">";
}

// Material values come from single-precision data: written with the digits a float has.
std::string floatText(double value) {
    char buffer[32];
    // Narrowing to float first makes to_chars pick the shortest text that round-trips as a float,
    // so a stored 0.8f gives "0.8" rather than the long text its double value would need.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
    return std::string(buffer, result.ptr);
}

std::string surfaceText(const SurfaceValues& s) {
    std::string text = "surface {\n  color " + floatText(s.color[0]) + " " + floatText(s.color[1]) +
                       " " + floatText(s.color[2]) + "\n  ambient " + floatText(s.ambient) +
                       "\n  diffuse " + floatText(s.diffuse) + "\n";
    // Specular and refraction lines appear only for a positive strength, and their companions
    // roughness and refraction_index go with them, so a matte surface gets just color, ambient and
    // diffuse.
    if (s.specular > 0) {
        text += "  specular " + floatText(s.specular) + "\n  roughness " + floatText(s.roughness) +
                "\n";
    }
    if (s.refraction > 0) {
        text += "  refraction " + floatText(s.refraction) + "\n  refraction_index " +
                floatText(s.refractionIndex) + "\n";
    }
    return text + "}\n";
}

Vec add(const Vec& a, const Vec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
// Resizes v to length s whatever its own length, so scaled(1, v) normalises it; e.g. scaled(2, {3,
// 0, 4}) is {1.2, 0, 1.6}.
Vec scaled(double s, Vec v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {s * v[0] / length, s * v[1] / length, s * v[2] / length};
}

} // namespace

std::string numberText(double value) {
    char buffer[32];
    // Without a format argument to_chars gives the shortest round-trip form, e.g. "0.1" or
    // "1e+21"; 32 bytes hold any double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void writeMeshFile(OutputFile& file, const ModelOut& model, bool flat,
                   const std::string& modelPath) {
    writeOutput(file, "; Written by quellix-import from " + commentSafe(modelPath) + ": " +
                          std::to_string(model.meshes.size()) + " meshes, " +
                          std::to_string(model.facesWritten) + " faces.\n");
    int number = 0;
    for (const MeshOut& mesh : model.meshes) {
        ++number;
        writeOutput(file, "\n; mesh " + std::to_string(number) + " \"" + commentSafe(mesh.name) +
                              "\": " + std::to_string(mesh.faces.size()) + " faces\n");
        writeOutput(file, surfaceText(mesh.surface));
        const char* text = mesh.text.data();
        // Each Triple is a span of mesh.text holding one coordinate triple as it was read; faces
        // index positions and normals with the same vertex number.
        auto triple = [&](const Triple& t) { writeOutput(file, text + t.textBegin, t.textLength); };
        for (const auto& face : mesh.faces) {
            if (flat) {
                writeOutput(file, "triangle { vertex <", 19);
                triple(mesh.positions[face[0]]);
                writeOutput(file, "> vertex <", 10);
                triple(mesh.positions[face[1]]);
                writeOutput(file, "> vertex <", 10);
                triple(mesh.positions[face[2]]);
                writeOutput(file, "> }\n", 4);
            } else {
                for (int k = 0; k < 3; ++k) {
                    writeOutput(file, k == 0 ? "patch { vertex <" : " vertex <", k == 0 ? 16 : 9);
                    triple(mesh.positions[face[k]]);
                    writeOutput(file, "> normal <", 10);
                    triple(mesh.normals[face[k]]);
                    writeOutput(file, ">", 1);
                }
                writeOutput(file, " }\n", 3);
            }
        }
    }
}

std::string sceneText(const ModelOut& model, const std::string& meshFile,
                      const std::string& pictureName) {
    // For example, a box from {0, 0, 0} to {2, 2, 2} gives centre {1, 1, 1}, half {1, 1, 1} and
    // radius sqrt(3), about 1.73.
    const Vec center = {(model.lower[0] + model.upper[0]) / 2,
                        (model.lower[1] + model.upper[1]) / 2,
                        (model.lower[2] + model.upper[2]) / 2};
    const Vec half = {(model.upper[0] - model.lower[0]) / 2, (model.upper[1] - model.lower[1]) / 2,
                      (model.upper[2] - model.lower[2]) / 2};
    const double radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    // The camera backs away along `toCamera` until every corner of the box lies inside the
    // middle 90% of the picture, which spans half the fov either side of the view across
    // and that divided by the ratio 4/3 up and down.
    constexpr double kFov = 40;
    constexpr double kPi = 3.141592653589793;
    // tan 20° is about 0.364, so across is about 0.328; upDown uses tan 15°, about 0.268, times
    // 0.9, about 0.241.
    const double across = 0.9 * std::tan(kFov / 2 * kPi / 180);
    const double upDown = 0.9 * std::tan(kFov / 2 / (4.0 / 3.0) * kPi / 180);
    const Vec toCamera = scaled(1, {0.6, -1, 0.55});
    const Vec view = {-toCamera[0], -toCamera[1], -toCamera[2]};
    // right is horizontal and perpendicular to view. up = right × view is perpendicular to both
    // and has a positive z part, so it matches the camera's "up <0 0 1>".
    const Vec right = scaled(1, {view[1], -view[0], 0}); // view x <0 0 1>
    const Vec up = {right[1] * view[2] - right[2] * view[1],
                    right[2] * view[0] - right[0] * view[2],
                    right[0] * view[1] - right[1] * view[0]};
    double distance = 0;
    // The three low bits of corner pick a sign per axis, covering all eight corners. A corner at
    // offset d is dot(d, view) + distance in front of the camera, and it fits across when |dot(d,
    // right)| ≤ across × that depth. Solving gives the bound taken here, so distance ends as the
    // smallest value that fits every corner both ways.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec d = {corner & 1 ? half[0] : -half[0], corner & 2 ? half[1] : -half[1],
                       corner & 4 ? half[2] : -half[2]};
        auto dot = [&](const Vec& a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
        distance = std::max({distance, -dot(view) + std::fabs(dot(right)) / across,
                             -dot(view) + std::fabs(dot(up)) / upDown});
    }
    const Vec camera = add(center, scaled(distance, toCamera));
    const Vec key = add(center, scaled(6 * radius, {-0.7, -1, 1.3}));
    const Vec fill = add(center, scaled(6 * radius, {1.3, -0.5, 0.5}));
    // A hair below the lowest point, so that flat bottoms do not fight with the floor.
    const double floor = model.lower[2] - radius * 1e-3;

    return "; A scene around " + meshFile +
           ", written by quellix-import.\n"
           "; Render it from this folder: quellix -i " +
           pictureName +
           "_scene.qlx\n"
           "\n"
           "camera {\n"
           "  position " +
           vectorText(camera) +
           "\n"
           "  look_at " +
           vectorText(center) +
           "\n"
           "  up <0 0 1>\n"
           "  fov " +
           numberText(kFov) +
           "\n"
           "}\n"
           "\n"
           "settings {\n"
           "  display 640 480\n"
           "  background 0.16 0.18 0.22\n"
           "  antialiasing \"adaptive\"\n"
           "  aa_distance 24\n"
           "  output_type \"bmp\"\n"
           "  output_name \"" +
           pictureName +
           "\"\n"
           "}\n"
           "\n"
           "; Key light: above, in front and to the left, with soft shadows.\n"
           "light {\n"
           "  position " +
           vectorText(key) +
           "\n"
           "  color 0.85 0.85 0.8\n"
           "  attenuation_type \"none\"\n"
           "  shadow_type \"smooth\"\n"
           "  radius " +
           numberText(0.5 * radius) +
           "\n"
           "  light_samples 16\n"
           "}\n"
           "\n"
           "; Fill light: low on the right, to lift the shadowed side.\n"
           "light {\n"
           "  position " +
           vectorText(fill) +
           "\n"
           "  color 0.3 0.32 0.38\n"
           "  attenuation_type \"none\"\n"
           "}\n"
           "\n"
           "surface {\n"
           "  color 0.8 0.78 0.74\n"
           "  ambient 0.15\n"
           "  diffuse 0.7\n"
           "}\n"
           "plane { normal <0 0 1> distance " +
           numberText(floor) +
           " }\n"
           "\n"
           "include \"" +
           meshFile + "\"\n";
}
