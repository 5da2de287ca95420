/*
 * Wraps the Linux calls for the running process, its environment and its children. launch_process
 * resolves the program to a path, checks it, and spawns it with this process's environment,
 * leaving the child's pid in a Process. That pid is then given up once, either by wait_process,
 * which blocks and decodes the exit status, or by detach_process, which leaves the waiting to a
 * thread. Both set it to -1, the mark for nothing left to wait for.
 */
#include "platform/sys/process.h"

#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/sys/error.h"

extern char** environ;

namespace quandor::sys {

uint32_t current_process_id() { return static_cast<uint32_t>(getpid()); }

int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask can be smaller than the machine, for example under taskset. The fallback
  // below may report 0 when the number is unknown, hence the lower bound of 1 there.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return std::max(int(std::thread::hardware_concurrency()), 1);
}

std::string program_path() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink adds no terminator and does not report truncation, so a result that fills the
    // buffer may be cut short. The buffer then doubles and the call is repeated, with 1 MiB as the
    // last size tried.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    if (buf.size() >= (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string program_folder() {
  std::string path = program_path();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // For "/app" the folder is the root itself; the substr below would give an empty text, which
  // stands for failure.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The C functions stop at the first NUL, so a name with one inside would silently address a
// different, shorter variable.
static bool valid_env_name(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<std::string> get_env(const std::string& name) {
  if (!valid_env_name(name)) return std::nullopt;
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool set_env(const std::string& name, const std::string& value) {
  if (!valid_env_name(name) || value.find('\0') != std::string::npos) return false;
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unset_env(const std::string& name) {
  if (!valid_env_name(name)) return false;
  return unsetenv(name.c_str()) == 0;
}

// Finds a program along PATH the way the shell would, without a shell.
static std::string search_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string candidate(dirs, start, end == std::string::npos ? std::string::npos : end - start);
    if (candidate.empty()) candidate.push_back('.');  // an empty entry is the current folder
    candidate.push_back('/');
    candidate.append(program);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    // The last entry has no colon after it, so the loop ends here and not at the end of the text;
    // a trailing colon therefore still yields one more, empty entry.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

uint32_t launch_process(const std::string& program, const std::vector<std::string>& args,
                        Process& out, std::string* message) {
  // Reset before any check, so that after each failing return wait_process and detach_process see
  // a process that was not started.
  out.pid = -1;
  auto fail = [&](uint32_t code, const std::string& text) {
    if (message) *message = text;
    return code;
  };
  if (program.empty() || program.find('\0') != std::string::npos)
    return fail(kInvalidParameter, "No program was named.");
  for (const std::string& a : args)
    if (a.find('\0') != std::string::npos)
      return fail(kInvalidParameter, "An argument for \"" + program + "\" contains a NUL character.");

  std::string path = program;
  if (program.find('/') == std::string::npos) {
    path = search_path(program);
    if (path.empty()) return fail(kFileNotFound, "The program \"" + program + "\" was not found.");
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return fail(kFileNotFound, "The program \"" + path + "\" was not found.");
  // access also grants X_OK on folders that may be searched, so the regular-file test is needed to
  // turn those away.
  if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
    return fail(kAccessDenied, "The file \"" + path + "\" is not an executable program.");

  // The vector holds bare pointers into path and args, so neither may change until posix_spawn has
  // returned. The closing null marks the end of the list.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns its error number directly, so rc is used below and not errno.
  int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    return fail(error_from_errno(rc), "The program \"" + path + "\" could not be started: " +
                                          std::strerror(rc) + ".");
  }
  out.pid = pid;
  if (message) message->clear();
  return kOk;
}

uint32_t wait_process(Process& process, int& exit_code) {
  if (process.pid <= 0) return kInvalidHandle;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(process.pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return error_from_errno(errno);
  // Once the child is collected, the system may give its pid to another process, so it is
  // forgotten here. When waitpid fails, the pid is kept.
  process.pid = -1;
  if (WIFEXITED(status)) {
    exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by signal 9 is reported as 137, the shell's convention.
    exit_code = 128 + WTERMSIG(status);
  } else {
    exit_code = -1;
  }
  return kOk;
}

void detach_process(Process& process) {
  if (process.pid <= 0) return;
  // The thread captures this copy of the number, because the caller's Process may be gone before
  // the child ends.
  pid_t pid = process.pid;
  process.pid = -1;
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a reaper thread the child stays a zombie until we exit; it
    // still runs, which is what the caller asked for.
  }
}

}  // namespace quandor::sys
