// quorvel-cli job create and job info as a supervisor uses them: the binary as a subprocess.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "example_image.h"
#include "job_file.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "text_files.h"

namespace quorvel {
namespace {

using quorvel::testing::Contains;
using quorvel::testing::FileContents;

using testing::ProcessResult;

// The usage code also covers images and job files that are refused, not just wrong options.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// Builds the failure text from the command line, the exit code and both output streams. Arguments
// are joined by plain spaces without quotes, so one that holds a space looks like several.
std::string Describe(const std::vector<std::string>& args, const ProcessResult& r) {
  std::string text = "quorvel-cli";
  for (const std::string& arg : args) text += " " + arg;
  return text + "\nexit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

// googletest makes a new fixture for each test, so every test starts with its own folder of
// example images, and no job made in one can be seen in another.
class JobCliTest : public ::testing::Test {
 protected:
  JobCliTest() {
    // Binary mode keeps the bytes as built. Each stream is a temporary that closes at the end of
    // its statement, so the images are complete before the CLI opens them.
    for (const auto& example : examples::ExampleImages())
      std::ofstream(dir_.File(std::string(example.fileName)), std::ios::binary)
          << examples::BuildExampleHex(example);
  }

  // Runs the CLI to its end inside the test's folder, which is why the tests can pass bare file
  // names. XDG_CONFIG_HOME points there too, so the settings of whoever runs the tests stay out of
  // the results.
  ProcessResult Cli(const std::vector<std::string>& args) {
    testing::ProcessOptions options;
    options.workingDirectory = dir_.Path().string();
    options.environment["XDG_CONFIG_HOME"] = dir_.File("config");
    return testing::RunProcess(QUORVEL_CLI_PATH, args, options);
  }

  std::string File(const std::string& name) const { return dir_.File(name); }

  testing::TempDir dir_;
};

TEST_F(JobCliTest, CreateWritesAJobThatInfoShowsChecksumFirst) {
  // The file ends in a line break, while the password checked further down has none: the line end
  // is not part of the password.
  std::ofstream(File("password")) << "Line 4 supervisor\n";
  // The chip is given in lower case and the first number with leading zeros on purpose; the job
  // must hold CY8C27243 and 26120001.
  const std::vector<std::string> create = {
      "job", "create", "cy8c27243-fan-control.hex", "--output", "line-a.qjob", "--chip", "cy8c27243",
      "--protection", "full", "--serial-at", "0x3ffc", "--serial-format", "bcd8", "--serial-start",
      "00026120001", "--serial-last", "26120999", "--description", "Fan control, rev B",
      "--supervisor-password-file", "password", "--require-lot", "--confirm-checksum"};
  const ProcessResult made = Cli(create);
  ASSERT_EQ(made.exitCode, kExitOk) << Describe(create, made);

  // The job is read back through the library, so its fields are checked apart from how the CLI
  // prints them.
  const jobs::JobFileLoad loaded = jobs::LoadJobFile(File("line-a.qjob"));
  ASSERT_TRUE(loaded.job) << loaded.refusal.text;
  const jobs::Job& job = *loaded.job;
  EXPECT_EQ(job.chip, "CY8C27243");
  EXPECT_EQ(job.protection, "full");
  // Nothing on the command line asked for this, nor for the step of 1, the sequence name or the
  // optional operator below: these are the defaults.
  EXPECT_TRUE(job.autoVerify);
  ASSERT_TRUE(job.serial);
  // Every digit is also a valid octal one, so a parser that took the leading zero as a base would
  // not fail but quietly give 5808129.
  EXPECT_EQ(job.serial->start, 26120001);  // decimal, never octal
  EXPECT_EQ(job.serial->step, 1);
  EXPECT_EQ(job.serial->last, 26120999);
  EXPECT_EQ(job.serial->sequence, "line-a");  // the job's name
  EXPECT_TRUE(job.requireLot);
  EXPECT_FALSE(job.requireOperator);
  EXPECT_TRUE(job.confirmChecksum);
  // The job carries the text of the image itself, equal to the file byte for byte.
  EXPECT_EQ(job.image.text, FileContents(File("cy8c27243-fan-control.hex")));
  ASSERT_TRUE(job.supervisorPassword);
  EXPECT_TRUE(jobs::VerifyPassword("Line 4 supervisor", *job.supervisorPassword));
  // The password must be verifiable from the job, yet appear neither in its file nor in what the
  // CLI prints.
  EXPECT_FALSE(Contains(FileContents(File("line-a.qjob")), "Line 4 supervisor"));
  EXPECT_FALSE(Contains(made.out + made.err, "Line 4 supervisor"));

  const ProcessResult info = Cli({"job", "info", "line-a.qjob"});
  ASSERT_EQ(info.exitCode, kExitOk) << info.err;
  EXPECT_EQ(info.out, made.out);  // create shows what it made as info would
  // rfind with position 0 can match only at the very start, so this fixes the order of the first
  // two lines and not just their presence.
  EXPECT_EQ(info.out.rfind("Job checksum:     " + job.checksum + "\nJob:              line-a\n", 0), 0u)
      << info.out;
  // Each expected text ends in its line break, so a value with anything after it fails too.
  for (const char* line :
       {"Description:      Fan control, rev B\n", "Chip:             CY8C27243\n",
        "Protection:       full\n", "Auto Verify:      on\n",
        "Serial numbers:   bcd8 at 0x3ffc, 26120001 on in steps of 1 up to 26120999, sequence line-a\n",
        "Lot:              asked, required\n", "Operator:         asked, may be left empty\n",
        "Confirm checksum: the operator types the job checksum before the first chip\n",
        "Supervisor:       password set (pbkdf2-sha256, 600000 iterations)\n",
        "  Data records:     256 (CY8C27243)\n"})
    EXPECT_TRUE(Contains(info.out, line)) << line << "\n" << info.out;
}

TEST_F(JobCliTest, TheSetUpOptionsReachTheJob) {
  // The address is written without 0x and still has to be read as hexadecimal. The two bytes of
  // u16le at 0x7fc end at 0x7fd, inside the chip's 2048 bytes.
  const std::vector<std::string> create = {
      "job", "create", "cy8c22213-blink.hex", "--output", "blink.qjob", "--chip", "CY8C22213",
      "--no-verify", "--serial-at", "7fc", "--serial-format", "u16le", "--serial-start", "10",
      "--serial-step", "5", "--sequence", "blink-products", "--require-operator"};
  const ProcessResult made = Cli(create);
  ASSERT_EQ(made.exitCode, kExitOk) << Describe(create, made);
  const jobs::JobFileLoad loaded = jobs::LoadJobFile(File("blink.qjob"));
  ASSERT_TRUE(loaded.job) << loaded.refusal.text;
  // With no --protection given, the job takes its protection from the image.
  EXPECT_EQ(loaded.job->protection, "hex");
  EXPECT_FALSE(loaded.job->autoVerify);
  EXPECT_EQ(loaded.job->serial->stamp.address, 0x7fc);
  EXPECT_EQ(loaded.job->serial->step, 5);
  // Without --serial-last the value stays empty rather than becoming some large number, so the
  // sequence has no end.
  EXPECT_FALSE(loaded.job->serial->last);
  EXPECT_EQ(loaded.job->serial->sequence, "blink-products");
  EXPECT_TRUE(loaded.job->requireOperator);
  EXPECT_FALSE(loaded.job->supervisorPassword);

  const ProcessResult plain = Cli({"job", "create", "cy8c22213-blink.hex", "--output", "plain.qjob",
                                   "--chip", "CY8C22213"});
  ASSERT_EQ(plain.exitCode, kExitOk) << plain.err;
  EXPECT_TRUE(Contains(plain.out, "Serial numbers:   none\n")) << plain.out;
}

// What `program` would refuse, or what the chip cannot take, never becomes a job.
TEST_F(JobCliTest, AnImageOrSetUpUnfitForTheLineMakesNoJob) {
  // The swap gives '1' for '0' and '0' for anything else, so the character differs whatever the
  // example image holds there.
  std::string broken = FileContents(File("cy8c22213-blink.hex"));
  broken[20] = broken[20] == '0' ? '1' : '0';
  std::ofstream(File("broken.hex"), std::ios::binary) << broken;
  std::string wrongSum = FileContents(File("cy8c22213-blink.hex"));
  // Starting 30 characters before the end finds the checksum record and not a similar one earlier.
  // The nine characters matched are the colon, length, address and type, so its two data bytes
  // fill +9 to +12 and the change below hits their last digit.
  const std::size_t record = wrongSum.find(":02000000", wrongSum.size() - 30);
  // Needed before the index is used: npos + 12 wraps round to 11, which would quietly change an
  // unrelated character.
  ASSERT_NE(record, std::string::npos);
  wrongSum[record + 12] = wrongSum[record + 12] == '0' ? '1' : '0';
  std::ofstream(File("wrong-sum.hex"), std::ios::binary) << wrongSum;
  // The file is not empty, but its first line is.
  std::ofstream(File("empty-password"), std::ios::binary) << "\n";

  const std::vector<std::string> blink = {"cy8c22213-blink.hex", "--chip", "CY8C22213"};
  // Each case gives the arguments after "job create" and a piece of the error it must cause.
  // Several sit just past a limit: four bytes at 0x7fe end at 2046 + 4 = 2050, over 2048;
  // 123456789 has nine digits where bcd8 holds eight; 9223372036854775808 is 2^63, one more than a
  // signed 64-bit number can hold.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"broken.hex", "--chip", "CY8C22213"}, "File Sructure Is Incorrect\n"},
      {{"wrong-sum.hex", "--chip", "CY8C22213"}, "wrong-sum.hex: its checksum record says "},
      {{"missing.hex", "--chip", "CY8C22213"}, "File Is Not Selected\n"},
      {{"cy8c27243-fan-control.hex", "--chip", "CY8C22213"},
       "cy8c27243-fan-control.hex holds 256 data records, beyond the 32 blocks of a CY8C22213's flash"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C99999"}, "--chip"},
      {{"cy8c22213-blink.hex"}, "--chip is required"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--serial-at", "0x7fe", "--serial-format", "u32le",
        "--serial-start", "1"},
       "the serial number at 0x07fe (4 bytes) does not fit this chip's 2048 bytes of flash"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--serial-at", "0x0", "--serial-format", "bcd8",
        "--serial-start", "123456789"},
       "serial number 123456789 does not fit bcd8 (at most 99999999)"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--serial-at", "0x0", "--serial-format", "ascii3",
        "--serial-start", "5", "--serial-last", "1000"},
       "serial number 1000 does not fit ascii3 (at most 999)"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--serial-at", "0x0", "--serial-format", "bcd8",
        "--serial-start", "50", "--serial-last", "49"},
       "the last serial number 49 comes before the first, 50"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--serial-at", "0x0", "--serial-format", "bcd8",
        "--serial-start", "1", "--serial-step", "0"},
       "the step must be at least 1"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--serial-at", "0x0", "--serial-format", "bcd8",
        "--serial-start", "9223372036854775808"},
       "is not a serial number"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--serial-at", "0x0"}, "--serial-at requires --serial-format"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--serial-last", "10"}, "--serial-last requires --serial-at"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--supervisor-password-file", "empty-password"},
       "empty-password holds no password on its first line"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--supervisor-password-file", "missing"},
       "missing could not be read"},
      {{"cy8c22213-blink.hex", "--chip", "CY8C22213", "--description", "a\x1b[2Jb"},
       "The description holds a control character"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"job", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // All cases name the same output. That works because none may create it, and a file left by
    // one case would fail the check at the end of its round.
    args.insert(args.end(), {"--output", "refused.qjob"});
    const ProcessResult r = Cli(args);
    // The trace lasts to the end of the round and adds the full command and its output to any
    // failure below.
    SCOPED_TRACE(Describe(args, r));
    EXPECT_EQ(r.exitCode, kExitUsage);
    EXPECT_TRUE(Contains(r.err, c.says));
    EXPECT_EQ(r.out, "");
    // A refusal must not leave a partial file behind either.
    EXPECT_FALSE(std::filesystem::exists(File("refused.qjob")));
  }

  // Asked to write the job over its own image, it leaves the image alone.
  const std::string before = FileContents(File("cy8c22213-blink.hex"));
  // The image is named relative to the folder and the output by its full path, so comparing the
  // two texts would not show that they are the same file.
  const ProcessResult over = Cli({"job", "create", "cy8c22213-blink.hex", "--chip", "CY8C22213",
                                  "--output", File("cy8c22213-blink.hex")});
  EXPECT_EQ(over.exitCode, kExitUsage) << over.err;
  EXPECT_EQ(FileContents(File("cy8c22213-blink.hex")), before);
}

TEST_F(JobCliTest, InfoRefusesAJobThatWasChanged) {
  ASSERT_EQ(Cli({"job", "create", "cy8c22213-blink.hex", "--output", "blink.qjob", "--chip", "CY8C22213"})
                .exitCode,
            kExitOk);
  std::string text = FileContents(File("blink.qjob"));
  // The 18 characters replaced are the whole of "autoVerify": true with its quotes. The result is
  // still valid JSON, so only the checksum can give the change away. Should the file ever be laid
  // out differently, find returns npos and replace throws, so the test cannot pass on an unchanged
  // job.
  text.replace(text.find("\"autoVerify\": true"), 18, "\"autoVerify\": false");
  std::ofstream(File("blink.qjob"), std::ios::binary | std::ios::trunc) << text;
  const ProcessResult info = Cli({"job", "info", "blink.qjob"});
  EXPECT_EQ(info.exitCode, kExitUsage);
  EXPECT_EQ(info.out, "");
  EXPECT_TRUE(Contains(info.err, "blink.qjob has been changed since it was made: its contents give job checksum "))
      << info.err;
  // A file that cannot be read ends with the same exit code as a changed one, so only the text
  // tells them apart.
  const ProcessResult missing = Cli({"job", "info", "missing.qjob"});
  EXPECT_EQ(missing.exitCode, kExitUsage);
  EXPECT_TRUE(Contains(missing.err, "missing.qjob could not be read")) << missing.err;
}

}  // namespace
}  // namespace quorvel
