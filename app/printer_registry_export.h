// Storing the area records in the printer's driver-data key.
#pragma once

#include "win32_api.h"

// Stores `size` bytes at `data` as the REG_BINARY value `valueName` under
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\<printerName>\PrinterDriverData
// (64-bit view), creating the key when absent. Enables the backup privilege first. Each failure is one
// line on std::wcerr (registry failures also an entry in "LastError.txt"); returns whether it was stored.
bool writePrinterDriverData(const wchar_t* printerName, const wchar_t* valueName, const BYTE* data,
                            DWORD size);
