#pragma once

namespace quorvel::production {

// How each chip is programmed: the protection panel and Auto Verify as the Program button
// reads them.
struct ProgramSettings {
  bool autoVerify = true;
  bool protectionFromHex = true;  // else protectionLevel's byte for every block
  int protectionLevel = 0;        // 0..3: unprotected, factory, field, full
};

}  // namespace quorvel::production
