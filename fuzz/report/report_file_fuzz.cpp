// Fuzz target over the report-file reader: any text is either read into a
// report or refused with an exception, which the program reports as an
// error; a crash, a hang or undefined behaviour is a fault.
#include <cstdint>
#include <exception>
#include <string>

#include "report_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        report::ParseReport(text, "fuzz.json");
    } catch (const std::exception&) {
        // Refused: ReportFileError names the place; a few JSON faults (a
        // number out of range) come through as nlohmann's own exceptions.
    }
    return 0;
}
