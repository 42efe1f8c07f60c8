/*
 * Hands the arguments after the program name to run() and exits with its status.
 */
#include "lib.h"

int main(int argc, char** argv) { return pitchwell::launcher::run({argv + 1, argv + argc}); }
