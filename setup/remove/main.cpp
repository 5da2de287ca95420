// remove: takes the product off this computer again.
#include <string>
#include <vector>

#include "platform/sys/process.h"
#include "setup/remove/remove.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return quandor::remove::RemoveMain(args, quandor::sys::program_folder());
}
