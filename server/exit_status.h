#pragma once
// The exit statuses of pitchwell-server, for a program that starts it (the launcher) to tell the
// failures a user can act on from the others. Each comes with one line on standard error.

namespace pitchwell::exit_status {

inline constexpr int kDone = 0;
// Any other failure: a setting that cannot be used, an unknown argument, a refused restore.
inline constexpr int kFailure = 1;
// "database damaged: FILE: REASON": SQLite reads DATA_DIR/pitchwell.db as no database or a
// malformed one. --restore-newest or --set-aside mend it.
inline constexpr int kDatabaseDamaged = 3;
// "data directory not writable: …" or "database not writable: FILE: REASON".
inline constexpr int kNotWritable = 4;
// "port in use: HOST:PORT …".
inline constexpr int kPortInUse = 5;
// "database too new: FILE has schema version N, newer than this server's M".
inline constexpr int kDatabaseTooNew = 6;

}  // namespace pitchwell::exit_status
