#pragma once

#include <cstdio>

// The scene file parser: the top level of a file, include and declare. It hands every
// block keyword to its block parser (scene/blocks.h, scene/block_table.h); errors throw
// SceneError (yyerror).

// Reads the scene and its includes. 0 when complete, -1 when a required block is missing.
// Throws SceneError / SceneFileError on errors in the text or unopenable files.
int parseFile(const char* path);
int parseScene(const char* path);
void yy_declare(FILE* file);
