// deliver: installs the product from the distribution folder that holds
// this program and setup.inf.
#include <string>
#include <vector>

#include "platform/sys/process.h"
#include "setup/deliver/deliver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return quandor::deliver::DeliverMain(args, quandor::sys::program_folder());
}
