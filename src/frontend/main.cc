#include "frontend/run_options.h"

int main(int argc, char** argv) { return RunZelk(argc, argv); }
