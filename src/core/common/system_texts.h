#pragma once

#include <string_view>

#include "common/outcome.h"

namespace quorvel::texts {

// The words the program shows, each named once, misspellings and all: users and their scripts
// know them as they are.

inline constexpr std::string_view kErrorCaption = "Error!";
inline constexpr std::string_view kFirmwareErrorCaption = "Error";

// The status bar's panel 0.
inline constexpr std::string_view kOperationIdle = "Operation: Idle";
inline constexpr std::string_view kOperationErase = "Operation: Erase";
inline constexpr std::string_view kOperationWrite = "Operation: Write";
inline constexpr std::string_view kOperationRead = "Operation: Read";
inline constexpr std::string_view kOperationVerify = "Operation: Verify";
inline constexpr std::string_view kOperationSecure = "Operation: Secure";
inline constexpr std::string_view kOperationChecksum = "Operation: Checksum";

// The link.
inline constexpr FixedMessage kPortIsOpen{"Port is open", kErrorCaption, OutcomeKind::Link};
inline constexpr FixedMessage kErrorCommunication{"Error communication", kErrorCaption,
                                                  OutcomeKind::Link};

// The chip commands.
inline constexpr std::string_view kCouldNotIdentifyText = "Could not identify chip";
inline constexpr FixedMessage kCouldNotIdentify{kCouldNotIdentifyText, kErrorCaption,
                                                OutcomeKind::Chip};
// Erase says the same when the unit did not answer at all: the cable, not the chip.
inline constexpr FixedMessage kCouldNotIdentifyUnanswered{kCouldNotIdentifyText, kErrorCaption,
                                                          OutcomeKind::Link};
inline constexpr FixedMessage kCouldNotErase{"Could not erase", kErrorCaption, OutcomeKind::Chip};
inline constexpr FixedMessage kCouldNotWrite{"Could not write", kErrorCaption, OutcomeKind::Chip};
inline constexpr FixedMessage kCouldNotRead{"Could not read", kErrorCaption, OutcomeKind::Chip};
inline constexpr FixedMessage kVerifyFail{"Verify fail", kErrorCaption, OutcomeKind::Chip};
inline constexpr FixedMessage kCouldNotSecure{"Could not secure", kErrorCaption, OutcomeKind::Chip};
inline constexpr FixedMessage kChecksumError{"Checksum error", kErrorCaption, OutcomeKind::Chip};

inline constexpr FixedMessage kProgramSuccess{"Program succesfull", "Program", OutcomeKind::Success};
inline constexpr FixedMessage kReadSuccess{"Read succesfull", "Read", OutcomeKind::Success};
inline constexpr FixedMessage kWriteSuccess{"Write succesfull", "Write", OutcomeKind::Success};
inline constexpr FixedMessage kVerifySuccess{"Verify succesfull", "Verify", OutcomeKind::Success};
inline constexpr FixedMessage kSecureSuccess{"Secure succesfull", "Secure", OutcomeKind::Success};
// Read Checksum's message is this text and the four digits of the checksum.
inline constexpr std::string_view kChecksumPrefix = "Checksum = ";
inline constexpr std::string_view kChecksumCaption = "Checksum";

// HEX files.
inline constexpr FixedMessage kFileNotSelected{"File Is Not Selected", kErrorCaption,
                                               OutcomeKind::File};
// A file far larger than any HEX file (kMostHexFileBytes), refused by every command unread.
inline constexpr FixedMessage kFileTooLarge{"The file is larger than 16 MiB, which no HEX file is",
                                            kErrorCaption, OutcomeKind::File};
inline constexpr FixedMessage kStructureIncorrect{"File Sructure Is Incorrect", kErrorCaption,
                                                  OutcomeKind::File};
inline constexpr FixedMessage kNoChipToSave{
    "No chip is selected: choose one in the device list, then save again", kErrorCaption,
    OutcomeKind::Usage};
// Save HEX's failure: this text, the path, ": " and the system's reason.
inline constexpr std::string_view kCouldNotSavePrefix = "Could not save ";

// The firmware upgrade: one text, whether the file or the unit failed.
inline constexpr std::string_view kFirmwareFailedText = "Firmware Upgrade Failed";
inline constexpr FixedMessage kFirmwareFileFailed{kFirmwareFailedText, kFirmwareErrorCaption,
                                                  OutcomeKind::File};
inline constexpr FixedMessage kFirmwareLinkFailed{kFirmwareFailedText, kFirmwareErrorCaption,
                                                  OutcomeKind::Link};
inline constexpr FixedMessage kFirmwareSuccess{"Firmware Upgrade Succesfull", "Firmware",
                                               OutcomeKind::Success};

// The command line's word for a run that a signal stopped at an exchange boundary.
inline constexpr std::string_view kInterrupted = "Interrupted";

}  // namespace quorvel::texts
