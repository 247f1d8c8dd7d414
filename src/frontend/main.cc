#include "frontend/run.h"
#include "platform/host_files.h"

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  UseHostArguments(argc, argv);
  return RunZelk(argc, argv);
}
