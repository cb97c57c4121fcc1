/*
 * Words the place where a stop ended a run, from the command and block that the link refused.
 */
#include "interruption.h"

#include "common/system_texts.h"
#include "link/command_names.h"

namespace quorvel::production {

std::string InterruptedText(const SerialLink& link, int blocks) {
  std::string text(texts::kInterrupted);
  // Nothing refused: the stop came between exchanges.
  if (link.RefusedCommand() == 0) return text + " before the next command";
  const std::string name = CommandName(link.RefusedCommand());
  // The link counts blocks from 0 and the text from 1: refused block 37 gives "38 of 256".
  if (link.RefusedBlock() >= 0 && blocks > 0)
    return text + " before " + name + " " + std::to_string(link.RefusedBlock() + 1) + " of " +
           std::to_string(blocks);
  return text + " before the " + name + " command";
}

}  // namespace quorvel::production
