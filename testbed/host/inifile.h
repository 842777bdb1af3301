// INI files of the stand-in host: read with inih, written atomically
// (temporary file, flush, rename), so a crash mid-save leaves the old file.
//
// inih cuts lines at 200 bytes, strips spaces around values and drops
// comments, so a value that a plain line cannot hold (a newline, spaces at
// either end, ';' or '#', a control byte, a leading '"', more than 120
// bytes, or more than its key leaves room for on a line) is written quoted,
// with those bytes as \xHH, split over continuation lines that each fit;
// it reads back byte for byte, also under a key longer than the 49 bytes
// of a name inih hands over with a continuation line.
#pragma once

#include <map>
#include <string>

namespace zorv {

using IniSection = std::map<std::string, std::string>;
using IniData = std::map<std::string, IniSection>;

// A missing file reads as empty. False (with `error` set) on a parse error.
bool ReadIniFile(const std::string& path, IniData& data, std::string& error);
// Writes `data` over the file, changing only what differs from what it
// reads as now: a changed value's line (the last of a key given twice, the
// one that is read) becomes `Key = value`, a new key is added as such after
// the last line of its section, a new section at the end; comments, order
// and every other line stay as they were.
bool WriteIniFileAtomic(const std::string& path, const IniData& data, std::string& error);

// Whether a section or key can be written as it is: 1 to 120 bytes, no
// brackets, '=', ':', ';', '#', control bytes, or spaces at either end.
bool IniNameFits(const char* name);

}  // namespace zorv
