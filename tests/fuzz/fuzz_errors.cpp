// The fuzz target's ground floor: a routine that gives up ends one input, not
// the process, so FailRun throws to the target, which checks the message.

#include "base/errors.h"
#include "fuzz_errors.h"

void FailRun(const std::string &message)
{
    throw RunFailed{message};
}

void WarnRun(const std::string &)
{
}
