// Runs a piece of a test as a user who is not the superuser, so that file
// permissions are enforced as users meet them: the superuser may write any
// file, and CI runs the tests as root.
//
//   const auto seen = quandor::test::run_unprivileged([&] { ...; return text; });
//
// Run by another user, the body runs in this process. Run by root, it runs in
// a child process that first gives up root for the unprivileged user and
// group `kUnprivilegedId` (nobody), with no supplementary groups; what the
// body returns comes back through a pipe. The body must therefore report
// what it saw in its result rather than through test assertions, and the
// files it works on must be open to that user (give_to_unprivileged).
// nullopt when the child could not be run or could not give up root.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace quandor::test {

inline constexpr uid_t kUnprivilegedId = 65534;

// Gives `path` to the user the body runs as (this user, or nobody when the
// tests run as root), as the body's own file or folder. False when that
// fails.
inline bool give_to_unprivileged(const std::string& path) {
  if (::geteuid() != 0) return true;
  return ::chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) == 0;
}

inline std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The child leaves without running the parent's exit handlers (test
    // reports, leak checks of the whole run).
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0 ||
        ::geteuid() == 0)
      ::_exit(2);
    const std::string out = body();
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(3);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace quandor::test
