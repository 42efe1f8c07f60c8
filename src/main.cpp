#include "lib.h"

int main() { return app_lib::run(); }
