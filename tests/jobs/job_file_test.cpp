/*
 * Saves jobs to a temporary directory and loads them back, checking the file's bytes, its
 * permissions and the refusals for paths that hold no usable job. SaveJobFile seals the job it is
 * given and writes its text; LoadJobFile returns either a job or a refusal whose text starts with
 * the path. A result of SaveJobFile that tests true is a failure, hence the ASSERT_FALSE around
 * each save.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "job_file.h"
#include "job_fixture.h"
#include "temp_dir.h"

namespace quorvel::jobs {
namespace {

// Binary mode keeps line ends as they are, so the text can be compared byte for byte.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(JobFile, ASavedJobIsSealedAndLoadsBack) {
  quorvel::testing::TempDir dir;
  Job job = testing::ExampleJob();
  const std::string sealed = job.checksum;
  // Emptying the checksum shows that saving computes it and stores it in the caller's job, which
  // the next checks rely on.
  job.checksum = "";
  ASSERT_FALSE(SaveJobFile(dir.File("line-a.qjob"), job));
  EXPECT_EQ(job.checksum, sealed);
  EXPECT_EQ(FileText(dir.File("line-a.qjob")), JobFileText(job));
  const JobFileLoad loaded = LoadJobFile(dir.File("line-a.qjob"));
  ASSERT_TRUE(loaded.job) << loaded.refusal.text;
  EXPECT_EQ(loaded.job->checksum, sealed);
  EXPECT_EQ(JobName(dir.File("line-a.qjob")), "line-a");
}

TEST(JobFile, AJobWithASupervisorPasswordIsReadableByItsOwnerAlone) {
  quorvel::testing::TempDir dir;
  Job job = testing::ExampleJob();
  ASSERT_FALSE(SaveJobFile(dir.File("open.qjob"), job));
  // The smallest accepted iteration count keeps the test quick.
  job.supervisorPassword = HashPassword("sekret", kFewestPasswordIterations);
  ASSERT_FALSE(SaveJobFile(dir.File("guarded.qjob"), job));
  const auto mode = [&](const char* name) {
    struct stat info {};
    ::stat(dir.File(name).c_str(), &info);
    // Keeps the permission bits and drops the file type bits that st_mode also carries.
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode("guarded.qjob"), 0600u);
  // Only the owner's bits are compared, because those of group and others may depend on the umask
  // of whoever runs the test.
  EXPECT_EQ(mode("open.qjob") & 0600, 0600u);
  EXPECT_EQ(FileText(dir.File("guarded.qjob")).find("sekret"), std::string::npos);
  const JobFileLoad loaded = LoadJobFile(dir.File("guarded.qjob"));
  ASSERT_TRUE(loaded.job && loaded.job->supervisorPassword) << loaded.refusal.text;
  EXPECT_TRUE(VerifyPassword("sekret", *loaded.job->supervisorPassword));
}

TEST(JobFile, WhatCannotBeAJobIsRefusedAsAFileNamingThePath) {
  quorvel::testing::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo.qjob").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder.qjob"));
  Job job = testing::ExampleJob();
  ASSERT_FALSE(SaveJobFile(dir.File("edited.qjob"), job));
  std::string text = FileText(dir.File("edited.qjob"));
  // Swaps one valid protection for another. The file is still sound JSON with an allowed value, so
  // the checksum is what gives the edit away.
  text.replace(text.find("\"full\""), 6, "\"hex\"");
  std::ofstream(dir.File("edited.qjob"), std::ios::binary | std::ios::trunc) << text;
  const struct {
    std::string name;
    std::string refusal;
  } cases[] = {
      {"missing.qjob", "could not be read: no such file, or not a regular file"},
      {"fifo.qjob", "could not be read: no such file, or not a regular file"},  // and does not wait
      {"folder.qjob", "could not be read: no such file, or not a regular file"},
      {"edited.qjob", "has been changed since it was made: its contents give job checksum "},
  };
  for (const auto& c : cases) {
    const JobFileLoad loaded = LoadJobFile(dir.File(c.name));
    EXPECT_FALSE(loaded.job);
    EXPECT_EQ(loaded.refusal.kind, OutcomeKind::File);
    // rfind with position 0 is a prefix test. The edited file's message goes on with the computed
    // checksum, which the table leaves out.
    EXPECT_EQ(loaded.refusal.text.rfind(dir.File(c.name) + " " + c.refusal, 0), 0u) << loaded.refusal.text;
  }
}

}  // namespace
}  // namespace quorvel::jobs
