#pragma once

#include <string>

// What FailRun throws in the fuzz target.
struct RunFailed {
    std::string message;
};
