// Fuzz target over the report-file reader: any text is either read into a
// report or refused with a ReportFileError, which the program reports as a
// fault of the report file; another exception, a crash, a hang or undefined
// behaviour is a fault of the reader.
#include <cstdint>
#include <string>

#include "report_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        report::ParseReport(text, "fuzz.json");
    } catch (const report::ReportFileError&) {
        // Refused with its place; any other exception is a fault.
    }
    return 0;
}
