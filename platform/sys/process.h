// The running program, its environment and the programs it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandor::sys {

// The process identifier.
uint32_t current_process_id();
// The processors this process may run on (its affinity), at least 1.
int usable_processors();

// Full path of the running program (from /proc/self/exe); empty on failure.
std::string program_path();
// The folder that holds the running program, without a trailing '/'.
std::string program_folder();

// Environment variables. set_env/unset_env return false on a bad name
// (empty or containing '='). The environment is process-wide: set it from
// the main thread while no other thread reads it.
std::optional<std::string> get_env(const std::string& name);
bool set_env(const std::string& name, const std::string& value);
bool unset_env(const std::string& name);

// A started program. The child must be waited for (wait_process) or handed
// to a background reaper (detach_process) so that it leaves no zombie.
struct Process {
  int pid = -1;
};

// Starts `program` with the argument vector `args` (argv[1..]; argv[0] is the
// program path). No shell is involved, so nothing in the arguments is
// interpreted. A program name without '/' is searched along PATH. Returns
// kOk, kFileNotFound when the program does not exist, kAccessDenied when it
// is not executable, or another error code; `message` (optional) receives a
// sentence naming the program and the problem.
uint32_t launch_process(const std::string& program, const std::vector<std::string>& args,
                        Process& out, std::string* message = nullptr);

// Waits for a started program to end; its exit code (or 128 + signal) is
// returned through exit_code. kInvalidHandle for a process not started.
uint32_t wait_process(Process& process, int& exit_code);

// Lets the program run on; a background thread collects its exit.
void detach_process(Process& process);

}  // namespace quandor::sys
