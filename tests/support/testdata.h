#pragma once
#include <string>

// The repository's tests/data folder. Only the support library is compiled
// with its path, so that no test source's compile line names the checkout
// and a compiler cache serves the test objects to every clone.
std::string TestDataPath();
// The sample movie of the repository's data folder (data/data/movies), two
// frames of 64 x 48 at 25 per second: for programs that play a movie but
// must not link the media libraries that write one.
std::string SampleMoviePath();

// Copies the shader data files (*.sha) of one folder into another; false
// when the source cannot be read or a copy fails.
bool CopyShaderDataFiles(const std::string& from, const std::string& to);
