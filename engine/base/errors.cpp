/*
 * Both routines write one flushed line to standard error; FailRun then exits.
 */
#include "base/errors.h"

#include <cstdlib>
#include <iostream>

void FailRun(const std::string &message)
{
    std::cerr << message << std::endl;
    std::exit(1);
}

void WarnRun(const std::string &message)
{
    std::cerr << message << std::endl;
}
