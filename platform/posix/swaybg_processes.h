// swaybg, one process per output, kept running after the program ends as layer-shell compositors
// expect, and replaced by the next hand-over.
#pragma once

#include <string>
#include <vector>

namespace kolamo {

struct SwaybgJob {
  std::string output;  // the output's name
  std::string file;    // an absolute path
  std::string mode;    // swaybg's mode: fill, center, ...
};

// Starts one swaybg per job, each in a session of its own and no child of ours, and waits until
// each has read its picture. Then ends the swaybg processes that the previous hand-over started,
// as recorded in `kolamo-swaybg` in the user's private runtime folder (only processes of this user
// named swaybg that started when the record says), and records the new ones. False with `why`
// when no private runtime folder, no swaybg, or a swaybg that ends or does not read its picture
// within 10 s; the new processes are then ended and the previous ones keep showing.
bool showWithSwaybg(const std::vector<SwaybgJob>& jobs, std::string& why);

// One record of the file: a process id and its start time in clock ticks after boot. Lines that
// are not two numbers are passed over.
struct SwaybgRecord {
  int pid = 0;
  unsigned long long startTicks = 0;
};
std::vector<SwaybgRecord> parseSwaybgRecords(const std::string& text);
std::string formatSwaybgRecords(const std::vector<SwaybgRecord>& records);

}  // namespace kolamo
