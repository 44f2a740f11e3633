// runExportMode: the tool's main job, text areas of one image into the printer's registry value.
#pragma once

// Reads the image, detects its text areas and writes them as AreaPoint records into the
// value `valueName` of the printer's driver-data key, rewriting the whole record block after
// each record is built. Returns 0, or -1 when the record block cannot be allocated. Throws
// std::runtime_error("Cannot open image") for an unreadable image and NetworkFileError for a
// missing network file; library errors pass through.
int runExportMode(const wchar_t* imagePath, const wchar_t* printerName, const wchar_t* valueName);
