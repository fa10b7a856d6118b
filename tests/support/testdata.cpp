#include "tests/support/testdata.h"

std::string TestDataPath() { return VELMAR_TEST_DATA_DIR; }
