/*
 * Hands the command line to RunKelmara, whose result becomes the exit status.
 */
#include "driver/run_sequence.h"

int main(int argc, char **argv)
{
    return RunKelmara(argc, argv);
}
