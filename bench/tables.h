#pragma once

namespace quorvel::bench {

// How the bench's sleepers may be told to sleep.
struct TimerSlacks {
  unsigned long exact = 1;  // ns: a paced byte ends when it should
  unsigned long system = 0;  // the slack the bench was started with, the system's default
};

// Each prints one table to stdout as it is measured.
void CommandTable(const TimerSlacks& slacks);  // every chip and speed, Quorvel beside the floor
void SetupTable(const TimerSlacks& slacks);    // the 256-block chip in and out of process
void LatencyTable(const TimerSlacks& slacks);  // the same with an adapter's reply latency
void ShortReadTable(const TimerSlacks& slacks);  // 65-byte read replies
void GangTable(const TimerSlacks& slacks);     // quorvel-cli programming 1 to 64 units at once
void UserTable(const TimerSlacks& slacks);     // the smallest and largest chip, core and CLI, medians
void StartupTable(const TimerSlacks& slacks);  // exec to the first byte on the wire

}  // namespace quorvel::bench
