#include "frontend/entry.h"

int main(int argc, char** argv) { return RunZelk(argc, argv); }
