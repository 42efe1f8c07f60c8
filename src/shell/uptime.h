#pragma once

namespace pitchwell::shell {

// Milliseconds since this process was exec'd, for the log lines that time the start-up; -1 when
// the kernel does not say.
long long ms_since_exec();

}  // namespace pitchwell::shell
