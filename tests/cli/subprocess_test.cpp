// The background process helper never lets a test outlive its own deadline: a process that
// keeps running (here one that ignores SIGTERM, as a program stuck on a lock may seem to) is
// killed when the wait for it gives up, or when the test ends without waiting for it.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "subprocess.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The shell's process, which becomes the sleep and stays deaf to SIGTERM.
const std::vector<std::string> kDeafToSigterm = {"-c", "trap '' TERM; echo $$; exec sleep 600"};

bool Running(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(BackgroundProcess, OneStillRunningWhenTheWaitGivesUpIsKilled) {
  testing::BackgroundProcess deaf("/bin/sh", kDeafToSigterm);
  const pid_t pid = std::stoi(deaf.ReadLine());
  ASSERT_TRUE(Running(pid));
  EXPECT_EQ(deaf.Wait(200ms), -1);
  EXPECT_FALSE(Running(pid)) << "killed, and reaped";
}

TEST(BackgroundProcess, OneLeftRunningThatIgnoresSigtermIsKilledAsTheTestEnds) {
  pid_t pid = 0;
  {
    testing::BackgroundProcess deaf("/bin/sh", kDeafToSigterm);
    pid = std::stoi(deaf.ReadLine());
    ASSERT_TRUE(Running(pid));
  }
  EXPECT_FALSE(Running(pid)) << "killed, and reaped";
}

}  // namespace
}  // namespace quorvel
