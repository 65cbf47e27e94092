#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// A scene error: travels to main, which prints it with the line number and ends with
// status 255. `message` is the reader's text, with its leading blank (may be empty).
struct SceneError : std::runtime_error {
    SceneError(int errorLine, std::string text)
        : std::runtime_error(text), line(errorLine), message(std::move(text)) {}
    int line;
    std::string message;
};

// A scene file (the main one or an included one) that cannot be opened.
struct SceneFileError : std::runtime_error {
    explicit SceneFileError(std::string filePath)
        : std::runtime_error(filePath), path(std::move(filePath)) {}
    std::string path;
};

// Prints the error exactly as the reader reports it:
// "\n Parser Error - line: %d", then " - %s\n" with the message, or "\n" when it is empty.
void printSceneError(const SceneError& error);
// Prints "\n Scene file: %s could no be opened\n".
void printSceneFileError(const SceneFileError& error);
