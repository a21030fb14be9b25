// SPDX-License-Identifier: MIT
// The POSIX terminal: the key is read from the controlling terminal
// (/dev/tty), which stays the user's keyboard when standard input is a file.

#include "platform.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

bool standard_output_is_console()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool standard_error_is_console()
{
    return isatty(STDERR_FILENO) == 1;
}

std::FILE* open_named_input(const char* name)
{
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    // Opening a directory for reading succeeds here; reading it does not.
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

std::FILE* open_named_output(const char* name)
{
    return std::fopen(name, "wb");
}

bool is_same_named_file(std::FILE* open_file, const char* name)
{
    struct stat open_status {};
    struct stat named_status {};
    if (fstat(fileno(open_file), &open_status) != 0 || !S_ISREG(open_status.st_mode) ||
        stat(name, &named_status) != 0) {
        return false;
    }
    return open_status.st_dev == named_status.st_dev && open_status.st_ino == named_status.st_ino;
}

// A terminal's bytes are in the terminal's encoding, which is the one the
// file system's names are in: names pass as the bytes typed.
int read_answer_byte(std::FILE* stream)
{
    return std::getc(stream);
}

bool file_name_from_answer(const char* token, std::size_t length, char* name)
{
    if (length > static_cast<std::size_t>(file_name_limit)) {
        return false;
    }
    std::memcpy(name, token, length);
    name[length] = '\0';
    return true;
}

void write_file_name(const char* name)
{
    std::fputs(name, stdout);
}

// True when fd has something to read (bytes, or its end) within timeout_ms
// milliseconds: 0 asks what is there now, -1 waits as long as it takes.
static bool input_arrives_within(int fd, int timeout_ms)
{
    struct pollfd watched {};
    watched.fd = fd;
    watched.events = POLLIN;
    int ready = 0;
    do {
        ready = poll(&watched, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

std::size_t input_bytes_left(std::FILE* file)
{
    const int fd = fileno(file);
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return at >= 0 && status.st_size > at ? static_cast<std::size_t>(status.st_size - at) : 0;
}

bool read_input_again(std::FILE* file)
{
    return lseek(fileno(file), 0, SEEK_SET) == 0;
}

bool identify_open_file(std::FILE* file, file_identity* identity)
{
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) {
        return false;
    }
    *identity = file_identity{};
    identity->regular = S_ISREG(status.st_mode);
    if (identity->regular) {
        identity->size = static_cast<std::uint64_t>(status.st_size);
        identity->device = static_cast<std::uint64_t>(status.st_dev);
        identity->file = static_cast<std::uint64_t>(status.st_ino);
        identity->changed_seconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
        identity->changed_nanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    }
    return true;
}

std::ptrdiff_t read_input_bytes(std::FILE* file, char* buffer, std::size_t capacity)
{
    const int fd = fileno(file);
    for (;;) {
        const ssize_t got = read(fd, buffer, capacity);
        if (got >= 0) {
            return got;
        }
        if (errno == EINTR) {
            continue;
        }
        // A descriptor someone left non-blocking (a shared terminal): wait
        // for the next bytes as a blocking read would.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !input_arrives_within(fd, -1)) {
            return -1;
        }
    }
}

void treat_broken_pipe_as_write_error()
{
    // Ignored, the signal becomes the error EPIPE of the write, which the
    // stream's error mark records like a full disk's.
    std::signal(SIGPIPE, SIG_IGN);
}

void advise_huge_pages(void* start, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // madvise wants a page-aligned start: advise from the first whole page.
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = (first + page - 1) / page * page;
    if (aligned - first >= bytes) {
        return;
    }
    // The outcome is not looked at: without huge pages the arrays still work.
    madvise(reinterpret_cast<void*>(aligned), bytes - (aligned - first), MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

// ------------------------------------------------------------------ a second thread

int usable_processors()
{
#if defined(__linux__)
    // The affinity, not the processors online: "taskset -c 0" gives one.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        return count > 0 ? count : 1;
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online < 1024 ? online : 1024) : 1;
}

// A started thread: its id, and the work its start routine runs.
struct posix_side_thread {
    pthread_t id;
    void (*work)(void*);
    void* context;
};

static void* run_side_work(void* given)
{
    const posix_side_thread* const t = static_cast<const posix_side_thread*>(given);
    t->work(t->context);
    return nullptr;
}

bool start_side_thread(side_thread* thread, void (*work)(void*), void* context)
{
    thread->handle = nullptr;
    posix_side_thread* const t = static_cast<posix_side_thread*>(std::malloc(sizeof(posix_side_thread)));
    if (t == nullptr) {
        return false;
    }
    t->work = work;
    t->context = context;
    if (pthread_create(&t->id, nullptr, run_side_work, t) != 0) {
        std::free(t);
        return false;
    }
    thread->handle = t;
    return true;
}

void join_side_thread(side_thread* thread)
{
    posix_side_thread* const t = static_cast<posix_side_thread*>(thread->handle);
    pthread_join(t->id, nullptr);
    std::free(t);
    thread->handle = nullptr;
}

// ------------------------------------------------------------------ key wait

// How long a lone Escape waits for the rest of a sequence, in milliseconds.
// Terminals send a key's sequence in one write, so its bytes arrive together.
constexpr int sequence_gap_ms = 50;

// Reads one byte; -1 at end of input or on a failed read.
static int read_byte(int fd)
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

// The next byte if one arrives within the gap, else -1.
static int read_following_byte(int fd)
{
    return input_arrives_within(fd, sequence_gap_ms) ? read_byte(fd) : -1;
}

// The extended code of a cursor or editing key: 224, or 0 with Alt held.
// The xterm modifier parameter is one plus a bit mask; Alt is bit 2.
static int editing_key_code(int modifier)
{
    const bool alt = modifier > 1 && ((modifier - 1) & 2) != 0;
    return alt ? 0 : 224;
}

// The code of a "CSI ... ~" key: Home, Insert, Delete, End, Page Up and Down
// are the editing block; 11 to 21 are F1 to F10, 23 and 24 F11 and F12.
static int tilde_key_code(int number, int modifier)
{
    switch (number) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
        return editing_key_code(modifier);
    case 23: case 24:
        return 224;
    default:
        return 0;
    }
}

// The code of a letter-final sequence: arrows, Home, End and the
// application-mode F1 to F4.
static int letter_key_code(int final_byte, int modifier)
{
    switch (final_byte) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
        return editing_key_code(modifier);
    default:
        return 0;
    }
}

// Reads the rest of a control sequence after "ESC [", parameters and final
// byte, so that nothing of it is left for the shell, and returns its code.
static int read_control_sequence(int fd, bool alt)
{
    // Parameters are numbers separated by ';': the key, then the modifier.
    int numbers[2] = {0, 0};
    int index = 0;
    int byte = read_following_byte(fd);
    if (byte < 0) {
        return '[';  // nothing follows: Alt with the '[' key
    }
    if (byte == '[') {
        // The Linux console's F1 to F5: ESC [ [ A to E.
        read_following_byte(fd);
        return 0;
    }
    while (byte >= 0x20 && byte <= 0x3f) {
        if (byte == ';') {
            ++index;
        } else if (byte >= '0' && byte <= '9' && index < 2 && numbers[index] < 1000) {
            numbers[index] = numbers[index] * 10 + (byte - '0');
        }
        byte = read_following_byte(fd);
    }
    if (byte < 0) {
        return 0;
    }
    const int modifier = alt ? 3 : numbers[1];
    if (byte == '~') {
        return tilde_key_code(numbers[0], modifier);
    }
    return letter_key_code(byte, modifier);
}

// Reads what follows an Escape and returns the key's code.
static int read_escape(int fd)
{
    int byte = read_following_byte(fd);
    if (byte < 0) {
        return 27;  // a lone Escape
    }
    bool alt = false;
    if (byte == 27) {
        // Some terminals send Alt with a cursor key as an extra Escape.
        byte = read_following_byte(fd);
        if (byte != '[' && byte != 'O') {
            return 27;
        }
        alt = true;
    }
    if (byte == '[') {
        return read_control_sequence(fd, alt);
    }
    if (byte == 'O') {
        // SS3: application-mode cursor keys and F1 to F4.
        const int final_byte = read_following_byte(fd);
        if (final_byte < 0) {
            return 'O';  // nothing follows: Alt with Shift and the 'o' key
        }
        return letter_key_code(final_byte, alt ? 3 : 0);
    }
    // Alt with a character key: the character.
    return byte;
}

// A character beyond ASCII arrives as UTF-8: its continuation bytes are read
// too, and a character of Latin-1 gives its own code, as the console's
// single-byte code page would.
static int read_multibyte_character(int fd, int lead)
{
    int following = 0;
    if ((lead & 0xe0) == 0xc0) {
        following = 1;
    } else if ((lead & 0xf0) == 0xe0) {
        following = 2;
    } else if ((lead & 0xf8) == 0xf0) {
        following = 3;
    }
    int code_point = lead & (0x3f >> following);
    for (int i = 0; i < following; ++i) {
        const int byte = read_following_byte(fd);
        if (byte < 0 || (byte & 0xc0) != 0x80) {
            return lead;
        }
        code_point = (code_point << 6) | (byte & 0x3f);
    }
    return following == 1 && code_point <= 0xff ? code_point : lead;
}

std::int32_t wait_for_key()
{
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (fd < 0) {
        return -1;  // no terminal: a service, a detached session
    }
    struct termios saved {};
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return -1;
    }
    // One byte at a time, no echo, signal keys as plain bytes, Enter as CR.
    // Every byte arrives whole and once: no eighth bit stripped (ISTRIP), no
    // byte 255 doubled as a parity mark (PARMRK), whatever the saved mode.
    // TCSANOW and not TCSAFLUSH: keys typed before the wait count.
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | PARMRK);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);

    // A byte already waiting was typed while the saved mode was in force,
    // which translated it on arrival: with CR-to-NL on, an Enter typed early
    // waits as a line feed, and counts as Enter. (A Ctrl+J typed early looks
    // the same.)
    const bool typed_early = input_arrives_within(fd, 0);
    int code = read_byte(fd);
    if (code == '\n' && typed_early && (saved.c_iflag & ICRNL) != 0) {
        code = '\r';
    } else if (code == 27) {
        code = read_escape(fd);
    } else if (code >= 0x80) {
        code = read_multibyte_character(fd, code);
    }

    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    return code;
}

// ------------------------------------------------------------ brellum-batch

void use_binary_mode(std::FILE*) {}

named_file_kind kind_of_named_file(const char* name)
{
    struct stat status {};
    if (stat(name, &status) != 0) {
        return file_absent;
    }
    if (S_ISREG(status.st_mode)) {
        return file_regular;
    }
    return S_ISDIR(status.st_mode) ? file_directory : file_other;
}

bool may_write_named_file(const char* name)
{
    // With the effective user and groups, as a write in place would be
    // judged: root passes.
    return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
}

// ------------------------------------------------- the new file and signals
//
// SIGINT, SIGTERM and SIGHUP remove the new file while it has not been
// renamed, then end the process as the signal would. The handler reads
// new_file_name only while new_file_named is set; both change only while
// the signals are blocked.

static char new_file_name[new_file_path_capacity];
static volatile std::sig_atomic_t new_file_named = 0;
static const int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_new_file_and_end(int signal_number)
{
    // Only async-signal-safe calls here.
    if (new_file_named != 0) {
        unlink(new_file_name);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
    raise(signal_number);
}

static void block_interrupts(sigset_t* saved)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : interrupt_signals) {
        sigaddset(&blocked, signal_number);
    }
    sigprocmask(SIG_BLOCK, &blocked, saved);
}

static void unblock_interrupts(const sigset_t* saved)
{
    sigprocmask(SIG_SETMASK, saved, nullptr);
}

// Installs the handler once, while the signals are blocked. A signal the
// process was started with ignored (nohup, a background job) stays ignored.
static void remove_new_file_on_interrupts()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = remove_new_file_and_end;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : interrupt_signals) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (const int signal_number : interrupt_signals) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaction(signal_number, &action, nullptr);
        }
    }
}

// Gives the new file at fd the owner and group of the file it replaces,
// which root (and a member of the group, for the group) may do.
static new_file_outcome give_owner_of(const struct stat& existing, int fd)
{
    struct stat made {};
    if (fstat(fd, &made) != 0) {
        return new_file_not_made;
    }
    if (made.st_uid == existing.st_uid && made.st_gid == existing.st_gid) {
        return new_file_made;
    }
    if (fchown(fd, existing.st_uid, existing.st_gid) == 0) {
        return new_file_made;
    }
    if (made.st_uid != existing.st_uid) {
        return new_file_owner_differs;
    }
    return new_file_group_differs;
}

std::FILE* create_file_beside(const char* name, char* temporary_name, std::size_t capacity,
                              new_file_outcome* outcome)
{
    // NAME's folder and NAME's last component, hidden behind a dot and
    // followed by the process and a count, created only if it does not exist.
    *outcome = new_file_not_made;
    const char* slash = std::strrchr(name, '/');
    const int folder_length = slash == nullptr ? 0 : static_cast<int>(slash - name + 1);
    const char* base = name + folder_length;
    struct stat existing {};
    const bool exists = stat(name, &existing) == 0 && S_ISREG(existing.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int length = std::snprintf(temporary_name, capacity, "%.*s.%s.%ld-%d.tmp", folder_length, name,
                                         base, static_cast<long>(getpid()), attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= capacity ||
            static_cast<std::size_t>(length) >= sizeof new_file_name) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        sigset_t saved;
        block_interrupts(&saved);
        remove_new_file_on_interrupts();
        const int fd = open(temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::memcpy(new_file_name, temporary_name, static_cast<std::size_t>(length) + 1);
            new_file_named = 1;
        }
        const int open_errno = errno;
        unblock_interrupts(&saved);
        if (fd < 0) {
            errno = open_errno;
            if (errno == EEXIST) {
                continue;
            }
            return nullptr;
        }
        // The owner, group and permissions of the file it replaces (the
        // owner first: a change of owner clears the set-user-ID bits); a
        // new name gets what any new file gets.
        if (exists) {
            *outcome = give_owner_of(existing, fd);
            if (*outcome == new_file_made && fchmod(fd, existing.st_mode & 07777) != 0) {
                *outcome = new_file_not_made;
            }
        } else {
            *outcome = new_file_made;
        }
        std::FILE* file = *outcome == new_file_made ? fdopen(fd, "wb") : nullptr;
        if (file == nullptr) {
            const int saved_errno = errno;
            close(fd);
            remove_new_file(temporary_name);
            errno = saved_errno;
            if (*outcome == new_file_made) {
                *outcome = new_file_not_made;
            }
        }
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

bool flush_to_disk(std::FILE* file)
{
    if (std::fflush(file) != 0) {
        return false;
    }
    // A file system that has nothing to sync, or cannot, says EINVAL.
    return fsync(fileno(file)) == 0 || errno == EINVAL || errno == ENOTSUP;
}

// The folder of name: what comes before its last '/', "." without one.
static void folder_of(const char* name, char* folder, std::size_t capacity)
{
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        std::snprintf(folder, capacity, ".");
    } else if (slash == name) {
        std::snprintf(folder, capacity, "/");
    } else {
        std::snprintf(folder, capacity, "%.*s", static_cast<int>(slash - name), name);
    }
}

bool replace_file(const char* from, const char* to)
{
    sigset_t saved;
    block_interrupts(&saved);
    const bool renamed = std::rename(from, to) == 0;
    const int rename_errno = errno;
    if (renamed) {
        new_file_named = 0;
    }
    unblock_interrupts(&saved);
    if (!renamed) {
        errno = rename_errno;
        return false;
    }
    // The rename itself is made durable by syncing the folder. It has
    // happened whatever this gives: the new file is whole on the disk, and
    // a crash could at worst bring back the old one.
    char folder[sizeof new_file_name];
    folder_of(to, folder, sizeof folder);
    const int folder_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        fsync(folder_fd);
        close(folder_fd);
    }
    return true;
}

void remove_new_file(const char* name)
{
    sigset_t saved;
    block_interrupts(&saved);
    unlink(name);
    new_file_named = 0;
    unblock_interrupts(&saved);
}

bool is_same_open_file(std::FILE* one, std::FILE* other)
{
    struct stat one_status {};
    struct stat other_status {};
    return fstat(fileno(one), &one_status) == 0 && fstat(fileno(other), &other_status) == 0 &&
           S_ISREG(one_status.st_mode) && one_status.st_dev == other_status.st_dev &&
           one_status.st_ino == other_status.st_ino;
}

const char* name_behind_links(const char* name, char* buffer, std::size_t capacity)
{
    // Each link's target, a path from the link's folder where it is
    // relative, until a name that is no link (which need not exist).
    constexpr int link_limit = 40;
    char current[PATH_MAX];
    if (std::strlen(name) >= sizeof current) {
        return name;
    }
    std::strcpy(current, name);
    bool followed = false;
    for (int links = 0; links < link_limit; ++links) {
        struct stat status {};
        if (lstat(current, &status) != 0 || !S_ISLNK(status.st_mode)) {
            if (!followed) {
                return name;
            }
            if (std::strlen(current) >= capacity) {
                errno = ENAMETOOLONG;
                return nullptr;
            }
            std::strcpy(buffer, current);
            return buffer;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(current, target, sizeof target - 1);
        if (length < 0) {
            return nullptr;
        }
        target[length] = '\0';
        char next[PATH_MAX];
        const char* slash = std::strrchr(current, '/');
        const int written = target[0] == '/' || slash == nullptr
                                ? std::snprintf(next, sizeof next, "%s", target)
                                : std::snprintf(next, sizeof next, "%.*s/%s", static_cast<int>(slash - current),
                                                current, target);
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof next) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        std::strcpy(current, next);
        followed = true;
    }
    errno = ELOOP;
    return nullptr;
}
