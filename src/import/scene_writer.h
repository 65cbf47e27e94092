#pragma once

#include <string>

#include "import/mesh.h"
#include "import/safe_output.h"

// The text of the two files quellix-import writes.

// The mesh file: per mesh a surface block, then its faces as patch blocks (triangle
// blocks with `flat`).
void writeMeshFile(OutputFile& file, const ModelOut& model, bool flat,
                   const std::string& modelPath);

// A scene ready to render around the model's box: camera, key and fill light, a floor
// just under the model, settings, and an include of `meshFile` (a scene word). The
// picture is named `pictureName`.
std::string sceneText(const ModelOut& model, const std::string& meshFile,
                      const std::string& pictureName);

// The shortest text that reads back as the same double.
std::string numberText(double value);
