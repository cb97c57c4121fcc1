#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job.h"

namespace quorvel::jobs {

// What a job may hold, checked the same way when it is made and when it is loaded: a job
// edited by hand and sealed again is held to the same rules as one `job create` made.

// The protection choices, as `program --protection` takes them.
bool IsProtectionChoice(std::string_view choice);

// The flash blocks of a chip by its name; nothing for a name that is no chip of the table.
std::optional<int> ChipBlocks(std::string_view chip);

// Why `text` cannot be a job's text field (description, sequence, author), said of it ("is
// not valid UTF-8", "holds a control character": one would reach a terminal raw). Empty when
// it can.
std::string TextProblem(std::string_view text);

// Whether a lot or operator as typed or scanned names nothing: it is empty or only spaces
// (those of Unicode too, such as a no-break space), and so gives no lot or operator a job
// requires.
bool IsBlank(std::string_view text);

// Why the serial scheme cannot go with a job for `chip`: the stamp must fit the chip's flash,
// start and last the format, last must not come before start, step must be at least 1 and
// the sequence must have a name. Empty when it can.
std::string SerialProblem(const JobSerial& serial, std::string_view chip);

}  // namespace quorvel::jobs
