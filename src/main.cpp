#include "lib.h"

int main(int argc, char** argv) { return app_lib::run({argv + 1, argv + argc}); }
