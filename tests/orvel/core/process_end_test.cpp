#include "orvel/process_end.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

#include "orvel/exit_cleanup.h"

namespace {

using orvel::Ending;
using orvel::UnaskedEnd;

struct Ended {
  std::string said;  // what the child wrote, in order
  int status = -1;   // from waitpid
};

// Runs `end` in a child whose last work and one exit clean-up say what they
// do on a pipe; returns what was said and how the child ended.
Ended end_in_child(const std::function<void(int fd)>& set_last_work, const Ending& ending) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const int fd = pipe_fds[1];
    set_last_work(fd);
    static orvel::ExitCleanup* cleanup =
        new orvel::ExitCleanup([fd] { (void)!::write(fd, "clean-up;", 9); });
    (void)cleanup;
    orvel::end_process(ending);
  }
  ::close(pipe_fds[1]);
  Ended ended;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) ended.said.append(buffer, n);
  ::close(pipe_fds[0]);
  ::waitpid(child, &ended.status, 0);
  return ended;
}

std::function<void(int)> saying(std::function<void(int fd, UnaskedEnd how)> work) {
  return [work](int fd) { orvel::set_last_work([fd, work](UnaskedEnd how) { work(fd, how); }); };
}

void say(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

const auto kSaysHow = saying([](int fd, UnaskedEnd how) {
  say(fd, how == UnaskedEnd::kDisplayGone ? "last work: display;" : "last work: signal;");
});

TEST(ProcessEnd, EveryEndingKeepsOneOrder) {
  struct Case {
    const char* name;
    std::function<void(int)> last_work;
    Ending ending;
    std::string said;
    int exit_status;  // -1: died of `ending.signal_number`
  };
  const Case cases[] = {
      {"a termination signal", kSaysHow, {UnaskedEnd::kTerminationSignal, 0, SIGTERM},
       "last work: signal;clean-up;", -1},
      {"the display gone", kSaysHow, {UnaskedEnd::kDisplayGone, 1, 0},
       "last work: display;clean-up;", 1},
      // Quit has saved what it keeps itself; the program giving up keeps none.
      {"asked for", kSaysHow, {std::nullopt, 0, 0}, "clean-up;", 0},
      {"the program giving up", kSaysHow, {std::nullopt, 101, 0}, "clean-up;", 101},
      {"a last work that fails",
       saying([](int fd, UnaskedEnd) {
         say(fd, "last work;");
         throw std::runtime_error("disk gone");
       }),
       {UnaskedEnd::kTerminationSignal, 0, SIGHUP}, "last work;clean-up;", -1},
      // The display lost while a signal's last work asks the windows: that
      // last work is not begun again, and the second ending's exit stands.
      {"an ending within the last work",
       saying([](int fd, UnaskedEnd) {
         say(fd, "last work;");
         orvel::end_process(Ending{UnaskedEnd::kDisplayGone, 1, 0});
       }),
       {UnaskedEnd::kTerminationSignal, 0, SIGTERM}, "last work;clean-up;", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended ended = end_in_child(c.last_work, c.ending);
    EXPECT_EQ(ended.said, c.said);
    if (c.exit_status < 0) {
      ASSERT_TRUE(WIFSIGNALED(ended.status)) << ended.status;
      EXPECT_EQ(WTERMSIG(ended.status), c.ending.signal_number);
    } else {
      ASSERT_TRUE(WIFEXITED(ended.status)) << ended.status;
      EXPECT_EQ(WEXITSTATUS(ended.status), c.exit_status);
    }
  }
}

}  // namespace
