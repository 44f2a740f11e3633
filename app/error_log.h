// The tool's error log, "LastError.txt" in the working folder.
#pragma once

// Appends one entry for the thread's last Win32 error: its code, the system's message text for it and a
// separator line, in the Windows runtime's text mode. Reports none of its own failures.
void logLastError();
