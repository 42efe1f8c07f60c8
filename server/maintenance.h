#pragma once
// The commands that mend DATA_DIR's database instead of serving: --restore FILE,
// --restore-newest, --list-backups and --set-aside. Each writes its outcome on standard output,
// or its failure on standard error, and gives the exit status (exit_status.h).

#include "command_line.h"
#include "config.h"

namespace pitchwell {

int run_maintenance(const Command& command, const Config& config);

}  // namespace pitchwell
