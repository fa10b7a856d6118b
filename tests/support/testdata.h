#pragma once
#include <string>

// The repository's tests/data folder. Only the support library is compiled
// with its path, so that no test source's compile line names the checkout
// and a compiler cache serves the test objects to every clone.
std::string TestDataPath();
