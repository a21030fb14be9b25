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
// then let it go on (SIGCONT).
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

void stop_if_at(const char* moment)
{
    const char* stop_at = std::getenv("BRELLUM_STOP_AT");
    if (stop_at != nullptr && std::strcmp(stop_at, moment) == 0) {
        raise(SIGSTOP);
    }
}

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
    if (folder) {
        std::snprintf(line, sizeof line, "fsync folder\n");
    } else {
        char link[64];
        char path[4096] = "?";
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(link, path, sizeof path - 1);
        path[length > 0 ? length : 1] = '\0';
        std::snprintf(line, sizeof line, "fsync file %s\n", last_component(path));
    }
    if (folder) {
        stop_if_at("fsync folder");
    }
    const int result = real_fsync(fd);
    note(line);
    if (!folder) {
        stop_if_at("after fsync file");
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
    stop_if_at("before rename");
    const int result = real_rename(from, to);
    stop_if_at("after rename");
    return result;
}
