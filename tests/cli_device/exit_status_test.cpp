// The exit status follows the kind a message carries, never its words: a message whose text
// is changed, or misspelt once more, still ends quorvel-cli with the same status.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/system_texts.h"
#include "exit_codes.h"
#include "terminal_display.h"

namespace quorvel::cli {
namespace {

int StatusAfter(const Message& message) {
  std::ostringstream out, err;
  TerminalDisplay panel(out, err);
  panel.ShowMessage(message);
  return panel.ExitCode();
}

TEST(ExitStatus, EachSystemMessageKeepsItsStatusWhenItsTextChanges) {
  const struct {
    FixedMessage message;
    int status;
  } cases[] = {
      {texts::kPortIsOpen, kExitLinkFailure},
      {texts::kErrorCommunication, kExitLinkFailure},
      {texts::kFirmwareLinkFailed, kExitLinkFailure},
      {texts::kCouldNotIdentify, kExitChipFailure},
      {texts::kCouldNotIdentifyUnanswered, kExitLinkFailure},
      {texts::kCouldNotErase, kExitChipFailure},
      {texts::kCouldNotWrite, kExitChipFailure},
      {texts::kCouldNotRead, kExitChipFailure},
      {texts::kVerifyFail, kExitChipFailure},
      {texts::kCouldNotSecure, kExitChipFailure},
      {texts::kChecksumError, kExitChipFailure},
      {texts::kFileNotSelected, kExitUsage},
      {texts::kStructureIncorrect, kExitUsage},
      {texts::kNoChipToSave, kExitUsage},
      {texts::kFirmwareFileFailed, kExitUsage},
      {texts::kProgramSuccess, kExitOk},
      {texts::kReadSuccess, kExitOk},
      {texts::kVerifySuccess, kExitOk},
      {texts::kFirmwareSuccess, kExitOk},
  };
  for (const auto& c : cases) {
    const Message original = c.message;
    EXPECT_EQ(StatusAfter(original), c.status) << original.text;
    // A new wording, a typo and another caption: none of them moves the status.
    for (const std::string& text : {std::string("Reworded"), original.text + "!", std::string()}) {
      Message reworded = original;
      reworded.text = text;
      reworded.caption = "Something else";
      EXPECT_EQ(StatusAfter(reworded), c.status) << original.text << " as '" << text << "'";
    }
  }
}

TEST(ExitStatus, AFailureWordedLikeASuccessStillFails) {
  // The words of one kind under another kind: the kind decides.
  EXPECT_EQ(StatusAfter({"Program succesfull", "Program", OutcomeKind::Link}), kExitLinkFailure);
  EXPECT_EQ(StatusAfter({"Error communication", "Error!", OutcomeKind::Success}), kExitOk);
}

TEST(ExitStatus, TheFirstFailureDecides) {
  std::ostringstream out, err;
  TerminalDisplay panel(out, err);
  panel.ShowMessage(texts::kReadSuccess);
  panel.ShowMessage(texts::kStructureIncorrect);
  panel.ShowMessage(texts::kErrorCommunication);
  EXPECT_EQ(panel.Outcome(), OutcomeKind::File);
  EXPECT_EQ(panel.ExitCode(), kExitUsage);
  EXPECT_EQ(out.str(), "Read succesfull\n");
  EXPECT_EQ(err.str(), "File Sructure Is Incorrect\nError communication\n");
}

}  // namespace
}  // namespace quorvel::cli
