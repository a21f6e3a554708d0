// Saved-data file names, the store's open and close of a table, and deletions.
#include "saveddata/files.h"

#include "common/store_binding.h"
#include "platform/platform.h"

namespace vodrix {

namespace {

// Where the file name starts: after the last separator of either kind.
std::size_t NameStart(const std::string& path) {
    std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The '.' of the file name's extension, searched in the file name only so
// that a dotted directory never names a file outside the table's set.
std::size_t ExtensionDot(const std::string& path) {
    std::size_t dot = path.find_last_of('.');
    return dot != std::string::npos && dot >= NameStart(path) ? dot : std::string::npos;
}

std::string SiblingPath(const std::string& path, const char* extension) {
    std::size_t dot = ExtensionDot(path);
    if (dot == std::string::npos) return path + "." + extension;
    return path.substr(0, dot + 1) + extension;
}

void DeleteIfPresent(const std::string& path) {
    if (platform::FileExists(path)) platform::DeleteFile(path);
}

}  // namespace

std::string MemoPathOf(const std::string& tablePath) {
    return SiblingPath(tablePath, "dbt");
}

std::string IndexPathOf(const std::string& tablePath) {
    return SiblingPath(tablePath, "mdx");
}

ReturnCode OpenFileSet(SavedDataHandle& handle, const std::string& tablePath, char* errorText) {
    std::string path = tablePath;
    std::string memoPath = MemoPathOf(path);
    bool hasMemo = platform::FileExists(memoPath);
    std::int32_t data = -1, memo = -1, index = -1, tag = -1;
    std::int32_t code = store::OpenTable(path.c_str(), hasMemo ? memoPath.c_str() : nullptr,
                                         "RecordNum", &data, &memo, &index, &tag, errorText);
    if (code < 0) return TranslateStoreError(code, errorText);
    *handle.TableState = {data, memo, index, tag};
    return kReturnOk;
}

bool TableIsOpen(const SavedDataHandle& handle) {
    const StoreHandles& handles = *handle.TableState;
    for (std::int32_t closed : {-1, 0})
        if (handles.Data == closed && handles.Index == closed && handles.Memo == closed &&
            handles.Tag == closed)
            return false;
    return true;
}

ReturnCode CloseFileSet(SavedDataHandle& handle, char* errorText) {
    // Closing a closed or never opened table asks the store for nothing, so
    // its handle can still be released and no other table's handle is touched.
    if (!TableIsOpen(handle)) return kReturnOk;
    StoreHandles handles = *handle.TableState;
    std::int32_t code =
        store::CloseTable(&handles.Data, &handles.Index, &handles.Memo, &handles.Tag, errorText);
    if (code < 0) return TranslateStoreError(code, errorText);
    *handle.TableState = {-1, -1, -1, -1};
    return kReturnOk;
}

void DeleteClosedFiles(const std::string& tablePath) {
    DeleteIfPresent(tablePath);
    DeleteIfPresent(MemoPathOf(tablePath));
}

void DeleteDroppedFiles(const std::string& tablePath) {
    platform::MakeWritable(tablePath);
    platform::DeleteFile(tablePath);
    DeleteIfPresent(MemoPathOf(tablePath));
    std::string indexPath = IndexPathOf(tablePath);
    if (!platform::FileExists(indexPath)) return;
    platform::MakeWritable(indexPath);
    platform::DeleteFile(indexPath);
}

}  // namespace vodrix
