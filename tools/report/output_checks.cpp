// Paths are compared by what they are, not by how they are spelled: the
// same file when both exist (links and all), the same normalised absolute
// path otherwise. A file belongs to a table set when it is a table file, or
// when it is named as a table's memo, index, headings, lock or journal file
// and a table file of that name lies beside it.
#include "output_checks.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "file_places.h"
#include "host_error.h"

namespace report {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeadingsSuffix = ".headings.json";
// What a table's companions are called, after the table file's name without its extension.
constexpr std::array<const char*, 5> kCompanions = {"dbt", "mdx", "headings.json", "lck", "jnl"};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

fs::path Normal(const std::string& path) {
    std::error_code error;
    fs::path full = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : full;
}

bool Same(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return Normal(a) == Normal(b);
}

// The companion extension a path is named with, if any.
std::optional<std::string> CompanionExtension(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    if (EndsWith(name, kHeadingsSuffix)) return std::string("headings.json");
    for (const char* extension : kCompanions) {
        if (EndsWith(name, std::string(".") + extension)) return std::string(extension);
    }
    return std::nullopt;
}

// The files a table path's set consists of, the table file first.
std::vector<std::string> SetFiles(const std::string& table) {
    std::vector<std::string> files = {table};
    for (const char* extension : kCompanions) files.push_back(SiblingPath(table, extension));
    return files;
}

// The table file a path belongs to, or nothing: the path itself when it is
// a table file, else a table beside it whose companion it is named as.
std::optional<std::string> OwnerTable(const std::string& path) {
    if (IsTableFile(path)) return path;
    const std::optional<std::string> extension = CompanionExtension(path);
    if (!extension) return std::nullopt;
    std::error_code error;
    const fs::path folder = Normal(path).parent_path();
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string candidate = entry->path().string();
        if (!CompanionExtension(candidate) &&
            Same(SiblingPath(candidate, extension->c_str()), path) && IsTableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

[[noreturn]] void Refuse(const std::string& message) {
    throw HostError(kExitUsage, message);
}

// -o and --pictures: named, and over none of the inputs or another table's files.
void CheckOutputFile(const CommandFiles& files, const std::string& table) {
    if (files.picturesGiven) {
        std::error_code error;
        if (files.pictureDirectory.empty()) Refuse("--pictures: give a folder");
        if (fs::exists(files.pictureDirectory, error) &&
            !fs::is_directory(files.pictureDirectory, error)) {
            Refuse("--pictures " + files.pictureDirectory + " is a file, not a folder");
        }
    }
    if (!files.outputGiven) return;
    const std::string& output = files.outputPath;
    if (output.empty()) Refuse("-o: give a file name");
    std::error_code error;
    if (fs::is_directory(output, error) || EndsWith(output, "/")) {
        Refuse("-o " + output + " is a folder; give a file name");
    }
    if (Same(output, files.reportPath)) Refuse("-o " + output + " is the report file");
    for (const std::string& file : SetFiles(table)) {
        if (Same(output, file)) Refuse("-o " + output + " is a file of the table " + table);
    }
    if (const std::optional<std::string> owner = OwnerTable(output)) {
        Refuse("-o " + output + " is a file of the table " + *owner);
    }
}

}  // namespace

bool IsTableFile(const std::string& path) {
    // Only a regular file is read: a pipe or a device would wait or give something else.
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, 12> header{};
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
    const unsigned version = header[0];
    const unsigned headerLength = header[8] | static_cast<unsigned>(header[9]) << 8u;
    const unsigned recordLength = header[10] | static_cast<unsigned>(header[11]) << 8u;
    // dBASE III and IV with or without memo, FoxPro and Visual FoxPro tables.
    const bool known = version == 0x03 || version == 0x04 || version == 0x83 || version == 0x8B ||
                       version == 0x30 || version == 0x31 || version == 0xF5;
    return known && headerLength >= 33 && recordLength >= 1;
}

void CheckOutputs(const CommandFiles& files) {
    if (!files.run) {
        CheckOutputFile(files, files.readPath);
        return;
    }
    const std::string& save = files.savePath;
    if (save.empty()) Refuse("--save: give the file name of the table to write");
    std::error_code error;
    if (fs::is_directory(save, error) || EndsWith(save, "/")) {
        Refuse("--save " + save + " is a folder; give the file name of the table to write");
    }
    if (CompanionExtension(save)) {
        Refuse("--save " + save +
               " is named as a table's companion file; give the table file's name (.dbf)");
    }
    if (Same(save, files.reportPath)) Refuse("--save " + save + " is the report file");
    if (fs::exists(save, error) && !IsTableFile(save)) {
        Refuse("--save " + save + " is a file that is not a saved table; it would be replaced");
    }
    for (const std::string& file : SetFiles(save)) {
        if (file == save) continue;
        if (Same(file, files.reportPath)) {
            Refuse("--save " + save + " would replace the report file " + file);
        }
        const std::optional<std::string> owner = OwnerTable(file);
        if (owner && !Same(*owner, save)) {
            Refuse("--save " + save + " would write " + file + ", a file of the table " + *owner);
        }
    }
    CheckOutputFile(files, save);
}

}  // namespace report
