// SPDX-License-Identifier: MIT
// Preloaded into brellum-batch by the end-to-end tests (LD_PRELOAD), this
// library notes every fsync and rename the program makes, in order, one
// line each, in the file BRELLUM_STEP_TRACE names:
//
//   fsync file NAME      fsync of a file, NAME its last path component
//   rename FROM TO       a rename, both names' last components
//   fsync folder         fsync of a folder
//
// and stops the process (SIGSTOP) at the moment BRELLUM_STOP_AT names:
// "after fsync file", "before rename", "after rename" or "fsync folder"
// (before it), so that a test can send a signal at exactly that moment and
// then let it go on (SIGCONT). Where many processes run with it (a study's
// workers): BRELLUM_STOP_TARGET stops only at the steps of the file of that
// name (its last component): the fsync of its hidden new file
// (".NAME.PID-N.tmp"), the rename to it, and the fsync of the folder that
// follows that rename; and BRELLUM_STOP_ONCE names a file that the first
// process to stop creates, with its process ID and a line end, before it
// stops; no process stops once the file is there.
// Where BRELLUM_CHANGE_ON_REWIND names a file, the second time the program
// rewinds a file to its start (lseek to 0: brellum-batch's layout mode reads
// a regular file once to check it and again to copy it), the first digit of
// the named file is changed to the next one ('9' to '0') before the rewind,
// so that the second reading finds other bytes of the same length. Where
// BRELLUM_CUT_ON_REWIND names a file, the first rewind cuts it to its first
// 100 bytes (the plain mode reads a regular file again only to show where
// its mistake lies).
// Linux only: it reads the names of open files from /proc/self/fd.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* last_component(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

void note(const char* line)
{
    const char* trace = std::getenv("BRELLUM_STEP_TRACE");
    if (trace == nullptr) {
        return;
    }
    const int fd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::size_t length = std::strlen(line);
        if (write(fd, line, length) != static_cast<ssize_t>(length)) {
            std::abort();
        }
        close(fd);
    }
}

// True for the first process that asks, where BRELLUM_STOP_ONCE names a
// file: it makes the file and writes its process ID there.
bool first_to_stop()
{
    const char* once = std::getenv("BRELLUM_STOP_ONCE");
    if (once == nullptr) {
        return true;
    }
    const int fd = open(once, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%ld\n", static_cast<long>(getpid()));
    if (write(fd, line, static_cast<std::size_t>(length)) != length) {
        std::abort();
    }
    close(fd);
    return true;
}

// target: the file a rename makes, else nullptr.
void stop_if_at(const char* moment, const char* target = nullptr)
{
    const char* stop_at = std::getenv("BRELLUM_STOP_AT");
    if (stop_at == nullptr || std::strcmp(stop_at, moment) != 0) {
        return;
    }
    const char* wanted = std::getenv("BRELLUM_STOP_TARGET");
    if (wanted != nullptr && (target == nullptr || std::strcmp(last_component(target), wanted) != 0)) {
        return;
    }
    if (first_to_stop()) {
        raise(SIGSTOP);
    }
}

// The file a hidden new file (".NAME.PID-N.tmp") is made for: NAME, in
// name (capacity bytes); the component itself where it is no such file.
void made_for(const char* component, char* name, std::size_t capacity)
{
    std::snprintf(name, capacity, "%s", component);
    const std::size_t length = std::strlen(component);
    if (component[0] != '.' || length < 5 || std::strcmp(component + length - 4, ".tmp") != 0) {
        return;
    }
    // Back over "N", "-", "PID" and the dot before them.
    std::size_t end = length - 4;
    std::size_t digits = 0;
    while (end > 0 && component[end - 1] >= '0' && component[end - 1] <= '9') {
        --end;
        ++digits;
    }
    if (digits == 0 || end == 0 || component[end - 1] != '-') {
        return;
    }
    --end;
    digits = 0;
    while (end > 0 && component[end - 1] >= '0' && component[end - 1] <= '9') {
        --end;
        ++digits;
    }
    if (digits == 0 || end < 2 || component[end - 1] != '.') {
        return;
    }
    std::snprintf(name, capacity, "%.*s", static_cast<int>(end - 2), component + 1);
}

// The file the last rename made, for the folder's fsync that follows it.
char last_renamed[4096] = "";

template <typename function>
function next_definition(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::abort();
    }
    function typed;
    std::memcpy(&typed, &found, sizeof typed);
    return typed;
}

}  // namespace

extern "C" int fsync(int fd)
{
    using fsync_function = int (*)(int);
    static const fsync_function real_fsync = next_definition<fsync_function>("fsync");
    struct stat status {};
    const bool folder = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    char line[4200];
    char target[4096] = "";
    if (folder) {
        std::snprintf(line, sizeof line, "fsync folder\n");
    } else {
        char link[64];
        char path[4096] = "?";
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(link, path, sizeof path - 1);
        path[length > 0 ? length : 1] = '\0';
        std::snprintf(line, sizeof line, "fsync file %s\n", last_component(path));
        made_for(last_component(path), target, sizeof target);
    }
    if (folder) {
        stop_if_at("fsync folder", last_renamed);
    }
    const int result = real_fsync(fd);
    note(line);
    if (!folder) {
        stop_if_at("after fsync file", target);
    }
    return result;
}

extern "C" int rename(const char* from, const char* to)
{
    using rename_function = int (*)(const char*, const char*);
    static const rename_function real_rename = next_definition<rename_function>("rename");
    char line[8300];
    std::snprintf(line, sizeof line, "rename %s %s\n", last_component(from), last_component(to));
    note(line);
    stop_if_at("before rename", to);
    const int result = real_rename(from, to);
    std::snprintf(last_renamed, sizeof last_renamed, "%s", last_component(to));
    stop_if_at("after rename", to);
    return result;
}

namespace {

void change_on_second_rewind()
{
    static int rewinds = 0;
    const char* name = std::getenv("BRELLUM_CHANGE_ON_REWIND");
    if (name == nullptr || ++rewinds != 2) {
        return;
    }
    const int fd = open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::abort();
    }
    char bytes[4096];
    const ssize_t length = pread(fd, bytes, sizeof bytes, 0);
    for (ssize_t i = 0; i < length; ++i) {
        if (bytes[i] >= '0' && bytes[i] <= '9') {
            const char next = bytes[i] == '9' ? '0' : static_cast<char>(bytes[i] + 1);
            if (pwrite(fd, &next, 1, i) != 1) {
                std::abort();
            }
            break;
        }
    }
    close(fd);
}

void cut_on_first_rewind()
{
    static int rewinds = 0;
    const char* name = std::getenv("BRELLUM_CUT_ON_REWIND");
    if (name != nullptr && ++rewinds == 1 && truncate(name, 100) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" off_t lseek(int fd, off_t offset, int whence)
{
    using lseek_function = off_t (*)(int, off_t, int);
    static const lseek_function real_lseek = next_definition<lseek_function>("lseek");
    if (offset == 0 && whence == SEEK_SET) {
        change_on_second_rewind();
        cut_on_first_rewind();
    }
    return real_lseek(fd, offset, whence);
}
