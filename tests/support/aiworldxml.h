#pragma once
// AI world definitions written as XML text, cooked into the "KS BIG FILE"
// form the path-data asset carries.
#include <string>

// The XML text cooked into a "KS BIG FILE": elements with children become
// branches (their Name attribute the branch name), the others leaves.
// Empty for text that does not parse.
std::string CookWorldXml(const std::string& xml);
