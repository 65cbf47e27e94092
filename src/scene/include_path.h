#pragma once

#include <string>

// Where an included scene file is read from: `name` itself (relative to the working
// directory) when it can be read, else `name` beside the file that includes it
// (`includingFile`, as it was opened), so a scene renders from any folder. When neither can
// be read, `name` unchanged, for the message that says so.
std::string includePath(const std::string& name, const std::string& includingFile);
