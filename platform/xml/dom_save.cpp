/*
 * Serialises a libxml2 document to indented UTF-8 in memory, refuses it if a later load of those
 * bytes would exceed the document byte limit or the tree bounds, and otherwise replaces the target
 * file atomically. The new bytes go to a temporary file in the target's folder, which is written,
 * flushed with fsync, closed, renamed over the target, and then the folder itself is flushed. Any
 * system error along the way is turned into an HRESULT by FromErrno. One process-wide SaveSeams,
 * guarded by its mutex, is set through FailSaves and SetSaveObserver. BeforeStep reads it before
 * each of the four save steps, so tests can observe the steps or inject an errno at one of them.
 */
#include "platform/xml/dom_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/base/hresult.h"
#include "platform/base/win_error.h"
#include "platform/xml/dom_bounds.h"
#include "platform/xml/dom_parse.h"
#include "platform/xml/dom_thread_errors.h"
#include "platform/xml/save_files.h"
#include "platform/xml/xml_chars.h"
#include "platform/xml/xml_test_seams.h"

namespace xml::dom {

namespace {

using testing::SaveStep;

// Shared by every thread that saves. failing, failStep and failError describe at most one injected
// failure at a time, and observer is called before each step whether or not a failure is armed.
struct SaveSeams {
    std::mutex lock;
    bool failing = false;
    SaveStep failStep = SaveStep::kCreateTemporary;
    int failError = 0;
    void (*observer)(SaveStep) = nullptr;
};

SaveSeams& Seams() {
    // The object is allocated and never deleted, so the reference stays valid even during static
    // destruction.
    static SaveSeams& seams = *new SaveSeams;
    return seams;
}

// Runs the test observer and answers the error a test injects at this step (0: none).
int BeforeStep(SaveStep step) {
    SaveSeams& seams = Seams();
    // The observer is copied under the lock and called after the lock is released, because
    // std::mutex is not recursive: an observer that calls SetSaveObserver or FailSaves would
    // otherwise deadlock.
    void (*observer)(SaveStep) = nullptr;
    int error = 0;
    {
        std::lock_guard<std::mutex> hold(seams.lock);
        observer = seams.observer;
        if (seams.failing && seams.failStep == step) error = seams.failError;
    }
    if (observer) observer(step);
    return error;
}

// Several errnos share one Win32 code: EROFS gives access denied and ENOENT gives path not found.
// Anything not listed, such as EIO from a failed fsync, becomes a write fault.
HRESULT FromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        case ENOENT:
        case ENOTDIR:
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case ENOSPC:
        case EDQUOT:
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        case EFBIG:
            return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        default:
            return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
}

// write may accept fewer bytes than asked, so the loop advances and retries, and an EINTR
// interruption is retried with the same range. A zero-byte write counts as failure, which stops
// the loop from spinning; errno may then be unset, and the caller falls back to EIO.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

HRESULT WriteAtomically(const std::string& path, const char* data, size_t size) {
    // The folder keeps its trailing slash so it can be prefixed directly. For example, "dir/a.xml"
    // gives folder "dir/" and name "a.xml", and "a.xml" gives an empty folder. A path ending in
    // "/" leaves an empty name and is refused.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return E_INVALIDARG;

    RemoveAbandonedSaveFiles(folder, name);
    if (const int injected = BeforeStep(SaveStep::kCreateTemporary)) return FromErrno(injected);
    std::string temporary;
    int fd = -1, lock = -1;
    // On success, CreateSaveFile fills in the temporary path, the data descriptor and a second
    // descriptor, lock. lock stays open until after the rename or unlink below.
    if (!CreateSaveFile(folder, name, temporary, fd, lock)) return FromErrno(errno);
    // The file keeps its permissions when it is replaced.
    struct stat old = {};
    // Only a regular file's permission bits are copied, including setuid, setgid and sticky. When
    // the target does not exist yet, the temporary file keeps the mode it was created with, and a
    // failing fchmod is ignored.
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)fchmod(fd, old.st_mode & 07777);

    // Each step runs only while no earlier step has failed, and the first errno is the one kept.
    // close runs in every case so the descriptor is never leaked, but its own error counts only
    // when nothing failed before it.
    int failure = BeforeStep(SaveStep::kWrite);
    if (!failure && !WriteAll(fd, data, size)) failure = errno ? errno : EIO;
    if (!failure) failure = BeforeStep(SaveStep::kFlush);
    if (!failure && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && !failure) failure = errno;
    if (!failure) failure = BeforeStep(SaveStep::kRename);
    if (!failure && rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    // Unlinking the temporary on any failure leaves the target untouched and removes the partial
    // file from the folder.
    if (failure) unlink(temporary.c_str());
    close(lock);
    if (failure) return FromErrno(failure);
    // The rename itself reaches the disk with the folder. The new file is in place already, so a failure
    // here is not reported: the caller's document and the file agree.
    const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)fsync(folderFd);
        close(folderFd);
    }
    return S_OK;
}

}  // namespace

// The checks run in order: empty path, missing document element, serialisation, and then the
// bounds. Only a document that passes all of them reaches the disk.
HRESULT SaveDocument(xmlDocPtr doc, const std::string& path, std::u16string& refusal) {
    refusal.clear();
    if (path.empty()) return E_INVALIDARG;
    // A document without its element would not load again, nor would one past the bounds of a load.
    if (!xmlDocGetRootElement(doc)) return E_FAIL;
    xmlChar* bytes = nullptr;
    int size = 0;
    const ThreadErrors quiet(nullptr, nullptr);  // a failure is the HRESULT's to tell
    // Passing 1 as the format argument adds the indentation, and the declaration is written as
    // well. The bounds below are therefore measured on exactly the bytes the file will hold.
    xmlDocDumpFormatMemoryEnc(doc, &bytes, &size, "UTF-8", 1);
    if (!bytes) return E_OUTOFMEMORY;
    // A document over the byte limit gets its refusal text here. Otherwise FitsTreeBounds fills
    // refusal when the tree is too large for the serialised size. Either way a refusal yields
    // ERROR_FILE_TOO_LARGE and no file is touched.
    if (static_cast<size_t>(size) > DocumentByteLimit())
        refusal = u"The document is larger than " + FromUtf8(std::to_string(DocumentByteLimit())) + u" bytes.";
    else
        (void)FitsTreeBounds(doc, static_cast<size_t>(size), refusal);  // refusal says whether it fits
    const HRESULT hr = refusal.empty()
                           ? WriteAtomically(path, reinterpret_cast<const char*>(bytes), static_cast<size_t>(size))
                           : HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    // The buffer is freed on the refused path and the written path alike.
    xmlFree(bytes);
    return hr;
}

}  // namespace xml::dom

namespace xml::testing {

// The failure stays armed until the destructor runs. Constructing a second FailSaves overrides the
// first, and either destructor disarms all injection.
FailSaves::FailSaves(SaveStep step, int error) {
    auto& seams = dom::Seams();
    std::lock_guard<std::mutex> hold(seams.lock);
    seams.failing = true;
    seams.failStep = step;
    seams.failError = error;
}

FailSaves::~FailSaves() {
    auto& seams = dom::Seams();
    std::lock_guard<std::mutex> hold(seams.lock);
    seams.failing = false;
}

// Passing null removes the observer.
void SetSaveObserver(void (*observer)(SaveStep step)) {
    auto& seams = dom::Seams();
    std::lock_guard<std::mutex> hold(seams.lock);
    seams.observer = observer;
}

}  // namespace xml::testing
