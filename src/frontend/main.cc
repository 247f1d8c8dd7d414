#include "frontend/run.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  IgnoreFileSizeSignal();
  UseHostArguments(argc, argv);
  return RunZelk(argc, argv);
}
