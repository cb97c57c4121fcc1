/*
 * Gets a chip its serial number while the chip is already being written, and holds the writing at
 * one block until the number is in. StartTake checks the stamp's place and starts the take on
 * another thread. At the block GateBlock names, ClearToWrite collects the number through
 * TakeNumber and stamps the image; a chip that fails earlier goes through NumberOfUnwrittenChip
 * instead. The future carries the number, or the error that prevented it, and can be read only
 * once.
 */
#include "run_unit.h"

#include <future>

#include "common/device_table.h"
#include "hexfile/flash_image.h"
#include "records_store.h"
#include "serial_stamp.h"

namespace quorvel::production {

bool RunEngine::Unit::StartTake(Clock::time_point start, ChipOutcome& outcome, int chipBlocks,
                                std::future<std::int64_t>& take) {
  // The serial passed is 0, which every format holds, so only the stamp's place can fail here;
  // ClearToWrite checks the real number.
  if (const auto& stamp = run_.request_.stamp) {
    // Where the number goes is checked before a number is spent on a chip it cannot fit.
    if (std::string problem = StampProblem(*stamp, chipBlocks, 0); !problem.empty()) {
      Finish(outcome, start, OutcomeKind::Usage, "Nothing was programmed: " + problem);
      return false;
    }
    // Without records no number can be had, nor past the sequence's last: the chip is
    // refused before anything is sent.
    if (!run_.recorder_.Recording()) {
      EndUnit(*TakeNumber(std::move(take), outcome));
      return false;
    }
    if (const std::string usedUp = run_.ClaimNumber(); !usedUp.empty()) {
      run_.UseUpSerials(usedUp);
      EndUnit({OutcomeKind::Usage, "Nothing was programmed: " + usedUp});
      return false;
    }
    // Whatever TakeSerial throws is kept in the future and comes out at its get(), on the unit's
    // own thread.
    take = std::async(std::launch::async, [this] {
      run_.AwaitRun();
      return run_.recorder_.TakeSerial(port_.port, run_.request_.sequence);
    });
  } else {
    // An unstamped image is already final, so its checksum can be shown now; a stamped one's is
    // known only after ApplyStamp.
    view_.expectedChecksum = core_.image.FileChecksumWord();
    Publish();
  }
  return true;
}

int RunEngine::Unit::GateBlock(int blocks) const {
  // With 64-byte blocks, a stamp at 0x3ffc (16380) gives block 255. A number that runs over into
  // the next block is still wholly unwritten at its first byte's block.
  if (const auto& stamp = run_.request_.stamp) return static_cast<int>(stamp->address / kBlockSize);
  return blocks - 1;
}

std::optional<RunEngine::Unit::Hold> RunEngine::Unit::ClearToWrite(std::future<std::int64_t> take,
                                                                   ChipOutcome& outcome, int block, int blocks) {
  if (const std::string why = run_.AwaitRun(); !why.empty())
    return Hold{OutcomeKind::Records, "Could not record the run: " + why};
  const auto& stamp = run_.request_.stamp;
  if (!stamp) return std::nullopt;
  const std::string step = view_.step;
  if (std::optional<Hold> hold = TakeNumber(std::move(take), outcome, WrittenUpTo(block, blocks))) {
    // An empty message means the run is ending and says why itself, so nothing is noted for this
    // chip.
    if (!hold->message.empty() && !hold->result) heldBack_ = hold->message;
    return hold;
  }
  view_.serial = outcome.record.serial;
  view_.step = step;  // a wait for the records said so meanwhile
  const auto serial = static_cast<std::uint64_t>(*outcome.record.serial);
  const auto entry = DeviceForIndex(DeviceIndexForChipId(core_.device.ChipId));
  // The number is already taken by now, so a misfit ends the chip with a result of its own that
  // carries the number. A chip id without a table entry counts as 0 blocks.
  if (std::string problem = StampProblem(*stamp, entry ? entry->blocks : 0, serial); !problem.empty())
    return Hold{OutcomeKind::Usage, "Nothing was programmed: " + problem, true};
  ApplyStamp(*stamp, serial, core_.image);
  view_.expectedChecksum = core_.image.FileChecksumWord();
  Publish();
  return std::nullopt;
}

std::string RunEngine::Unit::WrittenUpTo(int block, int blocks) {
  // `block` counts from 0 and is not yet written: at block 0 the chip is only erased.
  if (block == 0) return "The chip was erased, and is not programmed";
  return "The chip was erased and written up to block " + std::to_string(block) + " of " +
         std::to_string(blocks) + ", and is not programmed";
}

std::optional<RunEngine::Unit::Hold> RunEngine::Unit::TakeNumber(std::future<std::int64_t> first,
                                                                 ChipOutcome& outcome, const std::string& done) {
  while (!outcome.record.serial) {
    try {
      // get() leaves the future invalid even when it throws, so each later pass asks the recorder
      // afresh.
      outcome.record.serial =
          first.valid() ? first.get() : run_.recorder_.TakeSerial(port_.port, run_.request_.sequence);
      run_.NumberTaken(*outcome.record.serial);
    } catch (const SerialsUsedUp& e) {
      run_.UseUpSerials(e.what());
      return Hold{OutcomeKind::Usage, done + ": " + e.what()};
    } catch (const SerialCounterBehind& e) {
      run_.FailRecords(e.what());
      return Hold{OutcomeKind::Records, std::string("No serial number could be taken: ") + e.what()};
    } catch (const RecordsError& e) {
      if (!run_.recorder_.Recording()) {
        run_.FailRecords(e.what());
        return Hold{OutcomeKind::Records, std::string("No serial number could be taken: ") + e.what()};
      }
      // The store is away: the chip waits in its socket for a number until it is back.
      run_.RecordsAway();
      if (!AwaitRecords()) return Hold{};
    }
  }
  return std::nullopt;
}

void RunEngine::Unit::NumberOfUnwrittenChip(std::future<std::int64_t>& take, ChipOutcome& outcome) {
  try {
    // Waits for the take to end, so `take` must hold a started one. No Hold comes of an error
    // here, as the chip has failed already; only the run is told.
    outcome.record.serial = take.get();
    run_.NumberTaken(*outcome.record.serial);
    view_.serial = outcome.record.serial;
  } catch (const SerialsUsedUp& e) {
    run_.UseUpSerials(e.what());
  } catch (const SerialCounterBehind& e) {
    run_.FailRecords(e.what());
  } catch (const RecordsError&) {
    if (run_.AwaitRun().empty()) run_.RecordsAway();
  }
}

}  // namespace quorvel::production
