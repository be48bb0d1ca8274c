// The process's limit of open descriptors, raised for the service and put
// back for the programs it starts. Raising the soft limit to the hard limit
// lets the service hold many idle connections (the limits of a desktop
// session are low), but a child inherits it, and programs that still use
// select() break once a descriptor passes 1024; so the soft limit in effect
// before the first raise is kept, and a child puts it back before exec.
// Both functions are thread-safe; the restoring one is also safe between
// fork and exec.
#pragma once

namespace lorvane {

// Raises the soft limit of open descriptors to the hard limit. The first
// call that raises it records the soft limit in effect before; later calls
// keep that record. Does nothing when the soft limit already equals the hard
// limit or the limits cannot be read; a refused raise leaves the limit as it
// was.
void raise_open_files_limit() noexcept;

// Lowers the soft limit back to the one recorded by raise_open_files_limit()
// (never raises it, keeps the hard limit). Does nothing when nothing was
// raised. Async-signal-safe and allocation-free: meant for a child between
// fork and exec.
void restore_open_files_limit() noexcept;

}  // namespace lorvane
