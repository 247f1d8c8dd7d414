/*
 * Prepares the process, then exits with RunZelk's status.
 */
#include "frontend/run.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  IgnoreFileSizeSignal();
  // Stays alive until RunZelk returns.
  HeldArguments arguments;
  UseHostArguments(argc, argv, arguments);
  return RunZelk(argc, argv);
}
